#pragma once
// Shared by the feedback desk's tests: a private folder per test, files, and environment
// variables set for one test only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_files.h"
#include "components/components.h"
#include "platform/platform.h"

namespace kasanemi::feedback::testing {

// Whether the text has the pattern's shape: "#" is one ASCII digit, "*" any run of bytes,
// everything else itself.
inline bool like(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() == '*') {
    for (std::size_t skip = 0; skip <= text.size(); ++skip)
      if (like(text.substr(skip), pattern.substr(1))) return true;
    return false;
  }
  if (text.empty()) return false;
  const bool same = pattern.front() == '#' ? (text.front() >= '0' && text.front() <= '9') : text.front() == pattern.front();
  return same && like(text.substr(1), pattern.substr(1));
}

inline std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

inline FeedbackSetup identity_setup(std::string app, std::string version, std::string screen,
                                    std::vector<std::pair<std::string, std::string>> extra = {}) {
  FeedbackSetup setup;
  setup.app = std::move(app);
  setup.version = std::move(version);
  setup.screen = std::move(screen);
  setup.extra = std::move(extra);
  return setup;
}

namespace fs = std::filesystem;

// The desk's tests hand these paths to curl, tinyproxy and openssl too: ASCII only.
class TempFolder : public kasanemi::testing::ScratchFolder {
 public:
  TempFolder() : ScratchFolder("fb") {}
};

using kasanemi::testing::read_file;
using kasanemi::testing::write_file;

// Sets (or with no value unsets) a variable until the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : _name(name) {
    if (const char* old = std::getenv(name)) _old = old;
    kasanemi::platform::set_env(name, value);
  }
  ~ScopedEnv() {
    kasanemi::platform::set_env(_name.c_str(), _old);
  }

 private:
  std::string _name;
  std::optional<std::string> _old;
};

}  // namespace kasanemi::feedback::testing
