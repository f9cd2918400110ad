/*
 * Turns the text a page sends into a PageCall, or into a refusal record ready to send back, and
 * writes the JSON of answers. read_page_call checks the size, has repaired_json mend the text and
 * measure its nesting in one pass, and parses only what comes through. HeldCalls keeps a byte
 * count shared between threads, so a call let in must be released once, with the same size.
 */
#include "webview/page_message.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <cmath>

#include <nlohmann/json.hpp>

namespace kasanemi::webview {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape starting at `at`, or -1.
long escape_unit(std::string_view text, std::size_t at) {
  // The length test comes first, so an offset past the end, as when a high surrogate ends the
  // text, gives -1 and reads nothing.
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int v = hex_value(text[i]);
    if (v < 0) return -1;
    unit = unit * 16 + v;
  }
  return unit;
}

// Length of the well-formed UTF-8 sequence at `at`, or 0.
std::size_t utf8_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  else return 0;
  // After E0 or F0 a lower second byte would spell a character in more bytes than it needs; after
  // F4 a higher one would pass U+10FFFF.
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;  // no encoded surrogates
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = at + 2; i < at + length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

}  // namespace

std::optional<std::string> repaired_json(std::string_view text, int max_depth) {
  std::string out;
  out.reserve(text.size());
  int depth = 0;
  bool in_string = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (!in_string) {
      if (c == '"') in_string = true;
      if (c == '[' || c == '{') {
        if (++depth > max_depth) return std::nullopt;
      } else if (c == ']' || c == '}') {
        --depth;
      }
    } else if (c == '"') {
      in_string = false;
    } else if (c == '\\') {
      const long unit = escape_unit(text, i);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        // D83D followed by DE00 is a pair, and its 12 characters are copied unchanged. A high half
        // without its partner loses only its own six, so the escape after it is still read on the
        // next turn.
        const long next = escape_unit(text, i + 6);
        if (next >= 0xDC00 && next <= 0xDFFF) {
          out.append(text.substr(i, 12));
          i += 12;
        } else {
          out += "\\ufffd";
          i += 6;
        }
        continue;
      }
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        out += "\\ufffd";
        i += 6;
        continue;
      }
      // Any other escape: copy it whole, so an escaped quote does not end the string.
      const std::size_t length = unit >= 0 ? 6 : 2;
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    const std::size_t length = utf8_length(text, i);
    if (length == 0) {
      // One byte is skipped at a time, so a three-byte character cut off after two becomes two
      // replacements, and the output can outgrow the input.
      out += kReplacement;
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

std::string refusal_record(const std::string& message) {
  return Json{{"ok", false}, {"message", message}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

PageReply reply_once(PageReply send) {
  // Copies of the returned function share this flag, and exchange lets just one of several racing
  // callers see false; later answers are dropped.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return [answered, send = std::move(send)](bool failed, std::string text) {
    if (!answered->exchange(true)) send(failed, std::move(text));
  };
}

bool HeldCalls::admit(std::size_t bytes) {
  if (bytes < _large) return true;
  std::lock_guard guard(_lock);
  // With nothing held, even a call above the budget gets in. With the default 256 MiB and 200
  // held, 56 more fit and 57 are refused.
  if (_held > 0 && _held + bytes > _budget) return false;
  _held += bytes;
  return true;
}

void HeldCalls::release(std::size_t bytes) {
  // Same threshold as in admit(), so bytes that were never counted are not subtracted.
  if (bytes < _large) return;
  std::lock_guard guard(_lock);
  _held -= std::min(_held, bytes);
}

std::string busy_refusal() {
  return refusal_record(
      "ほかの大きなデータを受け取っている最中のため、受け付けられませんでした。少し待ってから、もう一度お試しください。");
}

PageCallRead read_page_call(std::string_view text, const PageCallLimits& limits) {
  PageCallRead read;
  if (text.size() > limits.max_bytes) {
    read.refusal = refusal_record("呼び出しの内容が大きすぎます（" + std::to_string(text.size()) + " バイト、上限 " +
                                  std::to_string(limits.max_bytes) + " バイト）");
    return read;
  }
  // The call itself and its argument list are two levels above the arguments.
  auto repaired = repaired_json(text, limits.max_depth + 2);
  if (!repaired) {
    read.refusal = refusal_record("入れ子が深すぎます（上限 " + std::to_string(limits.max_depth) + " 段）");
    return read;
  }
  Json request = Json::parse(*repaired, nullptr, false);
  repaired->clear();
  if (request.is_discarded() || !request.is_object() || !request.contains("method") ||
      !request["method"].is_string() || (request.contains("args") && !request["args"].is_array())) {
    read.refusal = refusal_record("呼び出しを読めませんでした（形式が違います）");
    return read;
  }
  PageCall call;
  call.method = request["method"].get<std::string>();
  if (request.contains("args"))
    for (auto& arg : request["args"]) call.args.push_back(std::move(arg));
  // A missing or non-text href stays empty and is not refused here; receive() then turns the call
  // away, since an empty address is not the page file.
  if (request.contains("href") && request["href"].is_string()) call.href = request["href"].get<std::string>();
  if (request.contains("origin") && request["origin"].is_number()) {
    const double origin = request["origin"].get<double>();
    if (std::isfinite(origin) && origin > 0) call.time_origin = origin;
  }
  read.call = std::move(call);
  return read;
}

std::optional<NumberedCall> split_numbered_call(std::string_view message) {
  std::uint64_t id = 0;
  std::size_t i = 0;
  // Eleven digits fit in 64 bits, so id cannot wrap before the range test: 4294967296 is read
  // whole and refused, and a twelfth digit fails the test for a blank.
  for (; i < message.size() && i < 11 && message[i] >= '0' && message[i] <= '9'; ++i)
    id = id * 10 + static_cast<std::uint64_t>(message[i] - '0');
  // A leading zero would let two spellings name one call.
  if (i == 0 || i >= message.size() || message[i] != ' ' || message[0] == '0' || id > 0xFFFFFFFFu) return std::nullopt;
  // The call is a view into `message`, which must outlive it.
  return NumberedCall{static_cast<std::uint32_t>(id), message.substr(i + 1)};
}

std::string numbered_reply(std::uint32_t id, bool ok, const std::string& text) {
  // The result goes in as a string, so {"a":1} is sent with its quotes escaped, not as a nested
  // object.
  Json reply{{"kasanemi", "reply"}, {"id", id}, {"ok", ok}, {ok ? "result" : "error", text}};
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kasanemi::webview
