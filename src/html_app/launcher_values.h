#pragma once
// Process-wide launcher values. Written during start-up and read-only afterwards, except
// the last save folder (the save dialog), `suppressed` (main, once) and the page's time origin (page calls).
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

namespace kasanemi {

// Set by the unpacking parent of a single-file package: the child's bundle folder.
inline constexpr const char* kBundleHandOver = "KASANEMI_BUNDLE";

struct LauncherValues {
  std::string APP_TITLE = "カサネミ";
  std::string APP_VERSION = "1.21";
  std::string APP_BUILD = "1.0.0.001_20260906_143900";
  std::string HTML_NAME = "kasa_nemi_v22.html";
  bool HTML_NAME_FIXED = false;

  bool ASK_SAVE_LOCATION = true;
  std::string DOWNLOAD_DIR;
  bool LOG_ENABLED = true;
  std::string LOG_DIR;
  bool KEEP_PROFILE = true;
  std::string PROFILE_DIR;
  // Set just before the window runs when the kept profile's folder could not be made.
  std::string PROFILE_FALLBACK;

  std::string HERE;
  std::string BUNDLE;
  std::string BASE_NAME;
  std::string EXE_NAME;
  std::string EXE_PATH;  // absolute path of the running executable
  bool PACKAGED = false;
  std::string CONFIG_PATH;
  std::string CONFIG_STATE = "見つかりません（既定値で動作）";
  std::string PACKAGING;

  std::string LOG_PATH;
  std::string CSV_PATH;
  std::string COMPARE_PATH;
  std::string WEBVIEW2_DATA;
  std::string HTML_PATH;

  double WINDOW_MARGIN_CM = 1.0;
  int WANT_W = 1280;
  int WANT_H = 820;

  std::atomic<bool> suppressed{false};

  // The page's own time origin (ms since the Unix epoch), as the latest page call carried it.
  void set_time_origin(double ms) { _time_origin.store(ms); }
  std::optional<double> time_origin() const {
    double v = _time_origin.load();
    return v != 0 ? std::optional<double>(v) : std::nullopt;
  }

  std::string last_save_dir() const {
    std::lock_guard lock(_save_dir_lock);
    return _last_save_dir;
  }
  void set_last_save_dir(std::string dir) {
    std::lock_guard lock(_save_dir_lock);
    _last_save_dir = std::move(dir);
  }

  // LOG_PATH, CSV_PATH and COMPARE_PATH from LOG_DIR, or the exe folder when it is empty.
  void compute_measurement_paths();

 private:
  std::atomic<double> _time_origin{0};
  mutable std::mutex _save_dir_lock;
  std::string _last_save_dir;
};

}  // namespace kasanemi
