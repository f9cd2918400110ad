// Process facts from /proc. Creation times come from the kernel's start time in clock
// ticks since boot, placed on the wall clock through CLOCK_BOOTTIME (btime in /proc/stat
// is whole seconds only, which would blur the origin by up to a second).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/platform.h"

namespace kasanemi::platform {
namespace {

std::string read_link(const std::string& path) {
  std::vector<char> buffer(4096);
  ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  std::string target(buffer.data(), static_cast<size_t>(n));
  // A replaced executable still runs; the kernel marks its old path.
  const std::string deleted = " (deleted)";
  if (target.size() > deleted.size() && target.ends_with(deleted)) target.resize(target.size() - deleted.size());
  return target;
}

// Fields of /proc/<pid>/stat after the command name, which may itself hold blanks and ')'.
std::vector<std::string> stat_fields(const std::string& pid, std::string& failure) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string line;
  if (!in || !std::getline(in, line)) {
    failure = "/proc/" + pid + "/stat を読めません";
    return {};
  }
  auto close = line.rfind(')');
  if (close == std::string::npos) {
    failure = "/proc/" + pid + "/stat の形式が違います";
    return {};
  }
  std::istringstream rest(line.substr(close + 1));
  std::vector<std::string> fields;
  for (std::string f; rest >> f;) fields.push_back(f);
  return fields;  // fields[0] is the state (field 3 of the file)
}

constexpr size_t kParentField = 4 - 3;
constexpr size_t kStartTimeField = 22 - 3;

std::optional<Moment> start_moment(const std::vector<std::string>& fields, std::string& failure) {
  if (fields.size() <= kStartTimeField) {
    if (failure.empty()) failure = "開始時刻の欄がありません";
    return std::nullopt;
  }
  char* end = nullptr;
  errno = 0;
  unsigned long long ticks = std::strtoull(fields[kStartTimeField].c_str(), &end, 10);
  long hz = ::sysconf(_SC_CLK_TCK);
  if (errno != 0 || *end != '\0' || hz <= 0) {
    failure = "開始時刻を読めません";
    return std::nullopt;
  }
  timespec boot{}, real{};
  if (::clock_gettime(CLOCK_BOOTTIME, &boot) != 0 || ::clock_gettime(CLOCK_REALTIME, &real) != 0) {
    failure = std::string("時計を読めません: ") + std::strerror(errno);
    return std::nullopt;
  }
  const std::int64_t boot_us = std::int64_t(boot.tv_sec) * 1000000 + boot.tv_nsec / 1000;
  const std::int64_t real_us = std::int64_t(real.tv_sec) * 1000000 + real.tv_nsec / 1000;
  const std::int64_t start_since_boot_us = std::int64_t(ticks) * 1000000 / hz;
  return Moment{real_us - (boot_us - start_since_boot_us)};
}

}  // namespace

int process_id() { return static_cast<int>(::getpid()); }

bool process_gone(int pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

std::string executable_path() { return read_link("/proc/self/exe"); }

ProcessTime own_process_start() {
  ProcessTime result;
  auto fields = stat_fields("self", result.failure);
  if (fields.empty()) return result;
  result.created = start_moment(fields, result.failure);
  return result;
}

std::optional<ParentProcess> parent_process() {
  std::string failure;
  auto fields = stat_fields("self", failure);
  if (fields.size() <= kParentField) return std::nullopt;
  const std::string ppid = fields[kParentField];
  if (ppid == "0") return std::nullopt;
  auto parent_fields = stat_fields(ppid, failure);
  if (parent_fields.empty()) return std::nullopt;
  ParentProcess parent;
  parent.image_path = read_link("/proc/" + ppid + "/exe");
  auto slash = parent.image_path.rfind('/');
  parent.file_name = slash == std::string::npos ? parent.image_path : parent.image_path.substr(slash + 1);
  parent.created = start_moment(parent_fields, failure);
  return parent;
}

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string take_env(const char* name) {
  std::string value = env(name);
  ::unsetenv(name);
  return value;
}

void set_env(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

namespace {

// Decided once, before anything can reuse a closed descriptor: GTK and GLib open their own
// files at the lowest free number, so a closed standard output would become the display
// connection and printed text would corrupt it.
int g_standard_output = -1;  // -1 not yet decided, 0 none, 1 present

bool is_null_device(const struct stat& st) {
  struct stat null_device{};
  return S_ISCHR(st.st_mode) && ::stat("/dev/null", &null_device) == 0 && S_ISCHR(null_device.st_mode) &&
         st.st_rdev == null_device.st_rdev;
}

bool standard_output_now() {
  struct stat st{};
  if (::fstat(STDOUT_FILENO, &st) != 0) return false;
  // A terminal, a pipe or a file is somewhere a person reads, and "> /dev/null" is a redirect
  // that asks for the text to be dropped; a desktop's log socket is neither.
  return ::isatty(STDOUT_FILENO) || S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode) || is_null_device(st);
}

}  // namespace

void prepare_standard_streams() {
  if (g_standard_output >= 0) return;
  g_standard_output = standard_output_now() ? 1 : 0;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null_fd = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null_fd >= 0 && null_fd != fd) {
      ::dup2(null_fd, fd);
      ::close(null_fd);
    }
  }
}

bool has_standard_output() { return g_standard_output >= 0 ? g_standard_output == 1 : standard_output_now(); }

std::optional<bool> noted_standard_output() {
  if (g_standard_output < 0) return std::nullopt;
  return g_standard_output == 1;
}

void take_noted_standard_output(bool present) { g_standard_output = present ? 1 : 0; }

double monotonic_seconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

}  // namespace kasanemi::platform
