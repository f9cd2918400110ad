#pragma once
// What a page call carries from the page to the launcher, read with bounds: the page is
// outside the program, so its size, its nesting and its text are checked before anything
// else sees them. Both web-view shells read calls through this.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kasanemi::webview {

struct PageCallLimits {
  // A 200 MiB PDF as Base64 with room for the rest of the call.
  std::size_t max_bytes = 300u * 1024u * 1024u;
  // Levels of arrays and objects inside the arguments.
  int max_depth = 64;
};

struct PageCall {
  std::string method;
  // The arguments, read once here and handed on as they are; keys in the page's order.
  std::vector<nlohmann::ordered_json> args;
  std::string href;       // the calling document's address as it reported it
  // The calling document's performance.timeOrigin (ms since the Unix epoch), read by the bridge
  // script when the document began; the page's own ms in the call count from it.
  std::optional<double> time_origin;
};

// A call, or the record the page gets instead (JSON text with ok false and a message).
struct PageCallRead {
  std::optional<PageCall> call;
  std::string refusal;
};

// Reads {"method": text, "args": array, "href": text, "origin": number}. An origin that is not
// a positive finite number is left out; it never refuses the call. Lone UTF-16 surrogates and
// broken UTF-8 become U+FFFD, so a string the page could make never fails the call.
PageCallRead read_page_call(std::string_view text, const PageCallLimits& limits = {});

// The record for a refused call; `message` begins with a Japanese sentence.
std::string refusal_record(const std::string& message);

// The answer to one page call: the result's JSON text, or (failed) the text the page's promise
// rejects with. Any thread; only the first answer counts.
using PageReply = std::function<void(bool failed, std::string text)>;

// `send` wrapped so that only its first call goes through.
PageReply reply_once(PageReply send);

// Large calls (a PDF, pictures) held in memory from their arrival until their worker is done
// with them: each is held several times over while it is read, so a flood of them is bounded
// by a budget. One large call is always let in; past the budget, later ones are refused.
// Any thread.
class HeldCalls {
 public:
  explicit HeldCalls(std::size_t budget = 256u * 1024u * 1024u, std::size_t large = 1024u * 1024u)
      : _budget(budget), _large(large) {}
  // False when the call must be refused; a call let in is given back with release().
  bool admit(std::size_t bytes);
  void release(std::size_t bytes);

 private:
  const std::size_t _budget;
  const std::size_t _large;
  std::mutex _lock;
  std::size_t _held = 0;
};

// What a refused large call answers.
std::string busy_refusal();

// A transport with no reply channel of its own (WebView2's web messages) numbers each call:
// the page sends "<number> <call>" and gets back the reply record below with that number.
struct NumberedCall {
  std::uint32_t id = 0;
  std::string_view call;  // the call's JSON text, for read_page_call
};

// No value when the text does not begin with a number from 1 to 2^32 - 1 and one blank; such
// a message cannot be answered and is dropped.
std::optional<NumberedCall> split_numbered_call(std::string_view message);

// The JSON the page's bridge script receives for call `id`: {"kasanemi":"reply","id":…,
// "ok":…, then "result" (the call's JSON text, as text) when ok, else "error"}.
std::string numbered_reply(std::uint32_t id, bool ok, const std::string& text);

// JSON text with lone surrogate escapes and invalid UTF-8 replaced by U+FFFD; no value
// when arrays and objects nest deeper than `max_depth`. Never recurses.
std::optional<std::string> repaired_json(std::string_view text, int max_depth);

}  // namespace kasanemi::webview
