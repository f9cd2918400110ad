// Usable processors on Windows: the process's affinity mask, and the CPU rate a job object may
// cap it at.
#include <windows.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/cpus.h"

namespace kasanemi::platform {
namespace {
// JOB_OBJECT_CPU_RATE_CONTROL_MIN_MAX_RATE, which mingw-w64's headers lack.
constexpr DWORD kMinMaxRate = 0x10;
}  // namespace

int usable_cpu_count() {
  int count = 0;
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    count = std::popcount(static_cast<unsigned long long>(process));
  // A process spread over several processor groups reports an empty mask; it may use them all.
  const DWORD all = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  if (count == 0) count = all > 0 ? static_cast<int>(all) : 1;
  JOBOBJECT_CPU_RATE_CONTROL_INFORMATION rate{};
  if (QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation, &rate, sizeof rate, nullptr) &&
      (rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_ENABLE) && (rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP) &&
      !(rate.ControlFlags & (JOB_OBJECT_CPU_RATE_CONTROL_WEIGHT_BASED | kMinMaxRate))) {
    // CpuRate is the share of all the machine's processors, in hundredths of a percent.
    const double allowed = double(all > 0 ? all : count) * rate.CpuRate / 10000.0;
    count = std::min(count, std::max(1, static_cast<int>(std::ceil(allowed - 1e-9))));
  }
  return std::max(1, count);
}

}  // namespace kasanemi::platform
