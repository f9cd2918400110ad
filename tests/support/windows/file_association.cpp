/*
 * Registers a file type by writing four registry values: the extension's program and content type,
 * the content type's extension, and the program's open command. The constructor tries the user's
 * classes first and checks that the result shows in HKEY_CLASSES_ROOT; if not, it removes them and
 * writes to the machine's classes. The destructor clears whichever place was used last.
 */
#include <windows.h>

#include "../file_association.h"
#include "platform/windows/wide.h"

namespace kasanemi::testing {

namespace {

const std::wstring kProgram = L"kasanemi.test.opener";

// Windows reads the user's own classes through HKEY_CLASSES_ROOT; Wine does not merge them in,
// so there the keys go into the machine's classes instead.
struct Classes {
  HKEY root;
  std::wstring prefix;
};

// A null name sets the key's default value. The size is in bytes and counts the terminator: three
// characters make (3 + 1) * 2 = 8.
bool set_text(const Classes& classes, const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  return RegSetKeyValueW(classes.root, (classes.prefix + key).c_str(), name, REG_SZ, value.c_str(),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Deletes the key with everything below it, whoever wrote it, so tests need an extension and
// content type of their own.
void remove(const Classes& classes, const std::wstring& key) {
  RegDeleteTreeW(classes.root, (classes.prefix + key).c_str());
}

bool visible(const std::wstring& key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

std::wstring content_type_key(const std::string& content_type) {
  return L"MIME\\Database\\Content Type\\" + platform::wide_from_utf8(content_type);
}

const Classes kUser{HKEY_CURRENT_USER, L"Software\\Classes\\"};
const Classes kMachine{HKEY_CLASSES_ROOT, L""};

// Stops at the first failure and leaves the earlier values in place; remove_all clears such a
// partial result.
bool write_all(const Classes& classes, const std::wstring& ext, const std::string& content_type,
               const std::string& command) {
  return set_text(classes, ext, nullptr, kProgram) &&
         set_text(classes, ext, L"Content Type", platform::wide_from_utf8(content_type)) &&
         set_text(classes, content_type_key(content_type), L"Extension", ext) &&
         set_text(classes, kProgram + L"\\shell\\open\\command", nullptr, platform::wide_from_utf8(command));
}

void remove_all(const Classes& classes, const std::wstring& ext, const std::string& content_type) {
  remove(classes, ext);
  remove(classes, content_type_key(content_type));
  remove(classes, kProgram);
}

}  // namespace

FileAssociation::FileAssociation(const std::string& extension, const std::string& content_type,
                                 const std::string& command)
    : _extension(extension), _content_type(content_type) {
  const std::wstring ext = platform::wide_from_utf8(extension);
  _active = write_all(kUser, ext, content_type, command) && visible(kProgram);
  if (_active) return;
  remove_all(kUser, ext, content_type);
  // Set before writing, so that the destructor cleans the machine's classes even if the write
  // fails halfway.
  _in_machine_classes = true;
  _active = write_all(kMachine, ext, content_type, command) && visible(kProgram);
}

FileAssociation::~FileAssociation() {
  remove_all(_in_machine_classes ? kMachine : kUser, platform::wide_from_utf8(_extension), _content_type);
}

}  // namespace kasanemi::testing
