/*
 * Connects the double to a browser's DevTools endpoint and brings the answers back to one UI
 * thread. A detached reader blocks in WebSocket::receive and hands each message to post_to_ui,
 * which queues it and wakes a message-only window; DevTools::deliver then runs on the window's
 * thread and matches replies to calls by id or passes events to the listener. Because the calls'
 * bookkeeping has no lock, DevTools::call belongs on that thread as well. adopt_ui_thread has to
 * run there first, and the thread must pump messages.
 */
#include "devtools.h"

#include <ws2tcpip.h>

#include <cstring>
#include <deque>
#include <random>

namespace kasanemi::webview2_double {

namespace {

constexpr UINT kWork = WM_APP + 0x2f1;

// lock covers work only, which other threads fill. timers and next_timer have no lock, so they are
// for the UI thread alone.
struct UiThread {
  HWND window = nullptr;
  std::mutex lock;
  std::deque<std::function<void()>> work;
  std::map<UINT_PTR, std::function<void()>> timers;
  UINT_PTR next_timer = 1;
};

// Allocated once and not destroyed, so a detached reader can still post while the process tears
// down its static objects.
UiThread& ui() {
  static auto* thread = new UiThread();
  return *thread;
}

// Empties the queue on one message: after three quick posts the first kWork may run all three, and
// the other two find nothing. Each item runs with the lock released, so it can post more work
// without deadlock.
void run_posted() {
  UiThread& thread = ui();
  while (true) {
    std::function<void()> next;
    {
      std::lock_guard<std::mutex> hold(thread.lock);
      if (thread.work.empty()) return;
      next = std::move(thread.work.front());
      thread.work.pop_front();
    }
    next();
  }
}

LRESULT CALLBACK ui_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kWork) {
    run_posted();
    return 0;
  }
  if (message == WM_TIMER) {
    // A window timer repeats until killed, so this makes it fire once. The entry leaves the map
    // before its work runs, because that work may call later and change the map.
    KillTimer(window, wparam);
    auto& timers = ui().timers;
    const auto found = timers.find(wparam);
    if (found != timers.end()) {
      auto work = std::move(found->second);
      timers.erase(found);
      work();
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Three bytes become four characters, and a short last group is padded: the single byte 0x4D gives
// indexes 19 and 16, so "TQ==". The 16-byte nonce below gives 24 characters.
std::string base64(const unsigned char* data, size_t size) {
  static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < size; i += 3) {
    const unsigned value = (data[i] << 16) | (i + 1 < size ? data[i + 1] << 8 : 0) | (i + 2 < size ? data[i + 2] : 0);
    out += table[(value >> 18) & 63];
    out += table[(value >> 12) & 63];
    out += i + 1 < size ? table[(value >> 6) & 63] : '=';
    out += i + 2 < size ? table[value & 63] : '=';
  }
  return out;
}

}  // namespace

void adopt_ui_thread() {
  UiThread& thread = ui();
  // The thread that creates the window receives its messages, so the first caller becomes the UI
  // thread and later calls change nothing.
  if (thread.window) return;
  WNDCLASSW type{};
  type.lpfnWndProc = ui_procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = L"KasanemiWebView2DoubleQueue";
  RegisterClassW(&type);
  thread.window =
      CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance, nullptr);
}

// Callable from other threads. The work is queued before the message is posted, so the handler
// finds it there.
void post_to_ui(std::function<void()> work) {
  UiThread& thread = ui();
  {
    std::lock_guard<std::mutex> hold(thread.lock);
    thread.work.push_back(std::move(work));
  }
  PostMessageW(thread.window, kWork, 0, 0);
}

// SetTimer needs the window's own thread, so this is called on the UI thread; the work runs once,
// from WM_TIMER.
void later(unsigned milliseconds, std::function<void()> work) {
  UiThread& thread = ui();
  const UINT_PTR id = thread.next_timer++;
  thread.timers[id] = std::move(work);
  SetTimer(thread.window, id, milliseconds, nullptr);
}

// --- WebSocket -----------------------------------------------------------------------------

WebSocket::~WebSocket() { shut(); }

