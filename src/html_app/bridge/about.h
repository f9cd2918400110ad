#pragma once
// Which installation is running, as a record for the page's "?" screen and as text to paste.
#include <string>

#include "core/failure.h"

namespace kasanemi {

struct App;

Json about_info(App& app);
std::string about_text(App& app);
// The text of a record already built.
std::string about_text_of(const Json& info);

}  // namespace kasanemi
