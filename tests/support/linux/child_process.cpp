/*
 * Runs a child with posix_spawnp, its standard input and output joined to this process by two
 * pipes. The constructor keeps one end of each; first_line reads the output, wait polls for the
 * exit, and stop closes the input, signals the child if needed and reaps it. A pid of -1 means
 * there is no child to signal or reap, which lets the destructor call stop after any of them. The
 * two port functions at the end stand apart and use short-lived sockets.
 */
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "../child_process.h"

extern char** environ;

namespace kasanemi::testing {

struct ChildProcess::Handles {
  pid_t pid = -1;
  int input = -1;
  int output = -1;
  int status = -1;
};

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& error_log)
    : _handles(std::make_unique<Handles>()) {
  int in_pipe[2];
  int out_pipe[2];
  // Close-on-exec keeps the child from inheriting our end of its own input, which would hide the
  // end of file from it. The copies made by dup2 below lose the flag and so survive into the
  // program.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return;
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, error_log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  if (posix_spawnp(&_handles->pid, args[0], &actions, nullptr, args.data(), environ) != 0) _handles->pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  _handles->input = in_pipe[1];
  _handles->output = out_pipe[0];
}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::started() const { return _handles->pid > 0; }

std::string ChildProcess::first_line(int seconds) {
  std::string line;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (_handles->output >= 0 && std::chrono::steady_clock::now() < until) {
    pollfd p{_handles->output, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char c = 0;
    // One byte at a time, so text after the newline stays in the pipe for the next call. A last
    // line without a newline counts as no line.
    if (::read(_handles->output, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return {};
}

int ChildProcess::wait(int seconds) {
  // A repeated call gives the status stored by the first.
  if (_handles->pid <= 0) return _handles->status;
  int status = 0;
  for (int i = 0; i < seconds * 50; ++i) {
    if (::waitpid(_handles->pid, &status, WNOHANG) == _handles->pid) {
      _handles->pid = -1;
      _handles->status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return _handles->status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop();
  return -1;
}

void ChildProcess::stop() {
  if (_handles->input >= 0) ::close(_handles->input);
  _handles->input = -1;
  // The 0 sends nothing: it gives the child a second (50 tries of 20 ms) to end by itself on the
  // closed input. SIGTERM and SIGKILL get a second each too.
  for (int signal : {0, SIGTERM, SIGKILL}) {
    if (_handles->pid <= 0) break;
    if (signal) ::kill(_handles->pid, signal);
    for (int i = 0; i < 50 && _handles->pid > 0; ++i) {
      if (::waitpid(_handles->pid, nullptr, WNOHANG) == _handles->pid) _handles->pid = -1;
      else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (_handles->output >= 0) ::close(_handles->output);
  _handles->output = -1;
}

std::string host_path(const std::filesystem::path& path) { return path.string(); }

bool running_under_wine() { return false; }

int free_loopback_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 in the address lets bind choose a free port, which getsockname then reads back.
  socklen_t len = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

bool loopback_port_answers(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool answered = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return answered;
}

}  // namespace kasanemi::testing
