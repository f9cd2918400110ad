#pragma once
// Both Windows hand-out forms as scripts/windows/package makes them from this build, made once
// per test run (the script runs on the host, through the host runner).
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "../support/child_process.h"
#include "../unit/test_files.h"
#include "core/paths.h"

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

}  // namespace kasanemi::testing
