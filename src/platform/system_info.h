#pragma once
// Facts about the machine a launch ran on, for the environment record. None of these
// throws: a fact that cannot be read comes back as no value or empty text.
#include <cstdint>
#include <optional>
#include <string>

namespace kasanemi::platform {

// Time since the system started, suspended time included.
std::optional<std::int64_t> uptime_ms();

struct MemoryStatus {
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
  int load_percent = 0;  // share in use, rounded to a whole percent
};
std::optional<MemoryStatus> memory_status();

// What kind of drive holds the path: "ローカルディスク", "ネットワークドライブ",
// "ネットワーク共有(UNC)", "RAMディスク", "CD/DVD", "リムーバブル", or "不明".
std::string drive_kind(const std::string& path);

// The distribution's name followed by the kernel release.
std::string os_text();
// The kernel's name and release and the distribution's name ("Linux", "6.1.0-18-amd64",
// "Debian GNU/Linux 12 (bookworm)"); no value when the kernel will not say.
struct OsParts {
  std::string name;
  std::string release;
  std::string version;
};
std::optional<OsParts> os_parts();
// The processor's model name, or the machine architecture when it has none.
std::string cpu_text();
std::string host_name();
std::optional<int> logical_cpus();

// The compiler and C++ library this program was built with ("GCC 12.2.0 / libstdc++").
std::string runtime_text();

}  // namespace kasanemi::platform
