#pragma once
// Real peers on 127.0.0.1 for the feedback desk's tests: processes started and stopped by
// the test (each also stops by itself when its input closes or its lifetime ends), a test
// certificate authority made with openssl, and a tinyproxy configuration.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/child_process.h"
#include "../unit/test_files.h"

namespace kasanemi::feedback::peers {

namespace fs = std::filesystem;

inline std::string peer_script(const std::string& name) {
  return std::string(KASANEMI_SOURCE_DIR) + "/tests/integration/peers/" + name;
}

using kasanemi::testing::read_file;

using Process = kasanemi::testing::ChildProcess;

// A peer script that announces "PORT <n>".
class Peer {
 public:
  Peer(const std::string& script, std::vector<std::string> args, const fs::path& folder) {
    args.insert(args.begin(), {"/usr/bin/python3", peer_script(script), "--out", kasanemi::testing::host_path(folder)});
    _process = std::make_unique<Process>(args, folder / "peer.stderr");
    const std::string line = _process->first_line();
    if (line.rfind("PORT ", 0) == 0) port = std::stoi(line.substr(5));
  }
  int port = 0;

 private:
  std::unique_ptr<Process> _process;
};

// A host program run to its end; true when it succeeded.
inline bool run(std::vector<std::string> argv, const fs::path& log) {
  Process program(argv, log);
  return program.started() && program.wait(60) == 0;
}

// Wine's Schannel does not check certificates against a test authority: the TLS tests prove
// the shared code on Linux.
#define KASANEMI_SKIP_WITHOUT_REAL_CERTIFICATE_CHECKS()                                       \
  if (kasanemi::testing::running_under_wine())                                                \
  GTEST_SKIP() << "Wine's Schannel does not check certificates against a test authority"

// A certificate authority and server certificates for 127.0.0.1 and for another name.
struct TestCa {
  explicit TestCa(const fs::path& folder) : dir(folder) {
    fs::create_directories(dir);
    ok = openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", host("ca.key"), "-out", host("ca.pem"),
                  "-days", "2", "-subj", "/CN=kasanemi test CA"}) &&
         server("local", "subjectAltName=IP:127.0.0.1,DNS:localhost") &&
         server("other", "subjectAltName=DNS:other.example");
  }
  bool server(const std::string& name, const std::string& san) {
    std::ofstream(dir / (name + ".ext"), std::ios::binary) << san << "\n";
    return openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", host(name + ".key"), "-out",
                    host(name + ".csr"), "-subj", "/CN=" + name}) &&
           openssl({"x509", "-req", "-in", host(name + ".csr"), "-CA", host("ca.pem"), "-CAkey", host("ca.key"),
                    "-CAcreateserial", "-out", host(name + ".pem"), "-days", "2", "-extfile", host(name + ".ext")});
  }
  bool openssl(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/openssl");
    return run(args, dir / "openssl.log");
  }
  std::string host(const std::string& name) const { return kasanemi::testing::host_path(dir / name); }
  std::string ca() const { return (dir / "ca.pem").string(); }
  std::string cert(const std::string& name) const { return host(name + ".pem"); }
  std::string key(const std::string& name) const { return host(name + ".key"); }
  fs::path dir;
  bool ok = false;
};

// tinyproxy in the foreground on a loopback port, allowing only loopback clients.
class Tinyproxy {
 public:
  explicit Tinyproxy(const fs::path& folder) {
    fs::create_directories(folder);
    for (int attempt = 0; attempt < 5 && !port; ++attempt) {
      const int candidate = kasanemi::testing::free_loopback_port();
      std::ofstream(folder / "tinyproxy.conf", std::ios::binary) << "Port " << candidate << "\nListen 127.0.0.1\nTimeout 30\n"
                                               << "Allow 127.0.0.1\nMaxClients 20\nLogLevel Connect\n"
                                               << "LogFile \"" << kasanemi::testing::host_path(folder / "tinyproxy.log") << "\"\n";
      _process = std::make_unique<Process>(
          std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", kasanemi::testing::host_path(folder / "tinyproxy.conf")},
          folder / "tinyproxy.stderr");
      // Ready when the port answers.
      for (int i = 0; i < 50 && !port; ++i) {
        if (kasanemi::testing::loopback_port_answers(candidate)) port = candidate;
        else std::this_thread::sleep_for(std::chrono::milliseconds(100));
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
