#pragma once
// A full disk for this process: writes past the limit fail instead of filling the disk.
#include <cstdint>
#include <memory>

namespace kasanemi::testing {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  // False where the system has no per-process limit on file sizes (Windows).
  bool active() const;

  struct Previous;

 private:
  std::unique_ptr<Previous> _previous;
};

}  // namespace kasanemi::testing
