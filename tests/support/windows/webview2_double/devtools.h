#pragma once
// The double's line to Chromium: the DevTools protocol as JSON over one WebSocket to the
// browser target, with a flat session per page. A reader thread takes the messages in and
// hands them to the thread that runs the browser objects (the thread of the first
// environment, WebView2's UI thread), where replies and events are dispatched.
// Winsock's header goes first: windows.h would bring the old one.
#include <winsock2.h>
// (then the rest of Windows)
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace kasanemi::webview2_double {

using Json = nlohmann::json;

// Work for the UI thread from any thread; `later` runs there after a delay (UI thread only).
void post_to_ui(std::function<void()> work);
void later(unsigned milliseconds, std::function<void()> work);
// Makes the calling thread the UI thread, once.
void adopt_ui_thread();

// A WebSocket client for one loopback connection (RFC 6455, text frames, client masking).
class WebSocket {
 public:
  WebSocket() = default;
  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  bool connect(int port, const std::string& path, std::string& error);
  bool send_text(const std::string& text);
  // The next whole text message; false once the connection is gone.
  bool receive(std::string& message);
  void shut();

 private:
  bool read_exact(char* data, size_t size);
  bool send_frame(unsigned char opcode, const std::string& payload);

  std::uintptr_t _socket = ~std::uintptr_t{0};
  std::mutex _sending;
  std::string _buffered;  // bytes read past the handshake
};

class DevTools : public std::enable_shared_from_this<DevTools> {
 public:
  // result, or an error message (empty when the call succeeded)
  using Reply = std::function<void(const Json& result, const std::string& error)>;
  using Listener = std::function<void(const std::string& method, const Json& params, const std::string& session)>;

  static std::shared_ptr<DevTools> connect(int port, const std::string& path, std::string& error);
  ~DevTools();

  // UI thread. A reply never comes before the call has returned.
  void call(const std::string& method, Json params, const std::string& session = {}, Reply reply = {});
  void listen(Listener listener) { _listener = std::move(listener); }
  void on_lost(std::function<void()> lost) { _lost = std::move(lost); }
  bool lost() const { return _gone; }
  void close();

 private:
  DevTools() = default;
  // On the reader thread, which holds the socket and may outlive the connection's owner.
  static void read_all(const std::shared_ptr<WebSocket>& socket, const std::weak_ptr<DevTools>& weak);
  void deliver(const std::string& text);

  std::shared_ptr<WebSocket> _socket = std::make_shared<WebSocket>();
  std::int64_t _next = 1;
  std::map<std::int64_t, Reply> _waiting;
  Listener _listener;
  std::function<void()> _lost;
  bool _gone = false;
};

}  // namespace kasanemi::webview2_double
