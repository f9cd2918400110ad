#pragma once
// The desktop around the window: file manager, default programs, clipboard, file types.
#include <string>

namespace kasanemi::platform {

// Opens the file manager on the file's folder with the file selected; false with a reason
// when no file manager answered. Any thread.
bool show_in_file_manager(const std::string& path, std::string& error);
// Opens a folder in the file manager (the system's handler for folders). Any thread.
bool open_folder(const std::string& folder, std::string& error);

// Puts text on the clipboard and hands it to the clipboard manager so that it outlives the
// process. UI thread only.
bool set_clipboard_text(const std::string& text);

// The MIME type registered for the file name's extension, or empty text when none is known.
std::string mime_type_for_name(const std::string& file_name);

// Writes bytes to a new file created exclusively in the temporary folder, named prefix +
// a unique part + suffix. Returns its path, or empty text with a reason.
std::string write_temp_file(const std::string& prefix, const std::string& suffix, const std::string& bytes,
                            std::string& error);

// The system's folder for temporary files.
std::string temp_folder();

}  // namespace kasanemi::platform
