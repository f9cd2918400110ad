#pragma once
// Handing links and files to the desktop's default programs. Any thread; never throws.
#include <string>

namespace kasanemi::platform {

// A URL (http, https, file, ...) to the default handler of its scheme, normally the web
// browser. False with a reason when neither the desktop nor xdg-open took it.
bool open_url(const std::string& url, std::string& error);

// An existing file or folder to its default program (the file manager for a folder).
bool open_path(const std::string& path, std::string& error);

}  // namespace kasanemi::platform
