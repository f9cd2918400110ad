// The unpacking parent of a single-file package. The child finds its bundle folder in the
// hand-over variable; its parent being this same executable is what lets the child count
// the unpacking as part of the start.
#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/bundle_archive.h"
#include "platform/package.h"
#include "platform/platform.h"

extern char** environ;

namespace kasanemi::platform {
namespace {

volatile sig_atomic_t g_child = 0;

// The packer writes the program's length after the marker in the package's copy; read
// through volatile so the compiler keeps the bytes and never folds the zeros in.
volatile char g_packed_mark[] = "KASANEMI-PACKED1\0\0\0\0\0\0\0";
static_assert(sizeof g_packed_mark == kPackedMarkSize);

std::uint64_t own_packed_length() {
  std::string mark(kPackedMarkSize, '\0');
  for (size_t i = 0; i < kPackedMarkSize; ++i) mark[i] = g_packed_mark[i];
  return packed_length(mark);
}

// Unpacking folders are named after the unpacking process, so a later start can tell the
// folders of a parent that died (killed mid-run, power cut) from those still in use.
constexpr std::string_view kFolderPrefix = "kasanemi-unpack-";

const char* const kCopyAgain = "配布されたファイルを、もう一度コピーし直してください。";

PackageRun failure(std::string error, std::string advice = kCopyAgain) {
  return PackageRun{1, std::move(error), std::move(advice)};
}

// `kasanemi-unpack-<pid>-XXXXXX` with a pid of no living process.
bool is_dead_unpacker_folder(const std::string& name) {
  if (!name.starts_with(kFolderPrefix)) return false;
  const std::string rest = name.substr(kFolderPrefix.size());
  const size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string::npos || dash > 9 || rest.size() - dash - 1 != 6) return false;
  for (size_t i = 0; i < dash; ++i)
    if (rest[i] < '0' || rest[i] > '9') return false;
  return process_gone(std::stoi(rest.substr(0, dash)));
}

// Removes folders left by unpackers that died; a folder whose child still runs is kept,
// as that child holds the folder's lock.
void sweep_dead_unpackers(const std::string& temp) {
  DIR* dir = ::opendir(temp.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  for (const auto& name : names) {
    if (!is_dead_unpacker_folder(name)) continue;
    const std::string path = temp + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
    ::close(fd);
  }
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// $TMPDIR when it names a folder, else the system's own temporary folder.
std::string temp_folder() {
  if (const char* env = std::getenv("TMPDIR"); env && *env && is_directory(env)) return env;
  return "/tmp";
}

std::string write_error(const std::filesystem::path& path, int err) {
  return "展開できません: " + path.string() + ": " + std::strerror(err);
}

// Writes one unpacked file; the errno of the failure, or 0.
int write_whole(const std::filesystem::path& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  size_t done = 0;
  int err = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  return err;
}

bool is_out_of_space(int err) { return err == ENOSPC || err == EDQUOT; }

void forward_signal(int sig) {
  if (g_child > 0) ::kill(static_cast<pid_t>(g_child), sig);
}

bool read_at(int fd, std::string& out, size_t size, off_t offset) {
  out.resize(size);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out.data() + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::optional<PackageRun> unpack_and_run(int fd, off_t size, const BundleTrailer& trailer, char** argv,
                                         const char* hand_over, const std::string& exe) {
  const auto available = static_cast<std::uint64_t>(size) - kBundleTrailerSize;
  if (trailer.payload_size > available) return failure("内蔵ファイルが途中で切れています");
  if (const auto program = own_packed_length(); program != 0 && program + trailer.payload_size != available)
    return failure("内蔵ファイルが途中で切れています");
  std::string payload;
  if (!read_at(fd, payload, trailer.payload_size, static_cast<off_t>(available - trailer.payload_size)))
    return failure("内蔵ファイルを読めません");
  BundleContents contents = read_bundle_payload(payload, trailer, sha256);
  if (!contents.error.empty()) return failure(contents.error);

  const std::string temp = temp_folder();
  sweep_dead_unpackers(temp);
  std::string folder = temp + "/" + std::string(kFolderPrefix) + std::to_string(::getpid()) + "-XXXXXX";
  if (!::mkdtemp(folder.data())) {
    const int err = errno;
    return failure("展開先を作れません: " + temp + ": " + std::strerror(err),
                   is_out_of_space(err) ? "一時フォルダのあるドライブに空きを作ってから、もう一度起動してください。"
                                        : "一時フォルダ（TMPDIR）に書き込めるか確かめてください。");
  }
  // Held by this process and inherited by the child: the folder counts as in use while either lives.
  const int lock = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (lock >= 0) ::flock(lock, LOCK_EX | LOCK_NB);
  PackageRun run;
  try {
    for (const auto& file : contents.files) {
      const auto path = std::filesystem::path(folder) / file.name;
      std::error_code ec;
      std::filesystem::create_directories(path.parent_path(), ec);
      const int err = ec ? ec.value() : write_whole(path, file.bytes);
      if (err == 0) continue;
      run = is_out_of_space(err)
                ? failure("一時フォルダの空きが足りません: " + write_error(path, err),
                          "一時フォルダのあるドライブに空きを作ってから、もう一度起動してください。")
                : failure(write_error(path, err), "一時フォルダ（TMPDIR）に書き込めるか確かめてください。");
      break;
    }
    contents.files.clear();
    payload.clear();
    payload.shrink_to_fit();

    if (run.error.empty()) {
      ::setenv(hand_over, folder.c_str(), 1);
      struct sigaction action {};
      action.sa_handler = forward_signal;
      sigemptyset(&action.sa_mask);
      for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
      pid_t child = 0;
      if (const int err = ::posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv, environ); err != 0) {
        run = failure(std::string("起動できません: ") + std::strerror(err), "");
      } else {
        g_child = child;
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        g_child = 0;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
      }
    }
  } catch (const std::exception& e) {
    run = failure(e.what(), "");
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  if (lock >= 0) ::close(lock);
  return run;
}

}  // namespace

std::optional<PackageRun> run_single_file_package(char** argv, const char* hand_over) {
  if (const char* handed = std::getenv(hand_over); handed && *handed) return std::nullopt;
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return std::nullopt;
  exe[n] = '\0';
  const int fd = ::open(exe, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<PackageRun> result;
  struct stat st {};
  std::string tail;
  if (::fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(kBundleTrailerSize) &&
      read_at(fd, tail, kBundleTrailerSize, st.st_size - static_cast<off_t>(kBundleTrailerSize))) {
    if (auto trailer = read_bundle_trailer(tail)) result = unpack_and_run(fd, st.st_size, *trailer, argv, hand_over, exe);
  }
  // Packed, but the trailer is gone: the tail was cut off.
  if (!result && own_packed_length() != 0) result = failure("内蔵ファイルが途中で切れています");
  ::close(fd);
  return result;
}

}  // namespace kasanemi::platform
