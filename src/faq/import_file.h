#pragma once
// The file an import reads. One the user chose in the dialog is read as it is, within a size
// bound; one the page named without a dialog must also be the user's own Markdown or text
// file, by its content as well as its name, and must not hold settings or a secret.
#include <cstdint>
#include <string>

namespace kasanemi::faq {

inline constexpr std::uintmax_t IMPORT_MAX = 64 * 1024 * 1024;

// How the path reached the program.
enum class FileOrigin {
  picked,  // the user chose it in a file dialog
  named,   // the page passed it
};

struct ImportFile {
  bool ok = false;
  std::string bytes;
  std::string message;  // why not, a Japanese sentence first
};

ImportFile read_import_file(const std::string& path, FileOrigin origin);

// Whether a line sets a password, a token or another secret ("smtp_password = …").
bool sets_a_secret(std::string_view line);

}  // namespace kasanemi::faq
