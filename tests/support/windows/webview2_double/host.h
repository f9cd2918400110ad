#pragma once
// What the double needs of the host under Wine: its files (Wine's drive mapping, both ways)
// and its programs, which a Wine program cannot start with pipes and so asks the host runner
// of the Windows tests for (KASANEMI_HOST_RUNNER, a loopback port).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kasanemi::webview2_double {

std::wstring wide(const std::string& utf8);
std::string utf8(const std::wstring& text);

// The host's path of a Windows path, and the Windows path of a host path (Wine's mapping).
std::optional<std::string> host_path_of(const std::wstring& windows_path);
std::optional<std::wstring> windows_path_of(const std::string& host_path);

// A program run on the host through the runner, for as long as this object lives: its
// output is handed to `output` and its end to `ended` (exit status, -1 when unknown), both
// on the reader thread. Destroying it closes the connection, which ends the program.
class HostProgram {
 public:
  using Output = std::function<void(const std::string& chunk)>;
  using Ended = std::function<void(int status)>;

  static bool available();
  HostProgram(const std::vector<std::string>& argv, const std::string& host_error_log, Output output, Ended ended,
              std::string& error);
  ~HostProgram();
  HostProgram(const HostProgram&) = delete;
  HostProgram& operator=(const HostProgram&) = delete;
  bool started() const { return _socket != ~std::uintptr_t{0}; }

 private:
  std::uintptr_t _socket = ~std::uintptr_t{0};
  std::thread _reader;
};

// Runs a host program to its end and gives what it printed (empty on failure).
std::string host_output(const std::vector<std::string>& argv, int timeout_ms);

}  // namespace kasanemi::webview2_double
