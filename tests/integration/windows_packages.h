#pragma once
// Both Windows hand-out forms as scripts/windows/package makes them from this build, made once
// per test run (the script runs on the host, through the host runner).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../support/child_process.h"
#include "../unit/test_files.h"
#include "core/paths.h"
#include "platform/platform.h"

namespace kasanemi::testing {

struct Packages {
  std::unique_ptr<ScratchFolder> root;
  std::string problem;  // why there are none
  bool skip = false;

  std::filesystem::path dist() const { return root->path() / "dist"; }
};

inline const Packages& packages() {
  static const Packages made = [] {
    Packages p;
    if (!std::getenv("KASANEMI_HOST_RUNNER")) {
      p.skip = true;
      p.problem = "the packages are made by a host script; no host runner here";
      return p;
    }
    p.root = std::make_unique<ScratchFolder>("包み");
    const std::filesystem::path log = p.root->path() / "package.log";
    ChildProcess script({"bash", std::string(KASANEMI_SOURCE_DIR) + "/scripts/windows/package",
                         host_path(path_from_utf8(KASANEMI_BINARY_DIR)), host_path(p.dist())},
                        log);
    const int status = script.wait(300);
    if (status != 0) p.problem = "scripts/windows/package ended with " + std::to_string(status) + ": " + read_file(log);
    return p;
  }();
  return made;
}

// Environment variables set for a test's programs, given back as they were.
class SavedEnvironment {
 public:
  void set(const char* name, const std::string& value) {
    _saved.emplace_back(name, platform::env(name));
    platform::set_env(name, value);
  }
  ~SavedEnvironment() {
    for (const auto& [name, value] : _saved)
      platform::set_env(name.c_str(), value.empty() ? std::nullopt : std::optional<std::string>(value));
  }

 private:
  std::vector<std::pair<std::string, std::string>> _saved;
};

// An executable that has just ended can stay open a moment longer; its copy goes then.
inline void remove_once_let_go(const std::filesystem::path& folder) {
  for (int attempt = 0; attempt < 50 && std::filesystem::exists(folder); ++attempt) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (!ec) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace kasanemi::testing
