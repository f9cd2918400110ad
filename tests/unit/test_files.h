#pragma once
// Files for tests: a scratch folder per test and whole-file reads and writes.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include "core/paths.h"
#include "platform/platform.h"

namespace kasanemi::testing {

// A fresh folder under the temporary directory for one test, removed with everything in it
// when the test ends. Its name ends in the given tag, Japanese included, so that every test
// also runs on a path that is not ASCII.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& tag = "作業") {
    static std::atomic<int> counter{0};
    // Through the UTF-8 seam: a plain std::string is read in the narrow code page on Windows.
    _path = std::filesystem::temp_directory_path() /
            kasanemi::path_from_utf8("kasanemi_" + std::to_string(kasanemi::platform::process_id()) + "_" +
                                     std::to_string(counter++) + "_" + tag);
    std::filesystem::remove_all(_path);
    std::filesystem::create_directories(_path);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return _path; }
  std::string str() const { return kasanemi::utf8_from_path(_path); }
  // A name inside the folder, written with '/', in the system's own separators.
  std::string sub(const std::string& name) const {
    return kasanemi::utf8_from_path((_path / kasanemi::path_from_utf8(name)).make_preferred());
  }
  std::string operator/(const std::string& name) const { return sub(name); }

 private:
  std::filesystem::path _path;
};

// The whole file, or nothing when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Writes the bytes, making the folders on the way.
inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

}  // namespace kasanemi::testing
