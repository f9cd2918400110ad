// Loader of a build without the FAQ.
#include "components/components.h"

namespace kasanemi {

std::shared_ptr<Faq> import_faq() { return nullptr; }

}  // namespace kasanemi