bool WebSocket::connect(int port, const std::string& path, std::string& error) {
  // A static initialiser starts Winsock once per process, even when several threads connect at the
  // same time.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) {
    error = "Winsock did not start";
    return false;
  }
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s == INVALID_SOCKET || ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error = "no DevTools endpoint on port " + std::to_string(port);
    if (s != INVALID_SOCKET) closesocket(s);
    return false;
  }
  // From here on the socket belongs to the object: the failure returns below leave it open for
  // shut, which the destructor calls.
  _socket = s;
  BOOL on = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  unsigned char nonce[16];
  std::random_device random;
  for (auto& byte : nonce) byte = static_cast<unsigned char>(random());
  const std::string request =
      "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
      "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + base64(nonce, sizeof nonce) +
      "\r\nSec-WebSocket-Version: 13\r\n\r\n";
  if (send(s, request.data(), static_cast<int>(request.size()), 0) != static_cast<int>(request.size())) {
    error = "the DevTools endpoint closed the connection";
    return false;
  }
  std::string head;
  char chunk[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const int got = recv(s, chunk, sizeof chunk, 0);
    if (got <= 0) {
      error = "the DevTools endpoint did not answer the upgrade";
      return false;
    }
    head.append(chunk, static_cast<size_t>(got));
  }
  const size_t end = head.find("\r\n\r\n") + 4;
  // Bytes after the blank line are already WebSocket frames that arrived with the answer.
  // read_exact uses them up first; dropping them would lose the start of the stream.
  _buffered = head.substr(end);
  if (head.compare(0, 12, "HTTP/1.1 101") != 0) {
    error = "the DevTools endpoint refused the upgrade: " + head.substr(0, head.find("\r\n"));
    return false;
  }
  return true;
}

// Fills all of size or returns false when the connection ends or fails. With 5 bytes buffered and
// 2 wanted, it takes 2, keeps 3 and does not touch the socket.
bool WebSocket::read_exact(char* data, size_t size) {
  size_t have = 0;
  if (!_buffered.empty()) {
    have = std::min(size, _buffered.size());
    std::memcpy(data, _buffered.data(), have);
    _buffered.erase(0, have);
  }
  while (have < size) {
    const int got =
        recv(static_cast<SOCKET>(_socket), data + have, static_cast<int>(std::min<size_t>(size - have, 1 << 20)), 0);
    if (got <= 0) return false;
    have += static_cast<size_t>(got);
  }
  return true;
}

bool WebSocket::send_frame(unsigned char opcode, const std::string& payload) {
  std::string frame;
  frame += static_cast<char>(0x80 | opcode);
  const size_t size = payload.size();
  // The length takes one of three forms, high byte first: 100 fits in the second byte, while 300
  // is sent as 126 followed by 0x01 0x2C. The 0x80 in that byte marks the frame as masked.
  if (size < 126) {
    frame += static_cast<char>(0x80 | size);
  } else if (size < 65536) {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(size >> 8);
    frame += static_cast<char>(size & 0xff);
  } else {
    frame += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8)
      frame += static_cast<char>((static_cast<std::uint64_t>(size) >> shift) & 0xff);
  }
  // A client masks every frame; the key need not be secret on loopback.
  static std::minstd_rand random(GetTickCount());
  char mask[4];
  for (char& byte : mask) byte = static_cast<char>(random());
  frame.append(mask, 4);
  const size_t start = frame.size();
  frame += payload;
  for (size_t i = 0; i < size; ++i) frame[start + i] = static_cast<char>(frame[start + i] ^ mask[i % 4]);
  // The reader thread answers pings while another thread sends text, so the lock is held until the
  // whole frame is out; otherwise their bytes could mix. send may accept only part, hence the
  // loop.
  std::lock_guard<std::mutex> hold(_sending);
  size_t sent = 0;
  while (sent < frame.size()) {
    const int put = send(static_cast<SOCKET>(_socket), frame.data() + sent, static_cast<int>(frame.size() - sent), 0);
    if (put <= 0) return false;
    sent += static_cast<size_t>(put);
  }
  return true;
}

bool WebSocket::send_text(const std::string& text) { return _socket != ~std::uintptr_t{0} && send_frame(0x1, text); }

// Joins the frames of one message until the one with the final bit. Pings and pongs may come
// between those frames and leave the collected text alone. False means a close frame or a lost
// connection.
bool WebSocket::receive(std::string& message) {
  message.clear();
  while (true) {
    unsigned char head[2];
    if (!read_exact(reinterpret_cast<char*>(head), 2)) return false;
    const bool last = head[0] & 0x80;
    const unsigned opcode = head[0] & 0x0f;
    std::uint64_t size = head[1] & 0x7f;
    if (size == 126 || size == 127) {
      unsigned char extended[8];
      const int count = size == 126 ? 2 : 8;
      if (!read_exact(reinterpret_cast<char*>(extended), count)) return false;
      size = 0;
      // For 300 the two extra bytes are 0x01 and 0x2C: (1 << 8) | 0x2C.
      for (int i = 0; i < count; ++i) size = (size << 8) | extended[i];
    }
    std::string payload(size, '\0');
    if (size && !read_exact(payload.data(), size)) return false;
    if (opcode == 0x8) return false;  // close
    if (opcode == 0x9) {              // ping
      send_frame(0xA, payload);
      continue;
    }
    if (opcode == 0xA) continue;
    message += payload;
    if (last) return true;
  }
}

