// The unpacking parent of a single-file package. The child finds its bundle folder in the
// hand-over variable; its parent being this same executable is what lets the child count
// the unpacking as part of the start.
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/bundle_archive.h"
#include "platform/package.h"

extern char** environ;

namespace kasanemi::platform {
namespace {

volatile sig_atomic_t g_child = 0;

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
  if (trailer.payload_size > available) return PackageRun{1, "内蔵ファイルが途中で切れています"};
  std::string payload;
  if (!read_at(fd, payload, trailer.payload_size, static_cast<off_t>(available - trailer.payload_size)))
    return PackageRun{1, "内蔵ファイルを読めません"};
  BundleContents contents = read_bundle_payload(payload, trailer, sha256);
  if (!contents.error.empty()) return PackageRun{1, contents.error};

  std::string folder = (std::filesystem::temp_directory_path() / "kasanemi_XXXXXX").string();
  if (!::mkdtemp(folder.data())) return PackageRun{1, std::string("展開先を作れません: ") + std::strerror(errno)};
  PackageRun run;
  try {
    for (const auto& file : contents.files) {
      const auto path = std::filesystem::path(folder) / file.name;
      std::filesystem::create_directories(path.parent_path());
      std::ofstream out(path, std::ios::binary);
      out.write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
      out.close();
      if (!out) throw std::runtime_error("展開できません: " + path.string());
    }
    contents.files.clear();
    payload.clear();
    payload.shrink_to_fit();

    ::setenv(hand_over, folder.c_str(), 1);
    struct sigaction action {};
    action.sa_handler = forward_signal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
    pid_t child = 0;
    if (const int err = ::posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv, environ); err != 0)
      throw std::runtime_error(std::string("起動できません: ") + std::strerror(err));
    g_child = child;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    g_child = 0;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
  } catch (const std::exception& e) {
    run = {1, e.what()};
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return run;
}

}  // namespace

std::string sha256(std::string_view bytes) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
  std::string digest(32, '\0');
  gsize length = digest.size();
  g_checksum_get_digest(checksum, reinterpret_cast<guint8*>(digest.data()), &length);
  g_checksum_free(checksum);
  return digest;
}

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
  ::close(fd);
  return result;
}

}  // namespace kasanemi::platform
