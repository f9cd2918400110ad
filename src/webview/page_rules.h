#pragma once
// Which document is the page, and where a navigation may go. Both web-view shells ask these
// questions, so the answers live here, free of any engine.
#include <string>
#include <string_view>

namespace kasanemi::webview {

// Whether `url` is the page file itself (`page_url`, a file:// URL). Both are compared as the
// engine canonicalises file URLs: host without case, drive letter in capitals, escapes that
// cannot move the path decoded (hex case aside), dot segments resolved. Query and fragment
// do not matter.
bool is_page_url(std::string_view url, std::string_view page_url);

// Web and mail addresses, which belong to the system's default handler.
bool opens_outside(std::string_view url);

// Documents a page makes itself (srcdoc and blank frames, blobs, data): frames may show them,
// the top window never does.
bool is_made_by_page(std::string_view url);

enum class Navigation {
  allow,         // let the engine load it
  open_outside,  // refuse here, hand the address to the system's handler
  refuse,        // refuse, and nothing else happens
};

// Which document a navigation would replace. An engine that cannot tell at request time says
// `unknown` and asks again with `top` when the top window's response arrives.
enum class Target { top, frame, unknown };

// The decision for one navigation; `followed`: the user clicked a link or sent a form.
// With `unknown`, blobs and data pass (a download, or a frame) and wait for the response
// check; about: documents are refused, since nothing later would stop one at the top.
Navigation decide_navigation(std::string_view url, std::string_view page_url, Target target, bool followed);

}  // namespace kasanemi::webview
