// Machine facts from /proc, /sys, /etc/os-release and a few system calls.
#include "platform/system_info.h"

#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/text.h"

namespace kasanemi::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUnknown = "不明";
constexpr const char* kLocal = "ローカルディスク";

std::optional<utsname> uname_info() {
  utsname info{};
  if (::uname(&info) != 0) return std::nullopt;
  return info;
}

// Mount points escape blanks, tabs, line breaks and backslashes as three octal digits.
std::string unescape_mount_path(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The length test makes sure three characters follow the backslash; otherwise it is copied as
    // it stands.
    if (text[i] == '\\' && i + 3 < text.size()) {
      const std::string digits = text.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        // The text \040 is octal for 32, a blank. Skipping three here and one in the loop header
        // passes the whole escape.
        out += static_cast<char>(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

struct Mount {
  std::string device_number;  // "major:minor"
  std::string mount_point;
  std::string fs_type;
  std::string source;
};

// Splits a mountinfo line at blanks, which is possible because blanks inside paths are escaped. In
// "25 1 8:2 / /home rw shared:1 - ext4 /dev/sda2 rw" the dash is field 7, so the type is field 8
// and the source field 9.
std::optional<Mount> parse_mount_line(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  for (std::string f; in >> f;) fields.push_back(f);
  // Optional fields of variable number end at a lone "-"; type and source follow it.
  std::size_t dash = 6;
  while (dash < fields.size() && fields[dash] != "-") ++dash;
  // As the search starts at 6, passing this test also proves that fields 2 and 4 exist.
  if (dash + 1 >= fields.size()) return std::nullopt;
  Mount m;
  m.device_number = fields[2];
  m.mount_point = unescape_mount_path(fields[4]);
  m.fs_type = fields[dash + 1];
  if (dash + 2 < fields.size()) m.source = unescape_mount_path(fields[dash + 2]);
  return m;
}

// The match must end at a folder boundary: /home holds /home/me but not /homework.
bool holds(const std::string& mount_point, const std::string& path) {
  if (mount_point == "/") return true;
  return path == mount_point || (path.size() > mount_point.size() && path.starts_with(mount_point) &&
                                 path[mount_point.size()] == '/');
}

std::optional<std::string> first_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

// A partition has no removable flag of its own; the disk above it does.
bool removable_block(const fs::path& device_dir) {
  std::error_code ec;
  // Entries under /sys/dev/block and /sys/class/block are links. Only the resolved path, such as
  // .../block/sda/sda1, has the disk's folder as its parent, which the partition step below relies
  // on.
  const fs::path dir = fs::canonical(device_dir, ec);
  if (ec) return false;
  if (auto flag = first_line(dir / "removable")) return trim(*flag) == "1";
  if (fs::exists(dir / "partition", ec)) {
    if (auto flag = first_line(dir.parent_path() / "removable")) return trim(*flag) == "1";
  }
  return false;
}

bool is_removable(const Mount& m) {
  // A false answer here is not final: the source gets its turn below.
  if (!m.device_number.starts_with("0:") && removable_block("/sys/dev/block/" + m.device_number)) return true;
  // File systems such as btrfs report an anonymous device number; the source names the disk.
  if (m.source.starts_with("/dev/")) {
    std::error_code ec;
    // Resolves links such as those in /dev/disk to the kernel's device name, the one
    // /sys/class/block uses.
    const fs::path device = fs::canonical(m.source, ec);
    if (!ec) return removable_block(fs::path("/sys/class/block") / device.filename());
  }
  return false;
}

// An empty result means that the type alone does not settle the kind, and drive_kind goes on to
// the removable check.
std::string kind_of_type(const std::string& type) {
  for (const char* t : {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "sshfs"})
    if (type == t) return "ネットワークドライブ";
  if (type == "tmpfs" || type == "ramfs") return "RAMディスク";
  if (type == "iso9660" || type == "udf") return "CD/DVD";
  return {};
}

std::string unquote_os_release(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    const bool doubled = value.front() == '"';
    value = value.substr(1, value.size() - 2);
    // Backslash escapes count only inside double quotes; single-quoted text is taken literally.
    if (doubled) {
      std::string out;
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        out += value[i];
      }
      value = out;
    }
  }
  return value;
}

std::string pretty_name() {
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(file);
    if (!in) continue;
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("PRETTY_NAME=")) return trim(unquote_os_release(line.substr(12)));
    }
    // The second file is tried only when the first cannot be opened, not when it lacks the name.
    return {};
  }
  return {};
}

}  // namespace

