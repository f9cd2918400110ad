/*
 * Turns one line of a test's script into a call or a directive, and completes a call with its
 * document's address and time origin. read_script_line parses only the top level to choose the
 * kind, and a call's text is kept for the later reader. Bad input comes back as an error text in
 * the result, so the caller can record it and go on to the next line.
 */
#include "webview/null/page_script.h"

#include <climits>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "webview/page_message.h"

namespace kasanemi::webview::null_shell {
namespace {

using Json = nlohmann::json;

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Only the line's own keys and plain values: a call's arguments are the page's to send as
// they are (however deep), and are read by the shell's call reader, not here.
Json top_level(std::string_view text) {
  // The callback drops containers below depth 0: {"method":"a","args":[1]} keeps method and loses
  // args. The final false makes bad JSON a discarded value instead of an exception.
  return Json::parse(
      text,
      [](int depth, Json::parse_event_t event, Json&) {
        const bool container = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        return depth == 0 || !container;
      },
      false);
}

// A missing key and a value that is not a string both give empty text, so {"do":5} ends as an
// unknown directive.
std::string text_of(const Json& top, const char* key) {
  return top.contains(key) && top[key].is_string() ? top[key].get<std::string>() : std::string();
}

}  // namespace

ScriptRead read_script_line(std::string_view text) {
  ScriptRead read;
  text = trimmed(text);
  if (text.empty()) return read;
  // Read as the call reader would read it (a lone surrogate is the page's to send), at any depth.
  const auto repaired = repaired_json(text, INT_MAX);
  const Json top = repaired ? top_level(*repaired) : Json(Json::value_t::discarded);
  if (top.is_discarded() || !top.is_object()) {
    read.error = "台本の行を JSON として読めません";
    return read;
  }
  ScriptLine line;
  // "do" is looked for first, so a line holding both keys is a directive.
  if (!top.contains("do")) {
    if (!top.contains("method")) {
      read.error = "台本の行に method も do もありません";
      return read;
    }
    // The trimmed original is kept, not the repaired text or the reduced parse, which has lost
    // nested arguments. The kind stays at its default, call.
    line.text = std::string(text);
    read.line = std::move(line);
    return read;
  }
  const std::string what = text_of(top, "do");
  if (what == "loaded") {
    line.kind = ScriptLine::Kind::loaded;
  } else if (what == "close") {
    line.kind = ScriptLine::Kind::close;
  } else if (what == "navigate") {
    line.kind = ScriptLine::Kind::navigate;
    line.url = text_of(top, "url");
    if (top.contains("followed") && top["followed"].is_boolean()) line.followed = top["followed"].get<bool>();
  } else if (what == "wait") {
    line.kind = ScriptLine::Kind::wait;
    line.event = text_of(top, "event");
    // A missing or non-integer value leaves the default: "500" in quotes still waits 10000 ms.
    if (top.contains("timeout_ms") && top["timeout_ms"].is_number_integer()) line.timeout_ms = top["timeout_ms"].get<int>();
  } else if (what == "download") {
    line.kind = ScriptLine::Kind::download;
    line.name = text_of(top, "name");
    line.content = text_of(top, "text");
    line.folder = text_of(top, "folder");
  } else {
    read.error = "台本の指示が分かりません: " + what;
    return read;
  }
  read.line = std::move(line);
  return read;
}

std::string call_from_document(const std::string& call, const std::string& href, double time_origin) {
  const std::string_view body = trimmed(call);
  if (body.empty() || body.front() != '{') return call;
  char origin[64];
  std::snprintf(origin, sizeof origin, "%.3f", time_origin);
  std::string out = "{\"href\":" + Json(href).dump() + ",\"origin\":" + origin;
  const std::string_view rest = trimmed(body.substr(1));
  // The opening brace was cut off and the closing one is still in rest. With origin 5,
  // {"method":"a"} becomes {"href":"…","origin":5.000,"method":"a"}, while {} gets no comma, which
  // would break the JSON.
  if (!rest.empty() && rest.front() != '}') out += ',';
  out.append(rest);
  return out;
}

}  // namespace kasanemi::webview::null_shell