// shutdown wakes a reader blocked in recv. The all-ones value marks no socket, so a repeated call
// returns at once.
void WebSocket::shut() {
  if (_socket == ~std::uintptr_t{0}) return;
  shutdown(static_cast<SOCKET>(_socket), SD_BOTH);
  closesocket(static_cast<SOCKET>(_socket));
  _socket = ~std::uintptr_t{0};
}

// --- DevTools ------------------------------------------------------------------------------

std::shared_ptr<DevTools> DevTools::connect(int port, const std::string& path, std::string& error) {
  std::shared_ptr<DevTools> tools(new DevTools());
  if (!tools->_socket->connect(port, path, error)) return nullptr;
  // The reader owns the socket but only a weak reference to DevTools, so it does not keep the
  // object alive; the destructor's shut ends the loop.
  std::thread([socket = tools->_socket, weak = std::weak_ptr<DevTools>(tools)] { read_all(socket, weak); }).detach();
  return tools;
}

DevTools::~DevTools() { _socket->shut(); }

// The reader then sees its receive fail and posts the ending below, so waiting calls get an error
// and _lost runs, provided the object still exists.
void DevTools::close() { _socket->shut(); }

void DevTools::read_all(const std::shared_ptr<WebSocket>& socket, const std::weak_ptr<DevTools>& weak) {
  std::string message;
  while (socket->receive(message)) {
    // The weak reference is resolved on the UI thread, so messages queued for a destroyed DevTools
    // are dropped.
    post_to_ui([weak, text = std::move(message)] {
      if (auto tools = weak.lock()) tools->deliver(text);
    });
    message = {};
  }
  post_to_ui([weak] {
    auto tools = weak.lock();
    if (!tools || tools->_gone) return;
    tools->_gone = true;
    // Calls still waiting will not be answered.
    auto waiting = std::move(tools->_waiting);
    for (auto& [id, reply] : waiting)
      if (reply) reply(Json::object(), "the browser closed the connection");
    if (tools->_lost) tools->_lost();
  });
}

// The reply comes later from the UI queue, not from inside this call, even when sending fails. An
// empty error text means success.
void DevTools::call(const std::string& method, Json params, const std::string& session, Reply reply) {
  if (_gone) {
    if (reply) post_to_ui([reply] { reply(Json::object(), "the browser is gone"); });
    return;
  }
  const std::int64_t id = _next++;
  Json message = {{"id", id}, {"method", method}, {"params", params.is_null() ? Json::object() : std::move(params)}};
  if (!session.empty()) message["sessionId"] = session;
  _waiting[id] = std::move(reply);
  // Invalid UTF-8 in the parameters is replaced, where a plain dump would throw.
  if (!_socket->send_text(message.dump(-1, ' ', false, Json::error_handler_t::replace))) {
    // Taking the entry back keeps the ending in read_all from answering the same call a second
    // time.
    auto waiting = std::move(_waiting[id]);
    _waiting.erase(id);
    if (waiting) post_to_ui([waiting] { waiting(Json::object(), "the browser connection is broken"); });
  }
}

void DevTools::deliver(const std::string& text) {
  Json message = Json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return;
  const std::string session = message.value("sessionId", "");
  if (message.contains("id")) {
    const auto found = _waiting.find(message["id"].get<std::int64_t>());
    if (found == _waiting.end()) return;
    // Moved out and erased first, since the reply may issue another call that changes _waiting.
    Reply reply = std::move(found->second);
    _waiting.erase(found);
    if (!reply) return;
    if (message.contains("error")) {
      reply(Json::object(), message["error"].value("message", "error"));
    } else {
      reply(message.value("result", Json::object()), "");
    }
    return;
  }
  // A message without an id is an event; its session is empty when it concerns the browser itself.
  if (_listener && message.contains("method"))
    _listener(message["method"].get<std::string>(), message.value("params", Json::object()), session);
}

}  // namespace kasanemi::webview2_double
