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

// Opens a file with the desktop's default program for its type, through the system's own
// call only (no fallback); it may block, so a caller that must bound the wait runs it on a
// worker. False with a reason. Any thread.
bool open_with_default_program(const std::string& path, std::string& error);
// Name of that call, as a failure text names it.
std::string default_program_call();
// Starts the desktop's opener command on the path as a separate process, not waited for.
// Gives the command's name, or empty text with a reason. Any thread.
std::string start_opener(const std::string& path, std::string& error);
// File name of the default program's executable for a MIME type ("message/rfc822"), or
// empty text when none is registered. Any thread.
std::string default_program_name(const std::string& mime_type);

}  // namespace kasanemi::platform
