/*
 * Checks the two decisions a shell makes about an address: whether it is the page itself
 * (is_page_url), and what to do with a navigation to it (decide_navigation). Addresses are
 * compared by the file they name, not letter by letter, so different spellings of one file match
 * while a neighbouring file does not. Navigation builds on the same page address and adds which
 * window is the target and whether the user followed a link. The outcome is to allow, refuse or
 * open outside.
 */
#include <gtest/gtest.h>

#include "webview/page_rules.h"

namespace kasanemi::webview {
namespace {

// The folder name カサ is written in escapes here, so the cases can set it against raw UTF-8 and
// lower-case hex digits.
constexpr const char* kPage = "file:///home/u/%E3%82%AB%E3%82%B5/kasa_nemi_v22.html";

// A query or fragment, an upper-case scheme and the host "localhost" leave the address the same
// page. The path must match to its end: a longer name that merely begins with the page's name is
// another file.
TEST(WebviewPageRules, OnlyThePageFileIsThePage) {
  const struct {
    const char* url;
    bool page;
  } cases[] = {
      {kPage, true},
      {"file:///home/u/カサ/kasa_nemi_v22.html", true},
      {"file:///home/u/%e3%82%ab%e3%82%b5/kasa_nemi_v22.html#top", true},
      {"file://localhost/home/u/%E3%82%AB%E3%82%B5/kasa_nemi_v22.html?hold=1", true},
      {"FILE:///home/u/%E3%82%AB%E3%82%B5/kasa_nemi_v22.html", true},
      {"file:///home/u/%E3%82%AB%E3%82%B5/kasa_nemi_v23.html", false},
      {"file:///home/u/%E3%82%AB%E3%82%B5/kasa_nemi_v22.html.evil.html", false},
      {"file://server/home/u/%E3%82%AB%E3%82%B5/kasa_nemi_v22.html", false},
      {"blob:null/6f1c", false},
      {"about:blank", false},
      {"about:srcdoc", false},
      {"data:text/html,<p>x", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_page_url(c.url, kPage), c.page) << c.url;
}

TEST(WebviewPageRules, WindowsPagesOnADriveOrAShare) {
  const struct {
    const char* page;
    const char* url;
    bool same;
  } cases[] = {
      {"file:///C:/Users/u/kasa_nemi_v22.html", "file:///C:/Users/u/kasa_nemi_v22.html#x", true},
      {"file:///c:/Users/u/kasa_nemi_v22.html", "file:///C:/Users/u/kasa_nemi_v22.html", true},
      {"file:///C:/Users/u/kasa_nemi_v22.html", "file:///D:/Users/u/kasa_nemi_v22.html", false},
      {"file://server/share/kasa_nemi_v22.html", "file://server/share/kasa_nemi_v22.html?a=1", true},
      {"file://server/share/kasa_nemi_v22.html", "file://other/share/kasa_nemi_v22.html", false},
      {"file://server/share/kasa_nemi_v22.html", "file:///server/share/kasa_nemi_v22.html", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_page_url(c.url, c.page), c.same) << c.page << " " << c.url;
}

// The page's address as the launcher writes it, against the address the engine reports after
// canonicalising it: hosts in lower case, escapes of unreserved characters decoded, hex digits
// in either case, drive letters in capitals.
TEST(WebviewPageRules, FileUrlsCompareAsTheEngineCanonicalisesThem) {
  // \\NAS01\共有\カサネミ\kasa_nemi_v22.html
  constexpr const char* kShare = "file://NAS01/%E5%85%B1%E6%9C%89/%E3%82%AB%E3%82%B5%E3%83%8D%E3%83%9F/kasa_nemi_v22.html";
  // C:\Users\山田 太郎\デスクトップ\新しいフォルダー (2)\#1 100%\kasa_nemi_v22.html
  constexpr const char* kDesk =
      "file:///C:/Users/%E5%B1%B1%E7%94%B0%20%E5%A4%AA%E9%83%8E/%E3%83%87%E3%82%B9%E3%82%AF%E3%83%88%E3%83%83%E3%83%97/"
      "%E6%96%B0%E3%81%97%E3%81%84%E3%83%95%E3%82%A9%E3%83%AB%E3%83%80%E3%83%BC%20%282%29/%231%20100%25/kasa_nemi_v22.html";
  // An escape and its character match when both mean the same thing in the path, as with %5F and
  // "_". A raw "#" does not match %23, because it starts the fragment and cuts the path short, and
  // %2F does not match the "/" between folders. The "%" in "100%/" begins no valid escape, so it
  // counts as a plain percent sign and equals %25. Dot segments are resolved first: "x/.."
  // vanishes, and ".." at the drive's root stays there, so C:/../../a is C:/a.
  const struct {
    const char* page;
    const char* url;
    bool same;
  } cases[] = {
      {kShare, "file://nas01/%E5%85%B1%E6%9C%89/%E3%82%AB%E3%82%B5%E3%83%8D%E3%83%9F/kasa_nemi_v22.html", true},
      {kShare, "file://Nas01/%e5%85%b1%e6%9c%89/%E3%82%AB%E3%82%B5%E3%83%8D%E3%83%9F/kasa_nemi_v22.html#a", true},
      {kShare, "file://nas01/共有/カサネミ/kasa_nemi_v22.html", true},
      {kShare, "file:////NAS01/%E5%85%B1%E6%9C%89/%E3%82%AB%E3%82%B5%E3%83%8D%E3%83%9F/kasa_nemi_v22.html", true},
      {kShare, "file://nas02/%E5%85%B1%E6%9C%89/%E3%82%AB%E3%82%B5%E3%83%8D%E3%83%9F/kasa_nemi_v22.html", false},
      {kShare, "file:///C:/%E5%85%B1%E6%9C%89/%E3%82%AB%E3%82%B5%E3%83%8D%E3%83%9F/kasa_nemi_v22.html", false},
      // Names with spaces, brackets, "#" and "%": the escapes that keep a name whole stay apart
      // from the characters that end or split it.
      {kDesk,
       "file:///C:/Users/%E5%B1%B1%E7%94%B0%20%E5%A4%AA%E9%83%8E/%E3%83%87%E3%82%B9%E3%82%AF%E3%83%88%E3%83%83%E3%83%97/"
       "%E6%96%B0%E3%81%97%E3%81%84%E3%83%95%E3%82%A9%E3%83%AB%E3%83%80%E3%83%BC%20(2)/%231%20100%25/kasa_nemi_v22.html",
       true},
      {kDesk, "file:///c|/Users/山田 太郎/デスクトップ/新しいフォルダー (2)/%231 100%25/kasa_nemi_v22.html", true},
      {kDesk, "file:///C:/Users/山田 太郎/デスクトップ/新しいフォルダー (2)/%231 100%25/kasa%5Fnemi%5fv22.html", true},
      {kDesk, "file:///C:/Users/山田 太郎/デスクトップ/新しいフォルダー (2)/%231 100%25/./kasa_nemi_v22.html", true},
      {kDesk, "file:///C:/Users/山田 太郎/デスクトップ/x/../新しいフォルダー (2)/%231 100%25/kasa_nemi_v22.html", true},
      {kDesk, "file:///C:/Users/山田 太郎/デスクトップ/新しいフォルダー (2)/#1 100%25/kasa_nemi_v22.html", false},
      {kDesk, "file:///C:/Users/山田 太郎/デスクトップ/新しいフォルダー (2)/%231 100%/kasa_nemi_v22.html", true},
      {kDesk, "file:///C:/Users/山田 太郎/デスクトップ/新しいフォルダー (2)%2F%231 100%25/kasa_nemi_v22.html", false},
      {kDesk, "file:///C:/Users/山田 太郎/デスクトップ/新しいフォルダー (3)/%231 100%25/kasa_nemi_v22.html", false},
      {"file:///C:/a/kasa_nemi_v22.html", "file:///C:/../../a/kasa_nemi_v22.html", true},
      {"file:///C:/a/kasa_nemi_v22.html", "file:///C:/a/b/kasa_nemi_v22.html/..", false},
      {"file:///C:/a/kasa_nemi_v22.html", "file:///C:/", false},
  };
  // The page and the address go on separate lines in a failure message, so two long addresses can
  // be compared by eye.
  for (const auto& c : cases) EXPECT_EQ(is_page_url(c.url, c.page), c.same) << c.page << "\n" << c.url;
}

TEST(WebviewPageRules, NavigationsStayOnThePage) {
  using N = Navigation;
  using T = Target;
  // The page itself is allowed without a followed link, also while the target is unknown;
  // otherwise the first load could not happen.
  const struct {
    const char* url;
    Target target;
    bool followed;
    Navigation expected;
  } cases[] = {
      {kPage, T::top, false, N::allow},
      {kPage, T::unknown, false, N::allow},
      // Documents the page makes: frames only, never the top window.
      {"about:blank", T::top, true, N::refuse},
      {"about:srcdoc", T::top, false, N::refuse},
      {"blob:null/6f1c", T::top, true, N::refuse},
      {"data:text/html,<script>", T::top, true, N::refuse},
      {"about:srcdoc", T::frame, false, N::allow},
      {"blob:null/6f1c", T::frame, false, N::allow},
      {"data:text/html,x", T::frame, false, N::allow},
      // An engine that cannot tell yet: blobs and data wait for their response; about: cannot.
      {"blob:null/6f1c", T::unknown, true, N::allow},
      {"data:text/plain,x", T::unknown, false, N::allow},
      {"about:blank", T::unknown, false, N::refuse},
      {"about:srcdoc", T::unknown, false, N::refuse},
      // Other files are never shown.
      {"file:///etc/passwd", T::top, true, N::refuse},
      {"file:///etc/passwd", T::frame, false, N::refuse},
      // Web and mail go to the system's handler when the user asked for them.
      {"https://example.com/", T::top, true, N::open_outside},
      {"HTTP://example.com/", T::unknown, true, N::open_outside},
      {"mailto:desk@example.com", T::top, true, N::open_outside},
      {"https://example.com/", T::top, false, N::refuse},
      {"https://example.com/", T::frame, false, N::refuse},
      {"javascript:alert(1)", T::top, true, N::refuse},
      {"ftp://example.com/", T::top, true, N::refuse},
  };
  // The target is printed as a number, since the same address appears in several rows and would
  // not identify the failing one alone.
  for (const auto& c : cases)
    EXPECT_EQ(decide_navigation(c.url, kPage, c.target, c.followed), c.expected)
        << c.url << " target " << static_cast<int>(c.target) << " followed " << c.followed;
}

}  // namespace
}  // namespace kasanemi::webview
