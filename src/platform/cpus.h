#pragma once
// How many processors this process may keep busy, for sizing its thread pools. Never throws.
namespace kasanemi::platform {

// The processors the process may run on (its affinity), lowered to the CPU time it is allowed
// where a quota is set (a cgroup's cpu.max on Linux, a job's CPU rate on Windows), rounded up;
// at least 1.
int usable_cpu_count();

}  // namespace kasanemi::platform
