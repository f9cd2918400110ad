#pragma once
// Driving real windows from outside with the X tools of the test bed (xdotool, xclip):
// reachable on Linux itself, or from Wine through its Z: drive and `start /unix`.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "test_files.h"
#include "test_paths.h"
#include "core/paths.h"
#include "platform/platform.h"

namespace kasanemi::testing {

class DesktopDriver {
 public:
  // No value where the tools cannot be reached (a Windows machine without Wine).
  static std::optional<DesktopDriver> find() {
    DesktopDriver driver;
    if (paths_have_drives()) {
      driver.root_ = "Z:";
      driver.launch_ = "start /wait /unix ";
    }
    for (const char* tool : {"/usr/bin/xdotool", "/usr/bin/xclip", "/bin/sh"}) {
      if (!std::filesystem::exists(kasanemi::path_from_utf8(driver.root_ + tool))) return std::nullopt;
    }
    driver.folder_ = "/tmp/kasanemi_driver_" + std::to_string(kasanemi::platform::process_id()) + "_" +
                     std::to_string(counter()++);
    std::filesystem::create_directories(kasanemi::path_from_utf8(driver.root_ + driver.folder_));
    return driver;
  }

  DesktopDriver(DesktopDriver&& other) noexcept
      : root_(std::move(other.root_)), launch_(std::move(other.launch_)), folder_(std::move(other.folder_)) {
    other.folder_.clear();
  }
  DesktopDriver& operator=(DesktopDriver&&) = delete;
  ~DesktopDriver() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(kasanemi::path_from_utf8(root_ + folder_), ignored);
  }

  // A Unix path in the driver's own folder, for the script to write to.
  std::string unix_path(const std::string& name) const { return folder_ + "/" + name; }
  // What a file written by the script holds.
  std::string read(const std::string& name) const {
    return read_file(kasanemi::path_from_utf8(root_ + unix_path(name)));
  }
  // Runs a shell script and waits up to a minute for it; true when it exits with 0.
  bool run(const std::string& script) const {
    const std::string file = unix_path("drive.sh");
    const std::string status = unix_path("status.txt");
    const auto status_path = kasanemi::path_from_utf8(root_ + status);
    std::filesystem::remove(status_path);
    // `start /unix` neither waits nor passes the exit status on: the script leaves its status
    // in a file, written under another name first so that it is never read half-written.
    write_file(kasanemi::path_from_utf8(root_ + file),
               "(\n" + script + "\n)\necho $? > '" + status + ".part'\nmv '" + status + ".part' '" + status + "'\n");
    std::system((launch_ + "/bin/sh " + file).c_str());
    for (int i = 0; i < 600 && !std::filesystem::exists(status_path); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return read_file(status_path) == "0\n";
  }

 private:
  DesktopDriver() = default;
  static int& counter() {
    static int value = 0;
    return value;
  }

  std::string root_;
  std::string launch_;
  std::string folder_;
};

}  // namespace kasanemi::testing
