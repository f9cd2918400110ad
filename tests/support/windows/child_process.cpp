/*
 * Runs a child in one of two ways: a name ending in .exe becomes a Windows process on two pipes,
 * any other name goes as a JSON request over a loopback socket to the host's runner. The handles
 * record which way was taken, and first_line, wait and stop branch on it. Output from either
 * source gathers in one buffer, from which first_line cuts lines. wait finishes by calling stop,
 * so an exit status can be fetched only once. winsock2.h has to come before windows.h, which
 * otherwise may bring in the older, conflicting winsock.h.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "../child_process.h"
#include "core/paths.h"
#include "platform/windows/command_line.h"

namespace kasanemi::testing {

namespace {

// Sockets fail on Windows before WSAStartup, so each function here that opens one calls this
// first. The static local makes the startup run once per process.
void start_winsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

std::wstring wide(const std::string& utf8) { return path_from_utf8(utf8).wstring(); }

// The case of the ending does not matter: Peer.EXE counts, python3 does not, and neither does a
// bare .exe with nothing before it.
bool is_windows_program(const std::string& name) {
  return name.size() > 4 && _stricmp(name.c_str() + name.size() - 4, ".exe") == 0;
}

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<u_short>(port));
  return a;
}

}  // namespace

// At most one of process and runner is set; with neither, the child did not start or has been
// stopped.
struct ChildProcess::Handles {
  HANDLE process = nullptr;  // a Windows program
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  SOCKET runner = INVALID_SOCKET;  // a host program, through the runner
  // Bytes received but not yet returned as a line. Reads take up to 256 bytes and may bring
  // several lines, so the rest is kept for the next call.
  std::string pending;
  bool closed = false;  // the runner ended the connection
};

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& error_log)
    : _handles(std::make_unique<Handles>()) {
  if (argv.empty()) return;
  if (!is_windows_program(argv[0])) {
    // Wine starts no host program with Windows pipes: the runner on the host does it and
    // relays its output; closing the connection closes the program's input.
    const char* port = std::getenv("KASANEMI_HOST_RUNNER");
    if (!port) return;
    start_winsock();
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = loopback(std::atoi(port));
    if (s == INVALID_SOCKET || ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      if (s != INVALID_SOCKET) ::closesocket(s);
      return;
    }
    // The newline ends the request; dump escapes any newline inside an argument, so no other one
    // can appear.
    const std::string request =
        nlohmann::json{{"argv", argv}, {"error_log", host_path(error_log)}}.dump() + "\n";
    if (::send(s, request.data(), static_cast<int>(request.size()), 0) != static_cast<int>(request.size())) {
      ::closesocket(s);
      return;
    }
    _handles->runner = s;
    return;
  }
  // Both ends of each pipe are created inheritable, and ours are then taken out again. If the
  // child inherited the write end of its own input, closing ours would never give it an end of
  // file.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE child_in = nullptr, child_out = nullptr;
  if (!CreatePipe(&child_in, &_handles->input, &inherit, 0)) return;
  if (!CreatePipe(&_handles->output, &child_out, &inherit, 0)) {
    CloseHandle(child_in);
    return;
  }
  SetHandleInformation(_handles->input, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(_handles->output, HANDLE_FLAG_INHERIT, 0);
  HANDLE errors = CreateFileW(error_log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::vector<std::wstring> arguments;
  for (const auto& arg : argv) arguments.push_back(wide(arg));
  std::wstring command = platform::command_line(arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_in;
  startup.hStdOutput = child_out;
  // Without a log file the child's errors join its output, where first_line may return them.
  startup.hStdError = errors != INVALID_HANDLE_VALUE ? errors : child_out;
  PROCESS_INFORMATION info{};
  const std::wstring program = wide(argv[0]);
  if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                     &startup, &info)) {
    CloseHandle(info.hThread);
    _handles->process = info.hProcess;
  }
  // The child has its own copies by now. While ours of the output's write end stayed open, the
  // pipe would not break at the child's exit and first_line would wait out its full time.
  CloseHandle(child_in);
  CloseHandle(child_out);
  if (errors != INVALID_HANDLE_VALUE) CloseHandle(errors);
}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::started() const { return _handles->process || _handles->runner != INVALID_SOCKET; }

std::string ChildProcess::first_line(int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    // Buffered text comes first, so a line that is already here is returned even after the child
    // has closed its output.
    if (const auto end = _handles->pending.find('\n'); end != std::string::npos) {
      std::string line = _handles->pending.substr(0, end);
      _handles->pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    char buffer[256];
    if (_handles->runner != INVALID_SOCKET) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(_handles->runner, &readable);
      timeval wait{0, 200000};
      // Waits 200 ms at most, so that the deadline is looked at again; Windows ignores the first
      // argument.
      if (::select(0, &readable, nullptr, nullptr, &wait) <= 0) continue;
      const int n = ::recv(_handles->runner, buffer, sizeof buffer, 0);
      if (n <= 0) {
        _handles->closed = true;
        break;
      }
      _handles->pending.append(buffer, static_cast<std::size_t>(n));
    } else if (_handles->output) {
      DWORD available = 0;
      // ReadFile on an empty pipe would block past the deadline, so look first. The peek fails
      // once the pipe is empty and the child's end is closed.
      if (!PeekNamedPipe(_handles->output, nullptr, 0, nullptr, &available, nullptr)) break;
      if (available == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      DWORD n = 0;
      if (!ReadFile(_handles->output, buffer, sizeof buffer, &n, nullptr) || n == 0) break;
      _handles->pending.append(buffer, n);
    } else {
      break;
    }
  }
  return {};
}

int ChildProcess::wait(int seconds) {
  if (_handles->runner != INVALID_SOCKET) {
    // The runner's last line tells how the host program ended.
    static const std::string marker("\0\0exit ", 7);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = -1;
    while (!_handles->closed && std::chrono::steady_clock::now() < until) {
      const std::string line = first_line(1);
      // Tests whether the line starts with the marker, whose seven bytes include the two zeros;
      // after them, a 3 gives status 3. Other output lines are read and dropped on the way.
      if (line.rfind(marker, 0) == 0) {
        status = std::atoi(line.c_str() + marker.size());
        break;
      }
    }
    stop();
    return status;
  }
  if (!_handles->process) {
    stop();
    return -1;
  }
  DWORD code = static_cast<DWORD>(-1);
  const bool ended = WaitForSingleObject(_handles->process, static_cast<DWORD>(seconds) * 1000) == WAIT_OBJECT_0;
  if (ended) GetExitCodeProcess(_handles->process, &code);
  // The exit code has to be read before this, since stop closes the process handle. It also ends a
  // child that ran out of time.
  stop();
  return ended ? static_cast<int>(code) : -1;
}

void ChildProcess::stop() {
  if (_handles->runner != INVALID_SOCKET) {
    ::shutdown(_handles->runner, SD_BOTH);
    ::closesocket(_handles->runner);
    _handles->runner = INVALID_SOCKET;
  }
  if (_handles->input) CloseHandle(_handles->input);
  _handles->input = nullptr;
  if (_handles->process) {
    // With its input closed, the child gets a second to leave by itself. TerminateProcess only
    // starts the ending, hence the second wait.
    if (WaitForSingleObject(_handles->process, 1000) != WAIT_OBJECT_0) {
      TerminateProcess(_handles->process, 1);
      WaitForSingleObject(_handles->process, 5000);
    }
    CloseHandle(_handles->process);
    _handles->process = nullptr;
  }
  if (_handles->output) CloseHandle(_handles->output);
  _handles->output = nullptr;
}

bool running_under_wine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::string host_path(const std::filesystem::path& path) {
  // Wine's own translation; on Windows itself, host programs read Windows paths.
  using UnixName = char*(__cdecl*)(const wchar_t*);
  const auto unix_name = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unix_name) {
    // The name is allocated on the process heap, so it is copied and then freed there. A null
    // result falls through to the plain path.
    if (char* name = unix_name(std::filesystem::absolute(path).c_str())) {
      std::string out(name);
      HeapFree(GetProcessHeap(), 0, name);
      return out;
    }
  }
  return utf8_from_path(path);
}

// Binding to port 0 makes the system pick a free port, and getsockname tells which.
int free_loopback_port() {
  start_winsock();
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a = loopback(0);
  int len = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::closesocket(s);
  return ntohs(a.sin_port);
}

bool loopback_port_answers(int port) {
  start_winsock();
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a = loopback(port);
  const bool answered = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::closesocket(s);
  return answered;
}

}  // namespace kasanemi::testing
