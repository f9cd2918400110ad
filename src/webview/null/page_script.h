#pragma once
// The page of the null shell: a file of JSON lines that a test writes, read one line at a
// time. A line is either a call as the page's bridge script sends it ({"method", "args"}, with
// "href" and "origin" filled in by the shell unless the line gives them) or a directive
// {"do": …} standing for what the page or its user does:
//   {"do":"loaded"}                          the document has finished loading (on_loaded)
//   {"do":"navigate","url":…,"followed":b}   the top window is asked to go to `url`
//   {"do":"wait","event":…,"timeout_ms":n}   waits for the next page event of that name
//   {"do":"download","name":…,"text":…,"folder":…}  the page starts a download of `text`
//                                            named `name`; the proposal lies in `folder`
//   {"do":"close"}                           window.close(); the end of the file closes too
#include <optional>
#include <string>
#include <string_view>

namespace kasanemi::webview::null_shell {

struct ScriptLine {
  enum class Kind { call, loaded, navigate, wait, download, close } kind = Kind::call;
  std::string text;  // a call: the line as the page would send it
  std::string url;   // navigate
  bool followed = true;
  std::string event;  // wait
  int timeout_ms = 10000;
  std::string name;  // download: the page's name for the file, its content, the proposal's folder
  std::string content;
  std::string folder;
};

// No value for a blank line. A line that is neither a call nor a known directive gives
// `error` instead.
struct ScriptRead {
  std::optional<ScriptLine> line;
  std::string error;
};
ScriptRead read_script_line(std::string_view text);

// The call as the page's bridge sends it: the document's address and time origin first, so
// that the line's own "href" or "origin", when it has one, is the one read.
std::string call_from_document(const std::string& call, const std::string& href, double time_origin);

}  // namespace kasanemi::webview::null_shell
