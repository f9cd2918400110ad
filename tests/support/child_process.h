#pragma once
// Other processes for tests: peers on loopback (SMTP, HTTP, a proxy) and second processes
// that hold a resource. A child's standard input stays open while the test holds it; closing
// it is the child's signal to stop. Under Wine, host programs (python3, tinyproxy) are started
// by the host-side runner that the Windows test script provides.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kasanemi::testing {

class ChildProcess {
 public:
  // argv[0] is a path or a name looked up on the path; the child's errors go to `error_log`.
  ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& error_log);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const;
  // The first line the child prints, or empty text after `seconds`.
  std::string first_line(int seconds = 20);
  // Waits up to `seconds` for the child to end on its own (killing it after that) and gives
  // its exit status, or -1 when it was killed or cannot be told.
  int wait(int seconds = 60);
  // Closes the input, then asks the child to end, then insists.
  void stop();

  struct Handles;

 private:
  std::unique_ptr<Handles> _handles;
};

// The path as a host program reads it: the same path on Linux, the Unix path under Wine.
std::string host_path(const std::filesystem::path& path);

// Wine stands in for Windows here; some of Windows' checks it does not reproduce.
bool running_under_wine();

// A loopback port nobody listens on just now, and whether something answers on one.
int free_loopback_port();
bool loopback_port_answers(int port);

}  // namespace kasanemi::testing
