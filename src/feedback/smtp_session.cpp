#include "feedback/smtp_session.h"


#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/base64.h"
#include "core/codec.h"
#include "core/text.h"
#include "feedback/curl_call.h"
#include "feedback/mail.h"
#include "core/failure.h"
#include "platform/digests.h"

namespace kasanemi::feedback {
namespace {

constexpr auto kExchangeTime = std::chrono::seconds(30);
// QUIT after a failure waits less: the answer no longer matters.
constexpr auto kQuitTime = std::chrono::seconds(5);
constexpr std::size_t kReplyShown = 200;

struct Reply {
  int code = 0;
  std::vector<std::string> lines;  // text after the code and its separator

  std::string shown() const {
    std::string text = std::to_string(code);
    for (const auto& line : lines) text += " " + line;
    text = decode_utf8_lossy(text);
    return text.size() > kReplyShown ? text.substr(0, kReplyShown) + "…" : text;
  }
};

[[noreturn]] void fail(const std::string& text) { throw Failure(kDeskFailure, text); }

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// The dialogue over the connection libcurl opened; libcurl keeps doing the TLS.
class Dialogue {
 public:
  // The handle is borrowed and must outlive this object. The multi handle is never given a
  // transfer; it exists only so that curl_multi_wait can watch the socket.
  Dialogue(CURL* curl, curl_socket_t socket) : _curl(curl), _socket(socket), _waiter(curl_multi_init()) {}

  // Takes effect with the next send or reply, since each works out its deadline when it starts.
  void limit(std::chrono::seconds time) { _time = time; }

  void send(std::string_view bytes) {
    // One deadline covers the whole call, however many partial sends it takes.
    const auto until = std::chrono::steady_clock::now() + _time;
    while (!bytes.empty()) {
      size_t sent = 0;
      const CURLcode code = curl_easy_send(_curl, bytes.data(), bytes.size(), &sent);
      if (code == CURLE_AGAIN) {
        wait(CURL_WAIT_POLLOUT, until);
        continue;
      }
      if (code != CURLE_OK) fail(curl_failure_message(code, nullptr));
      // libcurl may accept only part of the bytes, so the loop goes on with what is left.
      bytes.remove_prefix(sent);
    }
  }

  void command(const std::string& line) { send(line + "\r\n"); }

  // Gathers one reply, which may span lines: "250-a" and "250 b" give code 250 and the lines a and
  // b. A hyphen after the code means that more follows. Bytes beyond the last line stay in _in for
  // the next call.
  Reply reply() {
    const auto until = std::chrono::steady_clock::now() + _time;
    Reply out;
    while (true) {
      const auto end = _in.find("\r\n");
      if (end == std::string::npos) {
        read_more(until);
        continue;
      }
      const std::string line = _in.substr(0, end);
      _in.erase(0, end + 2);
      // Insisting on a first digit from 1 to 5 also guarantees that stoi below finds a number.
      if (line.size() < 3 || line[0] < '1' || line[0] > '5')
        fail("サーバーの応答を読み取れません（" + decode_utf8_lossy(line.substr(0, kReplyShown)) + "）");
      out.code = std::stoi(line.substr(0, 3));
      out.lines.push_back(line.size() > 4 ? line.substr(4) : "");
      if (line.size() == 3 || line[3] != '-') return out;
    }
  }

  Reply exchange(const std::string& line) {
    command(line);
    return reply();
  }

 private:
  void read_more(std::chrono::steady_clock::time_point until) {
    char buffer[4096];
    while (true) {
      size_t got = 0;
      // Reading is tried before waiting, because the TLS layer may already hold decoded bytes that
      // polling the socket would not reveal.
      const CURLcode code = curl_easy_recv(_curl, buffer, sizeof buffer, &got);
      if (code == CURLE_AGAIN) {
        wait(CURL_WAIT_POLLIN, until);
        continue;
      }
      if (code != CURLE_OK) fail(curl_failure_message(code, nullptr));
      // Success with no bytes is how libcurl reports that the other side closed the connection.
      if (got == 0) fail("サーバーとの接続が途中で切れました");
      _in.append(buffer, got);
      // This is called only while no line end is in the buffer, so the cap of 1 MiB stops a line
      // that never finishes.
      if (_in.size() > 1 << 20) fail("サーバーの応答が長すぎます");
      return;
    }
  }

