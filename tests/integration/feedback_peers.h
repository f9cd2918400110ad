#pragma once
// Real peers on 127.0.0.1 for the feedback desk's tests: processes started and stopped by
// the test (each also stops by itself when its input closes or its lifetime ends), a test
// certificate authority made with openssl, and a tinyproxy configuration.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../unit/test_files.h"

extern char** environ;

namespace kasanemi::feedback::peers {

namespace fs = std::filesystem;

inline std::string peer_script(const std::string& name) {
  return std::string(KASANEMI_SOURCE_DIR) + "/tests/integration/peers/" + name;
}

using kasanemi::testing::read_file;

// A child process with its standard input held open (closing it asks the peer to stop)
// and the first line of its standard output available.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const fs::path& log) {
    int in_pipe[2];
    int out_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&_pid, args[0], &actions, nullptr, args.data(), environ) != 0) _pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    _stdin = in_pipe[1];
    _stdout = out_pipe[0];
  }
  ~Process() { stop(); }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // The first line the process prints, or empty text after `seconds`.
  std::string first_line(int seconds = 20) {
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{_stdout, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char c = 0;
      if (::read(_stdout, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return {};
  }

  // Closes the input (a peer's signal to stop), then asks with SIGTERM, then insists.
  void stop() {
    if (_stdin >= 0) ::close(_stdin);
    _stdin = -1;
    for (int signal : {0, SIGTERM, SIGKILL}) {
      if (_pid <= 0) break;
      if (signal) ::kill(_pid, signal);
      for (int i = 0; i < 50 && _pid > 0; ++i) {
        if (::waitpid(_pid, nullptr, WNOHANG) == _pid) _pid = -1;
        else std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    if (_stdout >= 0) ::close(_stdout);
    _stdout = -1;
  }

  bool started() const { return _pid > 0; }

 private:
  pid_t _pid = -1;
  int _stdin = -1;
  int _stdout = -1;
};

// A peer script that announces "PORT <n>".
class Peer {
 public:
  Peer(const std::string& script, std::vector<std::string> args, const fs::path& folder) {
    args.insert(args.begin(), {"/usr/bin/python3", peer_script(script), "--out", folder.string()});
    _process = std::make_unique<Process>(args, folder / "peer.stderr");
    const std::string line = _process->first_line();
    if (line.rfind("PORT ", 0) == 0) port = std::stoi(line.substr(5));
  }
  int port = 0;

 private:
  std::unique_ptr<Process> _process;
};

inline bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// A certificate authority and server certificates for 127.0.0.1 and for another name.
struct TestCa {
  explicit TestCa(const fs::path& folder) : dir(folder) {
    fs::create_directories(dir);
    const std::string d = dir.string();
    ok = run("cd '" + d + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
                 "-subj '/CN=kasanemi test CA' >/dev/null 2>&1") &&
         server("local", "subjectAltName=IP:127.0.0.1,DNS:localhost") &&
         server("other", "subjectAltName=DNS:other.example");
  }
  bool server(const std::string& name, const std::string& san) {
    const std::string d = dir.string();
    std::ofstream(dir / (name + ".ext")) << san << "\n";
    return run("cd '" + d + "' && openssl req -newkey rsa:2048 -nodes -keyout " + name + ".key -out " + name +
               ".csr -subj '/CN=" + name + "' >/dev/null 2>&1 && openssl x509 -req -in " + name +
               ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -out " + name + ".pem -days 2 -extfile " + name +
               ".ext >/dev/null 2>&1");
  }
  std::string ca() const { return (dir / "ca.pem").string(); }
  std::string cert(const std::string& name) const { return (dir / (name + ".pem")).string(); }
  std::string key(const std::string& name) const { return (dir / (name + ".key")).string(); }
  fs::path dir;
  bool ok = false;
};

inline int free_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

// tinyproxy in the foreground on a loopback port, allowing only loopback clients.
class Tinyproxy {
 public:
  explicit Tinyproxy(const fs::path& folder) {
    fs::create_directories(folder);
    for (int attempt = 0; attempt < 5 && !port; ++attempt) {
      const int candidate = free_port();
      std::ofstream(folder / "tinyproxy.conf") << "Port " << candidate << "\nListen 127.0.0.1\nTimeout 30\n"
                                               << "Allow 127.0.0.1\nMaxClients 20\nLogLevel Connect\n"
                                               << "LogFile \"" << (folder / "tinyproxy.log").string() << "\"\n";
      _process = std::make_unique<Process>(
          std::vector<std::string>{"tinyproxy", "-d", "-c", (folder / "tinyproxy.conf").string()},
          folder / "tinyproxy.stderr");
      // Ready when the port answers.
      for (int i = 0; i < 50 && !port; ++i) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(candidate));
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) port = candidate;
        ::close(s);
        if (!port) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
  }
  int port = 0;

 private:
  std::unique_ptr<Process> _process;
};

inline std::vector<nlohmann::json> records(const fs::path& folder, const std::string& prefix) {
  std::vector<nlohmann::json> out;
  for (int n = 1; fs::exists(folder / (prefix + std::to_string(n) + ".json")); ++n)
    out.push_back(nlohmann::json::parse(read_file(folder / (prefix + std::to_string(n) + ".json"))));
  return out;
}

inline std::vector<std::string> events(const fs::path& folder) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(folder / "events.log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace kasanemi::feedback::peers
