#pragma once
// The CPU quota of the cgroups a process belongs to, read from the cgroup file system.
#include <optional>
#include <string>

namespace kasanemi::platform {

// Processors' worth of CPU time (quota over period, rounded up, at least 1) that the tightest of
// the process's cgroups and their parents allows; no value where none sets a quota.
// `self_cgroup` is the text of /proc/self/cgroup, `root` the mount point of the cgroup file
// system (/sys/fs/cgroup): cgroup v2's cpu.max, or v1's cpu.cfs_quota_us and cpu.cfs_period_us
// under the "cpu" hierarchy.
std::optional<int> cgroup_cpu_quota(const std::string& self_cgroup, const std::string& root);

}  // namespace kasanemi::platform