  // Returns when the socket is ready or the time is up, without saying which: the caller tries
  // again, and if there is still nothing the next wait finds no time left and throws.
  void wait(short events, std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // The text can name 30 seconds because the shorter limit is set only for the QUIT after a
    // failure, whose own error is swallowed.
    if (left.count() <= 0) fail("時間内に応答がありません（TimeoutError: 30 秒待ちました）");
    curl_waitfd fd{_socket, events, 0};
    int ready = 0;
    if (!_waiter || curl_multi_wait(_waiter.get(), &fd, 1, static_cast<int>(left.count()), &ready) != CURLM_OK)
      fail("サーバーとの接続を待てません");
  }

  CURL* _curl;
  curl_socket_t _socket;
  std::unique_ptr<CURLM, MultiDeleter> _waiter;
  std::string _in;
  std::chrono::seconds _time = kExchangeTime;
};

// High half of each byte first, so 0x3f becomes "3f".
std::string hex(const unsigned char* bytes, std::size_t length) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < length; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// The answer is the user name, a space and the HMAC of the challenge in hex, with the password as
// the key, all in base64. If no digest can be made the answer is empty, and try_login then sends
// an empty line.
std::string cram_md5(const std::string& user, const std::string& password, const std::string& challenge) {
  const std::string digest = platform::hmac_md5(password, challenge);
  if (digest.empty()) return {};
  return base64_encode(user + " " + hex(reinterpret_cast<const unsigned char*>(digest.data()), digest.size()));
}

// Mechanisms named in the EHLO answer ("AUTH PLAIN LOGIN", or the older "AUTH=PLAIN").
std::vector<std::string> offered_mechanisms(const Reply& ehlo) {
  std::vector<std::string> out;
  for (const auto& line : ehlo.lines) {
    std::string upper;
    for (char c : line) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    if (upper.rfind("AUTH", 0) != 0 || upper.size() < 5 || (upper[4] != ' ' && upper[4] != '=')) continue;
    std::string word;
    // Runs one step past the end so that the last word is stored too: "AUTH PLAIN LOGIN" gives
    // PLAIN and LOGIN.
    for (std::size_t i = 5; i <= upper.size(); ++i) {
      if (i == upper.size() || upper[i] == ' ') {
        if (!word.empty()) out.push_back(word);
        word.clear();
      } else {
        word += upper[i];
      }
    }
  }
  return out;
}

// One mechanism: true when logged in, false when the server refused it (the reply kept).
bool try_login(Dialogue& dialogue, const std::string& mechanism, const SmtpRequest& request, Reply& last) {
  if (mechanism == "CRAM-MD5") {
    last = dialogue.exchange("AUTH CRAM-MD5");
    if (last.code != 334) return false;
    // A challenge that is not valid base64 is answered as if it were empty.
    const auto challenge = base64_decode(last.lines.empty() ? "" : last.lines.front());
    last = dialogue.exchange(cram_md5(request.user, request.password, challenge.value_or("")));
  } else if (mechanism == "PLAIN") {
    // The text is NUL, user, NUL, password; nothing before the first NUL means no separate
    // authorization identity. The NULs are added as characters because a string literal would end
    // at them.
    last = dialogue.exchange("AUTH PLAIN " + base64_encode(std::string(1, '\0') + request.user + '\0' + request.password));
  } else {
    last = dialogue.exchange("AUTH LOGIN");
    if (last.code != 334) return false;
    last = dialogue.exchange(base64_encode(request.user));
    if (last.code != 334) return false;
    last = dialogue.exchange(base64_encode(request.password));
  }
  // A challenge left unanswered is cancelled, so that the next mechanism can start.
  if (last.code == 334) last = dialogue.exchange("*");
  return last.code == 235;
}

// The size limit the EHLO answer names ("SIZE 10240000"): 0 when there is none or no
// number; no value when the server does not take SIZE at all.
std::optional<std::uint64_t> size_limit(const Reply& ehlo) {
  for (const auto& line : ehlo.lines) {
    if (line.size() < 4 || !starts_with_ascii_nocase(line, "size") || (line.size() > 4 && line[4] != ' ')) continue;
    std::uint64_t limit = 0;
    for (std::size_t i = 5; i < line.size() && line[i] >= '0' && line[i] <= '9' && limit < (1ULL << 50); ++i)
      limit = limit * 10 + static_cast<unsigned>(line[i] - '0');
    return limit;
  }
  return std::nullopt;
}

void login(Dialogue& dialogue, const SmtpRequest& request, const Reply& ehlo) {
  const auto offered = offered_mechanisms(ehlo);
  bool tried = false;
  Reply last;
  for (const char* mechanism : {"CRAM-MD5", "PLAIN", "LOGIN"}) {
    if (std::find(offered.begin(), offered.end(), mechanism) == offered.end()) continue;
    tried = true;
    if (try_login(dialogue, mechanism, request, last)) return;
    // Only a mechanism the server cannot use leads to the next one: refused credentials
    // (535) stay refused whatever the mechanism, and servers make each retry wait.
    if (last.code != 504 && last.code != 534 && last.code != 538) break;
  }
  if (!tried) fail("ログインできませんでした（サーバーが使えるログイン方式を示していません）");
  fail("ログインできませんでした（利用者名かパスワードが違います）（" + last.shown() + "）");
}

// Lines that begin with a dot get a second one, and the message ends with "." alone.
std::string dot_stuffed(const std::string& message) {
  std::string out;
  out.reserve(message.size() + 16);
  // True at the start, so that a dot opening the very first line is doubled as well.
  bool line_start = true;
  for (char c : message) {
    if (line_start && c == '.') out += '.';
    out += c;
    line_start = c == '\n';
  }
  // The closing dot must stand on a line of its own. "a\r\n.b" leaves here as "a\r\n..b\r\n.\r\n",
  // and a message that already ends in CR LF gets no extra blank line.
  if (!out.ends_with("\r\n")) out += "\r\n";
  return out + ".\r\n";
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : "、") + item;
  return out;
}

SmtpDelivery deliver(Dialogue& dialogue, const SmtpRequest& request) {
  // The library's EHLO answer is not at hand: asking again gives the extensions (RFC 5321
  // lets a client repeat EHLO; it starts the session afresh).
  const Reply ehlo = dialogue.exchange("EHLO localhost");
  if (ehlo.code != 250) fail("サーバーが挨拶（EHLO）に応じません（" + ehlo.shown() + "）");
  if (!request.user.empty()) login(dialogue, request, ehlo);
  // The size goes with MAIL FROM where the server takes it (RFC 1870), so that a message too
  // large is refused before it is uploaded, not after.
  const std::string stuffed = dot_stuffed(request.message);
  const std::uint64_t size = request.message.size();
  const auto limit = size_limit(ehlo);
  if (limit && *limit > 0 && size > *limit)
    fail("メールが大きすぎてサーバーが受け付けません（" + std::to_string(size) + " バイト、サーバーの上限は " +
         std::to_string(*limit) + " バイト）。画像を減らすか小さくしてから送ってください。");
  Reply reply = dialogue.exchange("MAIL FROM:<" + request.from + ">" + (limit ? " SIZE=" + std::to_string(size) : ""));
  if (reply.code == 552 || reply.code == 452)
    fail("メールが大きすぎてサーバーが受け付けません（" + std::to_string(size) + " バイト）（" + reply.shown() + "）");
  if (reply.code != 250) fail("サーバーが差出人を受け付けませんでした（" + reply.shown() + "）");
  SmtpDelivery out;
  for (const auto& recipient : request.recipients) {
    reply = dialogue.exchange("RCPT TO:<" + recipient + ">");
    if (reply.code != 250 && reply.code != 251) out.refused.push_back(recipient + "（" + reply.shown() + "）");
  }
  if (out.refused.size() == request.recipients.size())
    fail("サーバーが宛先を受け付けませんでした: " + joined(out.refused));
  reply = dialogue.exchange("DATA");
  if (reply.code != 354) fail("サーバーが本文の送信を受け付けませんでした（" + reply.shown() + "）");
  dialogue.send(stuffed);
  reply = dialogue.reply();
  if (reply.code == 552)
    fail("メールが大きすぎてサーバーが受け付けません（" + std::to_string(size) + " バイト）（" + reply.shown() + "）");
  if (reply.code != 250) fail("サーバーが本文を受け付けませんでした（" + reply.shown() + "）");
  return out;
}

// Keeps the server's last reply line while the library opens the session, so that a
// refusal (a "554" greeting) can be shown in the server's own words.
int keep_server_line(CURL*, curl_infotype type, char* data, size_t size, void* target) {
  if (type == CURLINFO_HEADER_IN) {
    std::string line(data, std::min<size_t>(size, kReplyShown));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) *static_cast<std::string*>(target) = line;
  }
  return 0;
}

