#include <sys/resource.h>

#include <csignal>

#include "../file_size_limit.h"

namespace kasanemi::testing {

struct FileSizeLimit::Previous {
  rlimit limit{};
  void (*signal)(int) = SIG_DFL;
};

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) : _previous(std::make_unique<Previous>()) {
  // Writes past the limit then fail with EFBIG instead of ending the process.
  _previous->signal = std::signal(SIGXFSZ, SIG_IGN);
  ::getrlimit(RLIMIT_FSIZE, &_previous->limit);
  rlimit small = _previous->limit;
  small.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &small);
}

FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &_previous->limit);
  std::signal(SIGXFSZ, _previous->signal);
}

bool FileSizeLimit::active() const { return true; }

}  // namespace kasanemi::testing
