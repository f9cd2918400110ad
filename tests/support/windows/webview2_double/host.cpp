/*
 * Connects a Wine program to the host it runs on: it converts text and paths, and runs host
 * programs through a runner on a loopback TCP port. A HostProgram sends its request in the
 * constructor and then leaves the socket to a reader thread, which passes output on until the end
 * mark or a broken connection and then reports the status once. host_output turns those callbacks
 * into one blocking call with a time limit. Callbacks arrive on the reader's thread, so state
 * shared with the caller needs a lock.
 */
#include "host.h"

// Winsock's header goes first: windows.h would bring the old one.
#include <winsock2.h>
// (then the rest of Windows)
#include <windows.h>
#include <ws2tcpip.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>

namespace kasanemi::webview2_double {

std::wstring wide(const std::string& text) {
  // The API treats a length of zero as an error, so empty text returns before the call. The
  // explicit length also keeps a terminator out of the measured size.
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

// Wine's own exports from kernel32 for its drive mapping; absent on Windows.
std::optional<std::string> host_path_of(const std::wstring& windows_path) {
  using ToUnix = char*(CDECL*)(LPCWSTR);
  // Looked up once and kept; where the export is missing the pointer is null and each call answers
  // nullopt. The returned path comes from the process heap, hence the HeapFree after copying.
  static const auto to_unix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!to_unix) return std::nullopt;
  char* path = to_unix(windows_path.c_str());
  if (!path) return std::nullopt;
  std::string out = path;
  HeapFree(GetProcessHeap(), 0, path);
  return out;
}

std::optional<std::wstring> windows_path_of(const std::string& host_path) {
  using ToDos = WCHAR*(CDECL*)(LPCSTR);
  static const auto to_dos = reinterpret_cast<ToDos>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  if (!to_dos) return std::nullopt;
  WCHAR* path = to_dos(host_path.c_str());
  if (!path) return std::nullopt;
  std::wstring out = path;
  HeapFree(GetProcessHeap(), 0, path);
  // Drops the long-path prefix, so \\?\Z:\tmp becomes Z:\tmp.
  if (out.rfind(L"\\\\?\\", 0) == 0) out.erase(0, 4);
  return out;
}

namespace {

int runner_port() {
  const char* port = std::getenv("KASANEMI_HOST_RUNNER");
  return port ? std::atoi(port) : 0;
}

}  // namespace

bool HostProgram::available() { return runner_port() > 0; }

HostProgram::HostProgram(const std::vector<std::string>& argv, const std::string& host_error_log, Output output,
                         Ended ended, std::string& error) {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  const int port = runner_port();
  if (!started || port <= 0) {
    error = "no host runner (KASANEMI_HOST_RUNNER) to start " + (argv.empty() ? std::string() : argv[0]);
    return;
  }
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s == INVALID_SOCKET || connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error = "the host runner does not answer on port " + std::to_string(port);
    if (s != INVALID_SOCKET) closesocket(s);
    return;
  }
  // dump() without indentation escapes line breaks inside strings, so the newline added here is
  // the only one and marks the end of the request.
  const std::string request = nlohmann::json({{"argv", argv}, {"error_log", host_error_log}}).dump() + "\n";
  if (send(s, request.data(), static_cast<int>(request.size()), 0) != static_cast<int>(request.size())) {
    error = "the host runner closed the connection";
    closesocket(s);
    return;
  }
  _socket = s;
  _reader = std::thread([s, output = std::move(output), ended = std::move(ended)] {
    // The runner ends the program's output with NUL NUL "exit <status>".
    std::string tail;
    char chunk[4096];
    int status = -1;
    while (true) {
      const int got = recv(s, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      tail.append(chunk, static_cast<size_t>(got));
      const size_t mark = tail.find(std::string("\0\0exit ", 7));
      if (mark != std::string::npos) {
        if (mark && output) output(tail.substr(0, mark));
        status = std::atoi(tail.c_str() + mark + 7);
        break;
      }
      // Keep a few bytes back: the mark may be split between reads.
      if (tail.size() > 8) {
        // A first read of 4096 bytes without the mark hands on 4088 and keeps 8, one more than the
        // seven bytes of the mark, so a mark begun at the end of one read is found after the next.
        if (output) output(tail.substr(0, tail.size() - 8));
        tail.erase(0, tail.size() - 8);
      }
    }
    if (ended) ended(status);
  });
}

HostProgram::~HostProgram() {
  if (_socket != ~std::uintptr_t{0}) {
    // Shutdown comes first because it wakes the reader from recv; join would otherwise wait for
    // the program to end by itself. The destructor must not run on the reader thread, which cannot
    // join itself.
    shutdown(static_cast<SOCKET>(_socket), SD_BOTH);
    closesocket(static_cast<SOCKET>(_socket));
  }
  if (_reader.joinable()) _reader.join();
}

std::string host_output(const std::vector<std::string>& argv, int timeout_ms) {
  struct Shared {
    std::mutex lock;
    std::condition_variable changed;
    std::string text;
    bool done = false;
  };
  auto shared = std::make_shared<Shared>();
  std::string error;
  HostProgram program(
      argv, "/dev/null",
      [shared](const std::string& chunk) {
        std::lock_guard<std::mutex> hold(shared->lock);
        shared->text += chunk;
      },
      [shared](int) {
        std::lock_guard<std::mutex> hold(shared->lock);
        shared->done = true;
        shared->changed.notify_all();
      },
      error);
  if (!program.started()) return {};
  // Declared after program and so destroyed before it: the lock is free again when the program's
  // destructor joins the reader, whose callbacks take the same lock.
  std::unique_lock<std::mutex> hold(shared->lock);
  shared->changed.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] { return shared->done; });
  // On a timeout the partial output is dropped and the result is empty. The exit status is not
  // looked at, so a program that fails still has its output returned.
  return shared->done ? shared->text : std::string();
}

}  // namespace kasanemi::webview2_double