// The text for a failed opening: the library's, or the server's refusal in its words.
std::string opening_failure(CURLcode code, const char* error_buffer, const std::string& server_line) {
  const bool refusal = server_line.size() >= 3 && (server_line[0] == '4' || server_line[0] == '5');
  if (code == CURLE_WEIRD_SERVER_REPLY && refusal)
    return "サーバーが接続を受け付けませんでした（" + decode_utf8_lossy(server_line) + "）";
  return curl_failure_message(code, error_buffer);
}

}  // namespace

SmtpDelivery smtp_send(const SmtpRequest& request) {
  char error_buffer[CURL_ERROR_SIZE];
  CurlHandle curl = new_curl_handle(error_buffer);
  if (!curl) fail("通信の準備ができませんでした（CurlError: 初期化できませんでした）");
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(c, CURLOPT_USE_SSL,
                   request.starttls ? static_cast<long>(CURLUSESSL_ALL) : static_cast<long>(CURLUSESSL_NONE));
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, 30L);
  // Mail does not go through the web proxies that the environment may name.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  // The library stops once the greeting, EHLO and STARTTLS are done; the rest is ours.
  curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
  // Only the server's lines are kept, and only while the session opens: no login has
  // been sent by then.
  std::string server_line;
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, keep_server_line);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &server_line);
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
  const CURLcode code = perform_checked(c, request.extra_authority);
  curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
  if (code != CURLE_OK) fail(opening_failure(code, error_buffer, server_line));
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(c, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK || socket == CURL_SOCKET_BAD)
    fail("サーバーとの接続を使えません");
  Dialogue dialogue(c, socket);
  SmtpDelivery delivered;
  try {
    delivered = deliver(dialogue, request);
  } catch (...) {
    // QUIT ends the session whatever happened; its own failure changes nothing.
    try {
      dialogue.limit(kQuitTime);
      dialogue.exchange("QUIT");
    } catch (...) {
      // The delivery's own failure is what the caller hears, not the farewell's.
    }
    throw;
  }
  try {
    dialogue.exchange("QUIT");
  } catch (...) {
    // The server has taken the message; a farewell it does not answer changes nothing.
  }
  return delivered;
}

}  // namespace kasanemi::feedback