std::optional<std::int64_t> uptime_ms() {
  timespec ts{};
  // This clock also counts time spent suspended, which CLOCK_MONOTONIC leaves out on Linux.
  if (::clock_gettime(CLOCK_BOOTTIME, &ts) != 0) return std::nullopt;
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

std::optional<MemoryStatus> memory_status() {
  try {
    std::ifstream in("/proc/meminfo");
    if (!in) return std::nullopt;
    std::optional<std::uint64_t> total_kb;
    std::optional<std::uint64_t> available_kb;
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      std::string name;
      std::uint64_t kb = 0;
      // The name is read with its colon, hence the colons in the comparisons. Lines without a
      // number after the name are skipped.
      if (!(fields >> name >> kb)) continue;
      if (name == "MemTotal:") total_kb = kb;
      if (name == "MemAvailable:") available_kb = kb;
    }
    // A zero total would make the percentage below divide by zero.
    if (!total_kb || !available_kb || *total_kb == 0) return std::nullopt;
    MemoryStatus status;
    status.total_bytes = *total_kb * 1024;
    status.available_bytes = *available_kb * 1024;
    // The values are unsigned, so a plain subtraction would wrap round if available exceeded
    // total.
    const std::uint64_t used = status.total_bytes > status.available_bytes ? status.total_bytes - status.available_bytes : 0;
    // In the default rounding mode halves go to the even number: 10 of 16 units used is 62.5 and
    // gives 62.
    status.load_percent = static_cast<int>(
        std::nearbyint(100.0 * static_cast<double>(used) / static_cast<double>(status.total_bytes)));
    return status;
  } catch (...) {
    return std::nullopt;
  }
}

std::string drive_kind(const std::string& path) {
  // Tested on the text as given, before canonical could fold the leading slashes.
  if (path.starts_with("\\\\") || path.starts_with("//")) return "ネットワーク共有(UNC)";
  try {
    std::error_code ec;
    // Links are followed first, so the answer concerns the drive that holds the target. A path
    // that does not exist ends as unknown.
    const std::string canonical = fs::canonical(path, ec).string();
    if (ec || canonical.empty()) return kUnknown;
    std::ifstream in("/proc/self/mountinfo");
    if (!in) return kUnknown;
    // The deepest mount holding the path wins: for /home/me, a mount at /home beats the one at /.
    std::optional<Mount> best;
    for (std::string line; std::getline(in, line);) {
      auto m = parse_mount_line(line);
      if (!m || !holds(m->mount_point, canonical)) continue;
      // Equal length means a later mount over the same point, which hides the earlier one.
      if (!best || m->mount_point.size() >= best->mount_point.size()) best = std::move(m);
    }
    if (!best) return kUnknown;
    // The type is judged before the device, so an iso9660 disc in a removable drive is reported as
    // CD/DVD.
    if (std::string kind = kind_of_type(best->fs_type); !kind.empty()) return kind;
    if (is_removable(*best)) return "リムーバブル";
    return kLocal;
  } catch (...) {
    return kUnknown;
  }
}

std::string os_text() {
  try {
    // Each half has its own fallback: without uname the name stands alone, and without a pretty
    // name "Linux" takes its place. os_parts instead gives up when uname fails.
    const auto info = uname_info();
    const std::string release = info ? info->release : "";
    std::string name = pretty_name();
    if (name.empty()) name = "Linux";
    return release.empty() ? name : name + " " + release;
  } catch (...) {
    return {};
  }
}

std::optional<OsParts> os_parts() {
  try {
    const auto info = uname_info();
    if (!info) return std::nullopt;
    std::string version = pretty_name();
    if (version.empty()) version = info->version;
    return OsParts{info->sysname, info->release, version};
  } catch (...) {
    return std::nullopt;
  }
}

std::string cpu_text() {
  try {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
      if (!line.starts_with("model name")) continue;
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string model = trim(line.substr(colon + 1));
      if (!model.empty()) return model;
    }
    // Reached when no line gives a usable model name, as on many ARM systems, or when the file
    // cannot be opened; the machine type, such as aarch64, then serves.
    const auto info = uname_info();
    return info ? info->machine : "";
  } catch (...) {
    return {};
  }
}

std::string host_name() {
  try {
    std::vector<char> buffer(256, '\0');
    // One byte is held back and stays zero, because a truncated name may come without its
    // terminator.
    if (::gethostname(buffer.data(), buffer.size() - 1) != 0) return {};
    return std::string(buffer.data());
  } catch (...) {
    return {};
  }
}

std::optional<int> logical_cpus() {
  // Counts the processors online now, not those this process may be limited to.
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (n <= 0) return std::nullopt;
  return static_cast<int>(n);
}

std::string runtime_text() {
  try {
#if defined(__clang__)
    // Clang defines __GNUC__ as well, so it has to be tested first.
    std::string compiler = "Clang " + trim(__clang_version__);
#elif defined(__GNUC__)
    std::string compiler = std::string("GCC ") + __VERSION__;
#else
    std::string compiler = "C++";
#endif
#if defined(_LIBCPP_VERSION)
    return compiler + " / libc++";
#elif defined(__GLIBCXX__)
    return compiler + " / libstdc++";
#else
    return compiler;
#endif
  } catch (...) {
    return {};
  }
}

}  // namespace kasanemi::platform
