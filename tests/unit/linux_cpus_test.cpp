// The processors a process may use on Linux: its affinity, and the CPU quota of its cgroups,
// read from a cgroup tree laid out as the kernel does.
#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/cpus.h"
#include "platform/linux/cpu_quota.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace kasanemi::platform {
namespace {

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

TEST(LinuxCpus, TheTightestQuotaOfTheCgroupAndItsParentsCounts) {
  kasanemi::testing::ScratchFolder root("cgroup");
  const fs::path v2 = root.path() / "unified";
  write(v2 / "user.slice" / "cpu.max", "max 100000\n");
  write(v2 / "user.slice" / "app.scope" / "cpu.max", "150000 100000\n");  // one and a half: 2
  write(v2 / "limited" / "cpu.max", "100000 100000\n");
  write(v2 / "limited" / "inner" / "cpu.max", "400000 100000\n");  // its parent allows 1
  write(v2 / "free" / "cpu.max", "max 100000\n");
  write(v2 / "quarter" / "cpu.max", "25000 100000\n");
  const fs::path v1 = root.path() / "legacy" / "cpu,cpuacct";
  write(v1 / "docker" / "c1" / "cpu.cfs_quota_us", "300000\n");
  write(v1 / "docker" / "c1" / "cpu.cfs_period_us", "100000\n");
  write(v1 / "docker" / "c2" / "cpu.cfs_quota_us", "-1\n");
  write(v1 / "docker" / "c2" / "cpu.cfs_period_us", "100000\n");
  const struct {
    const char* name;
    fs::path root;
    std::string self;
    std::optional<int> expected;
  } cases[] = {
      {"v2, rounded up", v2, "0::/user.slice/app.scope\n", 2},
      {"v2, a parent's", v2, "0::/limited/inner\n", 1},
      {"v2, none", v2, "0::/free\n", std::nullopt},
      {"v2, less than one", v2, "0::/quarter\n", 1},
      {"v2, no such cgroup", v2, "0::/gone\n", std::nullopt},
      {"v2, a path that climbs out stays inside", v2, "0::/../../limited\n", std::nullopt},
      {"v1", root.path() / "legacy", "12:cpu,cpuacct:/docker/c1\n3:memory:/docker/c1\n", 3},
      {"v1, no quota", root.path() / "legacy", "12:cpu,cpuacct:/docker/c2\n", std::nullopt},
      {"nothing", v2, "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cgroup_cpu_quota(c.self, c.root.string()), c.expected) << c.name;
}

TEST(LinuxCpus, AThreadBoundToOneProcessorMayUseOne) {
  EXPECT_GE(usable_cpu_count(), 1);
  EXPECT_LE(usable_cpu_count(), static_cast<int>(std::thread::hardware_concurrency()));
  int result = 0;
  // On a thread of its own, so that the test's own thread keeps its processors.
  std::thread([&result] {
    cpu_set_t one;
    CPU_ZERO(&one);
    cpu_set_t mine;
    sched_getaffinity(0, sizeof mine, &mine);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &mine)) {
        CPU_SET(cpu, &one);
        break;
      }
    if (sched_setaffinity(0, sizeof one, &one) == 0) result = usable_cpu_count();
  }).join();
  EXPECT_EQ(result, 1);
}

}  // namespace
}  // namespace kasanemi::platform
