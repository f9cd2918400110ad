// Usable processors on Linux: the affinity mask, and the cgroup CPU quota a container or a
// systemd unit may set.
#include <sched.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/cpus.h"
#include "platform/linux/cpu_quota.h"

namespace fs = std::filesystem;

namespace kasanemi::platform {
namespace {

// A file that cannot be opened gives empty text, which the parsers below take as no quota.
std::string file_text(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Rounds up: 150000 over 100000 is 1.5 and gives 2, and 50000 over 100000 gives 1. The small
// subtraction keeps a quotient a hair above a whole number from gaining a processor.
std::optional<int> processors_of(double quota, double period) {
  if (quota <= 0 || period <= 0) return std::nullopt;
  return std::max(1, static_cast<int>(std::ceil(quota / period - 1e-9)));
}

// The tightest quota from `folder` up to `top`, by `read` of each folder.
template <typename Read>
std::optional<int> tightest(fs::path folder, const fs::path& top, Read read) {
  // A parent's quota binds everything below it, so a folder allowing 4 under a parent allowing 2
  // yields 2. Folders without a quota are passed over, and the climb ends at the top or after 64
  // levels.
  std::optional<int> found;
  for (int depth = 0; depth < 64; ++depth) {
    if (const auto here = read(folder)) found = found ? std::min(*found, *here) : *here;
    if (folder == top || !folder.has_parent_path() || folder.parent_path() == folder) break;
    folder = folder.parent_path();
  }
  return found;
}

// cgroup v2: "max 100000" or "200000 100000".
std::optional<int> v2_quota(const fs::path& folder) {
  std::istringstream in(file_text(folder / "cpu.max"));
  std::string quota;
  double period = 0;
  // The word "max" means no quota. It is read as text first, since it would fail as a number.
  if (!(in >> quota >> period) || quota == "max") return std::nullopt;
  try {
    return processors_of(std::stod(quota), period);
  } catch (...) {
    return std::nullopt;
  }
}

// cgroup v1: a quota of -1 is none.
std::optional<int> v1_quota(const fs::path& folder) {
  double quota = 0, period = 0;
  if (!(std::istringstream(file_text(folder / "cpu.cfs_quota_us")) >> quota) ||
      !(std::istringstream(file_text(folder / "cpu.cfs_period_us")) >> period))
    return std::nullopt;
  return processors_of(quota, period);
}

// The folder of the cgroup path below `mount`, staying inside it.
fs::path below(const fs::path& mount, const std::string& path) {
  // A path such as "/a/../../b" normalizes to "../b", which would leave the mount; it is dropped
  // and the mount itself is used.
  fs::path relative = fs::path(path).relative_path().lexically_normal();
  if (!relative.empty() && *relative.begin() == "..") relative.clear();
  return (mount / relative).lexically_normal();
}

}  // namespace

std::optional<int> cgroup_cpu_quota(const std::string& self_cgroup, const std::string& root) {
  std::optional<int> found;
  // Keeps the smallest value over all lines, as v1 and v2 hierarchies can be listed side by side.
  auto take = [&found](std::optional<int> quota) {
    if (quota) found = found ? std::min(*found, *quota) : *quota;
  };
  std::istringstream lines(self_cgroup);
  for (std::string line; std::getline(lines, line);) {
    // "hierarchy-ID:controller-list:cgroup-path"
    const size_t first = line.find(':'), second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1), path = line.substr(second + 1);
    // The v2 line has ID 0 and no controllers, as in "0::/user.slice"; a v1 line looks like
    // "4:cpu,cpuacct:/group".
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      const fs::path top = fs::path(root).lexically_normal();
      take(tightest(below(top, path), top, v2_quota));
      continue;
    }
    std::istringstream names(controllers);
    for (std::string name; std::getline(names, name, ',');) {
      // Whole names are compared, so "cpuset" and "cpuacct" do not count as "cpu".
      if (name != "cpu") continue;
      // The mount folder's name depends on how the controllers were joined; the first one that
      // exists is used.
      for (const char* mount : {"cpu,cpuacct", "cpu", "cpuacct,cpu"}) {
        const fs::path top = (fs::path(root) / mount).lexically_normal();
        std::error_code ec;
        if (!fs::is_directory(top, ec)) continue;
        take(tightest(below(top, path), top, v1_quota));
        break;
      }
    }
  }
  return found;
}

int usable_cpu_count() {
  // Zero stands for not known yet and keeps the loop going.
  int count = 0;
  // The mask grows with the machine: ask again with room for more processors when it is larger.
  for (int room = 1024; room <= 1 << 16 && count == 0; room *= 4) {
    cpu_set_t* set = CPU_ALLOC(room);
    if (!set) break;
    const size_t size = CPU_ALLOC_SIZE(room);
    CPU_ZERO_S(size, set);
    if (sched_getaffinity(0, size, set) == 0) count = CPU_COUNT_S(size, set);
    CPU_FREE(set);
    // EINVAL says the mask was too small, so the room grows from 1024 to 4096, 16384 and 65536;
    // another error would not change with size.
    if (count == 0 && errno != EINVAL) break;
  }
  if (count <= 0) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    count = online > 0 ? static_cast<int>(online) : 1;
  }
  // The quota can only lower the count: 8 processors in the mask with a quota of 2 give 2.
  if (const auto quota = cgroup_cpu_quota(file_text("/proc/self/cgroup"), "/sys/fs/cgroup")) count = std::min(count, *quota);
  return std::max(1, count);
}

}  // namespace kasanemi::platform
