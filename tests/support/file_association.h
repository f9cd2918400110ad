#pragma once
// A file type associated with a program for the current user, for as long as the object lives:
// the extension, its content type and the command that opens it. Under Wine, which does not
// read the user's own classes, it takes the machine's place for the type: test prefixes only.
#include <string>

namespace kasanemi::testing {

class FileAssociation {
 public:
  // `command` as the system runs it, "%1" standing for the file.
  FileAssociation(const std::string& extension, const std::string& content_type, const std::string& command);
  ~FileAssociation();
  FileAssociation(const FileAssociation&) = delete;
  FileAssociation& operator=(const FileAssociation&) = delete;

  bool active() const { return _active; }

 private:
  std::string _extension;
  std::string _content_type;
  bool _active = false;
  bool _in_machine_classes = false;
};

}  // namespace kasanemi::testing
