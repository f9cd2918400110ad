// Loader of a build without the FAQ.
#include "html_app/components/components.h"

namespace kasanemi {

std::shared_ptr<Faq> import_faq() { return nullptr; }

}  // namespace kasanemi
