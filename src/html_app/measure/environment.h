#pragma once
// The environment one launch ran in, as one ordered record for the launch CSV and the page.
#include <cstdint>
#include <optional>
#include <string>

#include "core/dates.h"
#include "core/failure.h"
#include "html_app/launcher_values.h"

namespace kasanemi {

// GiB to one decimal and the load as a whole percent; "" each when the system will not say.
struct MemorySnapshot {
  Json total = "";
  Json free = "";
  Json load = "";
};
MemorySnapshot memory_snapshot();

// Whether the browser profile is thrown away, reused or about to be created.
std::string webview2_data_state(const LauncherValues& v);

// 実行日時 of the last row in the launch CSV written by this same executable.
std::optional<Moment> previous_run(const std::string& csv_path, const std::string& exe_path);

struct LaunchKind {
  std::string kind;
  Json minutes_since_boot = "";
  Json minutes_since_previous = "";
};
// First ever, first since the system started, or a repeat.
LaunchKind launch_kind(Moment origin, std::optional<std::int64_t> uptime_ms, std::optional<Moment> previous);

struct FolderSize {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
};
// Gives up after the folder in which the count passes the limit, so a huge folder cannot
// stall the start.
inline constexpr std::uint64_t kFolderFileLimit = 20'000;
FolderSize folder_size(const std::string& folder, std::uint64_t file_limit = kFolderFileLimit);

struct EnvInputs {
  const LauncherValues& values;
  Moment origin;
  std::string origin_kind;
  MemorySnapshot memory;
  std::string engine_version;
};

// Never throws: an empty object means "not collected, try again".
Json collect_env(const EnvInputs& in);

}  // namespace kasanemi
