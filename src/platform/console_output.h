#pragma once
// Printed text for a person at a command line, from a program that may have no console of
// its own. Never throws.
#include <string>

namespace kasanemi::platform {

// Writes `text` as it is where this process's printed output is read: its own terminal or
// console, a file or pipe its standard output was redirected to, or (Windows) the console of
// the program that started it. False when there is no such place or the write failed, so
// the caller can show the text some other way. A pipe whose reader has closed it counts as
// written (the reader took what it wanted) and never ends the process. UI thread only.
bool write_printed_text(const std::string& text);

// The code page of the bytes a redirected standard output receives: the system's ANSI code
// page on Windows (932 on Japanese Windows), 65001 (UTF-8) elsewhere.
unsigned redirect_code_page();

}  // namespace kasanemi::platform
