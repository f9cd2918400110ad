// Loader of the FAQ linked into the program.
#include "faq/api.h"

namespace kasanemi {

std::shared_ptr<Faq> import_faq() { return faq::component(); }

}  // namespace kasanemi
