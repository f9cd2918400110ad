// The Teams leg against a real HTTP server on 127.0.0.1: the exact JSON bytes and headers,
// the three shapes, answers other than 2xx, a peer that answers as the Incoming Webhook
// connector does, TLS checked against a test authority, and tinyproxy as the proxy from the
// setting or from the environment.
#include <gtest/gtest.h>

#include "../unit/feedback_support.h"
#include "core/base64.h"
#include "core/codec.h"
#include "feedback/loopback_routes.h"
#include "feedback/desk.h"
#include "feedback_peers.h"

namespace kasanemi::feedback {
namespace {

using testing::identity_setup;
using testing::ScopedEnv;
using testing::TempFolder;
using testing::write_file;

namespace fs = std::filesystem;

std::string header(const nlohmann::json& request, const std::string& name) {
  for (const auto& pair : request["headers"])
    if (pair[0].get<std::string>() == name) return pair[1];
  return "<none>";
}

class FeedbackTeamsPost : public ::testing::Test {
 protected:
  // The desk is set up before any feedback.ini exists. The tests rewrite that file between sends
  // on the same desk, so they depend on a send using the settings as they stand at that moment.
  void SetUp() override {
    FeedbackSetup where = identity_setup("カサネミ", "1.21", "画面 v22");
    where.here = dir / "exe";
    desk.setup(where);
  }
  // Replaces the whole file, so nothing from an earlier case carries over. The text lands inside
  // [settings] and has to be complete "key = value" lines. Mail is turned off, which leaves the
  // Teams leg to decide the result's ok.
  void settings(const std::string& text) {
    write_file(dir / "exe/feedback.ini",
               "[settings]\nsend_mail = no\nsave_dir = " + (dir / "save") + "\n" + text);
  }
  // Creates the folder before its path is handed to a peer, which records its requests there.
  fs::path folder(const std::string& name) {
    fs::create_directories(dir.path() / name);
    return dir.path() / name;
  }
  // The sample body holds markup, an ampersand, a character outside the basic plane, an inner line
  // break and two trailing ones, so escaping, UTF-8 and trimming all show in the posted text. The
  // two images make the picture note appear.
  Json send() {
    return desk.send({{"kind", "要望"}, {"title", "比較を速く"}, {"body", "<b>太字</b> & 😀\n二行目\n\n"},
                      {"images", {{{"name", "a.png"}, {"data", "QUJD"}}, {{"name", "b.png"}, {"data", "QUJD"}}}}});
  }

  TempFolder dir;
  // Only what a test sets itself decides about proxies.
  ScopedEnv e1{"http_proxy", std::nullopt}, e2{"HTTP_PROXY", std::nullopt}, e3{"https_proxy", std::nullopt},
      e4{"HTTPS_PROXY", std::nullopt}, e5{"all_proxy", std::nullopt}, e6{"ALL_PROXY", std::nullopt},
      e7{"no_proxy", std::nullopt}, e8{"NO_PROXY", std::nullopt};
  // Declared last, so it is destroyed first, while the temporary folder and the cleared
  // environment are still in place.
  Desk desk;
};

TEST_F(FeedbackTeamsPost, PostsTheExactJsonOfEachShape) {
  const fs::path out = folder("http");
  peers::Peer http("http_peer.py", {}, out);
  // A port that is not positive means the peer is not usable, and the test stops before building
  // an address from it.
  ASSERT_GT(http.port, 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(http.port) + "/hook";
  // Pairs the teams_format value with the shape named in the success message. For this loopback
  // address the automatic choice is adaptive; a connector host gets card in a later test.
  const std::pair<std::string, std::string> cases[] = {{"カード", "card"}, {"自動", "adaptive"}, {"text", "text"}};
  std::size_t n = 0;
  for (const auto& [format, shape] : cases) {
    settings("teams_url = " + url + "\nteams_format = " + format + "\n");
    const Json result = send();
    ASSERT_EQ(result["ok"], true) << result.dump(2);
    EXPECT_EQ(result["teams"]["message"], "Teams へ投稿しました（" + shape + "）");
    EXPECT_EQ(result["images"], 2);
    const auto requests = peers::records(out, "request_");
    // One peer serves the three cases and its records pile up, so the expected total grows by one
    // per case. This also catches a report posted twice, and makes back() the request of the
    // current case.
    ASSERT_EQ(requests.size(), ++n);
    const auto& request = requests.back();
    // The peer stores the body as base64, which keeps the exact bytes through its own JSON record.
    const std::string body = *base64_decode(request["body"].get<std::string>());
    EXPECT_EQ(request["method"], "POST");
    EXPECT_EQ(request["path"], "/hook");
    EXPECT_EQ(header(request, "Content-Type"), "application/json");
    EXPECT_EQ(header(request, "User-Agent"), "feedback/1.2");
    // The length counts bytes, not characters; with Japanese text in the body the two differ.
    EXPECT_EQ(header(request, "Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(header(request, "Expect"), "<none>");
    // Compares the raw bytes, so key order and the spacing after separators count too; comparing
    // parsed values would miss both.
    EXPECT_EQ(request["python_dump_utf8"], body) << "the bytes are what json.dumps(ensure_ascii=False) writes";
    EXPECT_NE(body.find("😀"), std::string::npos);
    EXPECT_EQ(body.find("\\u"), std::string::npos) << "Japanese goes as UTF-8, not as escapes";

    // The ordered variant keeps keys in the order they were sent, so the fact comparisons below
    // also fail when name and value change places.
    const auto sent = nlohmann::ordered_json::parse(body);
    const std::string subject = "[要望] カサネミ v1.21（画面 v22） 比較を速く";
    // No mail went with this report: the pictures are not said to be in one.
    const std::string note = "\n\n（画像 2 枚はメールで届いていません。送った人の控えにあります）";
    if (shape == "text") {
      // The plain shape leaves markup as it is. The body's two trailing newlines are dropped
      // first, so the blank line before the note comes from the note itself.
      EXPECT_EQ(sent["text"], subject + "\n\n<b>太字</b> & 😀\n二行目" + note);
    } else if (shape == "card") {
      EXPECT_EQ(sent["title"], subject);
      const auto& facts = sent["sections"][0]["facts"];
      EXPECT_EQ(facts[0], (nlohmann::ordered_json{{"name", "種別"}, {"value", "要望"}}));
      EXPECT_EQ(facts[1], (nlohmann::ordered_json{{"name", "アプリ"}, {"value", "カサネミ v1.21（画面 v22）"}}));
      // The report names no target function, and the fact is still present with the placeholder
      // for an empty entry.
      EXPECT_EQ(facts[2], (nlohmann::ordered_json{{"name", "対象機能"}, {"value", "（未記入）"}}));
      // The time differs on each run, so just the label of the last fact is checked.
      EXPECT_EQ(facts.back()["name"], "日時");
      // The card text is HTML: <, > and & are escaped first, then each newline becomes <br>. In
      // the other order the breaks themselves would be escaped. The note's two leading newlines
      // give <br><br>.
      EXPECT_EQ(sent["sections"][0]["text"],
                "&lt;b&gt;太字&lt;/b&gt; &amp; 😀<br>二行目<br><br>（画像 2 枚はメールで届いていません。送った人の控えにあります）");
    } else {
      const auto& card = sent["attachments"][0]["content"];
      EXPECT_EQ(card["body"][0]["text"], subject);
      EXPECT_EQ(card["body"][1]["facts"][0], (nlohmann::ordered_json{{"title", "種別"}, {"value", "要望"}}));
      // The adaptive card leaves markup unescaped and doubles each newline: the one between the
      // two lines becomes two, and the note's two become four.
      EXPECT_EQ(card["body"][2]["text"],
                "<b>太字</b> & 😀\n\n二行目\n\n\n\n（画像 2 枚はメールで届いていません。送った人の控えにあります）");
    }
  }
}

TEST_F(FeedbackTeamsPost, AnswersOutsideTwoHundredAndUnreachableAddresses) {
  const fs::path out = folder("http");
  peers::Peer http("http_peer.py", {}, out);
  ASSERT_GT(http.port, 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(http.port);
  std::string long_answer;
  while (long_answer.size() < 400) long_answer += "エラーです";
  // The phrase is 5 characters of 3 bytes, 15 bytes in all, so 27 repeats give 405 bytes. Cutting
  // at 400 keeps 133 whole characters and the first byte of the next, which lossy decoding turns
  // into U+FFFD.
  const std::string cut = decode_utf8_lossy(long_answer.substr(0, 400));
  ASSERT_TRUE(cut.ends_with("\xef\xbf\xbd"));  // 400 bytes end inside a character
  // Address and expected message. The 500 case quotes no more than the first 400 bytes of the
  // answer, and 429 without a Retry-After asks for a wait without naming a time.
  const std::pair<std::string, std::string> cases[] = {
      {base + "/status/500/1000", "Teams へ送れません（HTTP 500）" + cut},
      {base + "/status/400", "Teams へ送れません（HTTP 400）"},
      {base + "/status/204", "Teams へ投稿しました（adaptive）"},
      {base + "/status/429", "Teams へ送れません（HTTP 429）Teams が混み合っています。しばらく待ってから送り直してください。"},
      {"http://127.0.0.1:" + std::to_string(kasanemi::testing::free_loopback_port()) + "/x", "Teams へ送れません: サーバーに接続できません（ConnectionError: "},
      {"ftp://127.0.0.1/x", "Teams へ送れません: アドレスの形が使えません（ValueError: "},
  };
  for (const auto& [url, message] : cases) {
    settings("teams_url = " + url + "\n");
    const Json result = send();
    const std::string got = result["teams"]["message"];
    // Messages ending in ": " are followed by error detail that depends on the system, so they are
    // compared as prefixes; the others must match completely.
    if (message.ends_with(": ") || message.ends_with("Error: "))
      EXPECT_EQ(got.rfind(message, 0), 0u) << got;
    else
      EXPECT_EQ(got, message);
    // The expected ok is read from the expected wording: just the 204 case says the report was
    // posted.
    EXPECT_EQ(result["ok"], message.find("投稿しました") != std::string::npos) << got;
  }
}

// A 429 says when to try again, from Retry-After in seconds or as an HTTP date.
TEST_F(FeedbackTeamsPost, TooManyRequestsSaysWhenToTryAgain) {
  const fs::path out = folder("http");
  peers::Peer http("http_peer.py", {}, out);
  ASSERT_GT(http.port, 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(http.port) + "/status/429?retry_after=";
  // The wait is given in a unit that suits its size: 600 / 60 is 10 minutes, 7200 / 3600 is 2
  // hours. For the HTTP date the number of days depends on today, so the text before it is left
  // out. The last digit of the day is left out as well, because noon GMT on the 2nd is already the
  // 3rd in zones far enough east.
  const std::pair<std::string, std::string> cases[] = {
      {"30", "30 秒ほど待って（"},
      {"600", "10 分ほど待って（"},
      {"7200", "2 時間ほど待って（"},
      {"Sat,+02+Jan+2100+12:00:00+GMT", " 日ほど待って（2100/01/0"},
  };
  for (const auto& [retry_after, wait] : cases) {
    settings("teams_url = " + base + retry_after + "\n");
    const Json result = send();
    const std::string message = result["teams"]["message"];
    EXPECT_EQ(result["ok"], false);
    EXPECT_EQ(message.rfind("Teams へ送れません（HTTP 429）Teams が混み合っています。", 0), 0u) << message;
    EXPECT_NE(message.find(wait), std::string::npos) << message;
    EXPECT_NE(message.find(" 以降に）送り直してください。"), std::string::npos) << message;
  }
}

// The connector's addresses are sent to the loopback peer, which answers as the connector
// does: a 200 with "1" is a post, a 200 with its error words is not. Other addresses keep
// the 2xx rule, a Power Automate trigger's 202 included.
TEST_F(FeedbackTeamsPost, ConnectorAnswersAreReadAsTheConnectorGivesThem) {
  const fs::path out = folder("http");
  peers::Peer http("http_peer.py", {}, out);
  ASSERT_GT(http.port, 0);
  const std::string port = std::to_string(http.port);
  // Just the connection is redirected; the address in the settings keeps the connector's host
  // name, which is what selects the card shape and the reading of the answer.
  route_to_loopback_for_tests({"contoso.webhook.office.com::127.0.0.1:" + port, "outlook.office.com::127.0.0.1:" + port});
  const std::string hook = "/webhookb2/g@t/IncomingWebhook/a/o";
  // The failing cases all arrive as HTTP 200. The code inside the answer's words picks the advice:
  // 429 to wait, 400 for a refused form, 413 for a post that is too large.
  const struct {
    std::string url;
    bool ok;
    std::string message;  // prefix
    std::string words;    // found in the message
  } cases[] = {
      {"http://contoso.webhook.office.com" + hook, true, "Teams へ投稿しました（card）", ""},
      {"http://outlook.office.com/webhook/g@t/IncomingWebhook/a/o", true, "Teams へ投稿しました（card）", ""},
      {"http://contoso.webhook.office.com" + hook + "/fail/429/x", false,
       "Teams へ送れません（HTTP 200）Teams が投稿を受け付けませんでした。Teams が混み合っています。しばらく待ってから送り直してください。",
       "returned HTTP error 429 with ContextId"},
      {"http://contoso.webhook.office.com" + hook + "/fail/400/x", false,
       "Teams へ送れません（HTTP 200）Teams が投稿を受け付けませんでした。Teams が投稿の形を受け付けませんでした。",
       "HTTP error 400"},
      {"http://contoso.webhook.office.com" + hook + "/fail/413/x", false,
       "Teams へ送れません（HTTP 200）Teams が投稿を受け付けませんでした。投稿が大きすぎると Teams に断られました。", "HTTP error 413"},
      {"http://127.0.0.1:" + port + "/workflows/x/triggers/manual/paths/invoke", true, "Teams へ投稿しました（adaptive）", ""},
  };
  for (const auto& c : cases) {
    settings("teams_url = " + c.url + "\n");
    const Json result = send();
    const std::string message = result["teams"]["message"];
    EXPECT_EQ(result["ok"], c.ok) << c.url << " " << message;
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    EXPECT_NE(message.find(c.words), std::string::npos) << message;
  }
  // The routes are set outside the desk, so they are cleared here to keep them from reaching later
  // tests.
  route_to_loopback_for_tests({});
  // Six cases, six requests: an error reported inside a 200 does not cause a second post.
  EXPECT_EQ(peers::records(out, "request_").size(), std::size(cases));
}

// A post over Teams' limit is shortened with a visible note and taken; one within it goes whole.
TEST_F(FeedbackTeamsPost, LongReportsAreShortenedToFitTeamsLimit) {
  const fs::path out = folder("http");
  peers::Peer http("http_peer.py", {}, out);
  ASSERT_GT(http.port, 0);
  route_to_loopback_for_tests({"contoso.webhook.office.com::127.0.0.1:" + std::to_string(http.port)});
  settings("teams_url = http://contoso.webhook.office.com/webhookb2/g@t/IncomingWebhook/a/o\n");
  std::string within;
  // 5621 characters of 3 bytes make 16863 bytes, well under the 28000 checked below.
  for (int i = 0; i < 5621; ++i) within += "あ";
  std::string over;
  // Every hundredth character is a newline: 11880 characters of 3 bytes and 120 newlines make
  // 35760 bytes, over the limit even before the card around them is added.
  for (int i = 0; i < 12000; ++i) over += i % 100 == 99 ? "\n" : "い";
  for (const auto& text : {within, over}) {
    // Sent without images, so no picture note is appended and the short text can be compared with
    // the posted one exactly.
    const Json result = desk.send({{"title", "長い報告"}, {"body", text}});
    EXPECT_EQ(result["ok"], true) << result["teams"]["message"];
    const auto requests = peers::records(out, "request_");
    ASSERT_FALSE(requests.empty());
    const std::string body = *base64_decode(requests.back()["body"].get<std::string>());
    // The limit applies to the whole JSON body in bytes, not to the report's text alone.
    EXPECT_LE(body.size(), 28000u);
    const std::string posted = nlohmann::json::parse(body)["sections"][0]["text"];
    if (text == within) {
      EXPECT_EQ(posted, text);
    } else {
      // The cut falls after a whole character, not inside one or inside a <br>, and the note says
      // where the full text is.
      EXPECT_TRUE(posted.ends_with("い…（全文は控えにあります）")) << posted.substr(posted.size() - 80);
      EXPECT_GT(body.size(), 27000u) << "shortened no more than needed";
    }
  }
  route_to_loopback_for_tests({});
}

// The report is posted, never turned into a GET: 307 and 308 are repeated as POST once,
// every other redirect is a failure that says where it pointed.
TEST_F(FeedbackTeamsPost, RedirectsNeverTurnThePostIntoAGet) {
  const fs::path out = folder("http");
  peers::Peer http("http_peer.py", {}, out);
  ASSERT_GT(http.port, 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(http.port);
  // The peer answers /redirect/CODE/REST with that status and a pointer to /REST. In the last case
  // the second 307 is reported as a failure instead of being followed, so two requests are
  // expected and not three.
  const struct {
    std::string path;
    std::vector<std::string> requests;  // method and path of each request the peer saw
    std::string message;
  } cases[] = {
      {"/redirect/302/hook", {"POST /redirect/302/hook"},
       "Teams へ送れません（HTTP 302）送り先が別の場所（" + base + "/hook）を指しています。feedback.ini の teams_url を確かめてください。"},
      {"/redirect/301/hook", {"POST /redirect/301/hook"},
       "Teams へ送れません（HTTP 301）送り先が別の場所（" + base + "/hook）を指しています。feedback.ini の teams_url を確かめてください。"},
      {"/redirect/303/hook", {"POST /redirect/303/hook"},
       "Teams へ送れません（HTTP 303）送り先が別の場所（" + base + "/hook）を指しています。feedback.ini の teams_url を確かめてください。"},
      {"/redirect/307/hook", {"POST /redirect/307/hook", "POST /hook"}, "Teams へ投稿しました（adaptive）"},
      {"/redirect/308/status/500", {"POST /redirect/308/status/500", "POST /status/500"}, "Teams へ送れません（HTTP 500）"},
      {"/redirect/307/redirect/307/hook", {"POST /redirect/307/redirect/307/hook", "POST /redirect/307/hook"},
       "Teams へ送れません（HTTP 307）送り先が別の場所（" + base + "/hook）を指しています。feedback.ini の teams_url を確かめてください。"},
  };
  // Index of the first record not yet matched to a case. The three refused redirects leave it at
  // 3; the 307 case then owns records 3 and 4 and moves it to 5.
  std::size_t seen = 0;
  for (const auto& c : cases) {
    settings("teams_url = " + base + c.path + "\n");
    const Json result = send();
    EXPECT_EQ(result["teams"]["message"], c.message) << c.path;
    EXPECT_EQ(result["ok"], c.message.find("投稿しました") != std::string::npos) << c.path;
    const auto requests = peers::records(out, "request_");
    std::vector<std::string> got;
    for (std::size_t i = seen; i < requests.size(); ++i) {
      got.push_back(requests[i]["method"].get<std::string>() + " " + requests[i]["path"].get<std::string>());
      if (requests[i]["method"] == "POST") {
        // The repeated POST has to carry the report again, not just keep its method.
        EXPECT_FALSE(requests[i]["body"].get<std::string>().empty());
      }
    }
    seen = requests.size();
    EXPECT_EQ(got, c.requests) << c.path;
  }
}

TEST_F(FeedbackTeamsPost, GoesThroughTinyproxyFromTheSettingOrTheEnvironment) {
  peers::Tinyproxy proxy(dir.path() / "proxy");
  ASSERT_GT(proxy.port, 0) << "tinyproxy did not start";
  const fs::path out = folder("http");
  peers::Peer http("http_peer.py", {}, out);
  ASSERT_GT(http.port, 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(http.port) + "/hook";
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port);
  // Setting, environment value and whether the proxy should see the request. The target is a
  // loopback address, and the fixture's cleared no_proxy variables keep the environment from
  // exempting it.
  const struct {
    std::string setting;
    std::optional<std::string> env;
    bool through_proxy;
  } cases[] = {
      {"", std::nullopt, false},
      {"127.0.0.1:" + std::to_string(proxy.port), std::nullopt, true},
      {"", proxy_url, true},
  };
  std::size_t n = 0;
  for (const auto& c : cases) {
    // Lives for one pass of the loop, so a proxy from the environment does not leak into another
    // case.
    ScopedEnv env("http_proxy", c.env);
    settings("teams_url = " + url + "\nproxy = " + c.setting + "\n");
    const Json result = send();
    EXPECT_EQ(result["ok"], true) << result.dump();
    const auto requests = peers::records(out, "request_");
    ASSERT_EQ(requests.size(), ++n);
    EXPECT_EQ(header(requests.back(), "Via").find("tinyproxy") != std::string::npos, c.through_proxy)
        << header(requests.back(), "Via");
  }
}

TEST_F(FeedbackTeamsPost, HttpsIsCheckedAgainstTheAuthorityAlsoThroughTheProxy) {
  KASANEMI_SKIP_WITHOUT_REAL_CERTIFICATE_CHECKS();
  peers::TestCa ca(dir.path() / "ca");
  ASSERT_TRUE(ca.ok);
  // Makes the test authority the trusted one, so the outcome depends on the certificate the peer
  // shows.
  ScopedEnv bundle("CURL_CA_BUNDLE", ca.ca());
  peers::Tinyproxy proxy(dir.path() / "proxy");
  ASSERT_GT(proxy.port, 0);
  // The "local" certificate is accepted and "other" is refused, with the same result directly and
  // through the proxy: a proxy must not weaken the check.
  const struct {
    std::string cert;
    bool via_proxy;
    bool ok;
  } cases[] = {{"local", false, true}, {"local", true, true}, {"other", false, false}, {"other", true, false}};
  for (const auto& c : cases) {
    // A separate folder per case lets the request count be an absolute 1 or 0 instead of a running
    // total.
    const fs::path out = folder("https_" + c.cert + (c.via_proxy ? "_proxy" : ""));
    peers::Peer https("http_peer.py", {"--cert", ca.cert(c.cert), "--key", ca.key(c.cert)}, out);
    ASSERT_GT(https.port, 0);
    settings("teams_url = https://127.0.0.1:" + std::to_string(https.port) + "/hook\nproxy = " +
             (c.via_proxy ? "http://127.0.0.1:" + std::to_string(proxy.port) : "") + "\n");
    const Json result = send();
    const std::string message = result["teams"]["message"];
    if (c.ok) {
      EXPECT_EQ(message, "Teams へ投稿しました（adaptive）");
      EXPECT_EQ(peers::records(out, "request_").size(), 1u);
    } else {
      EXPECT_EQ(message.rfind("Teams へ送れません: 証明書を確認できません（SSLError: ", 0), 0u) << message;
      // The certificate is refused during the handshake, before any HTTP is sent, so the report
      // has not reached the server.
      EXPECT_TRUE(peers::records(out, "request_").empty());
    }
  }
  // An https request passes the proxy as a CONNECT tunnel, and the proxy cannot add a Via header
  // inside it. Its log is the evidence that the proxy was used.
  EXPECT_NE(peers::read_file(dir.path() / "proxy" / "tinyproxy.log").find("CONNECT"), std::string::npos);
}

// The ca_file setting adds an authority to the system's ones; the server's name is still
// checked, and a file that cannot be read trusts nothing more.
TEST_F(FeedbackTeamsPost, AnExtraAuthorityFileIsTrustedBesideTheSystemOnes) {
  KASANEMI_SKIP_WITHOUT_REAL_CERTIFICATE_CHECKS();
  peers::TestCa ca(dir.path() / "ca");
  ASSERT_TRUE(ca.ok);
  // With this variable unset, the ca_file setting is the one thing that can make the test
  // authority trusted.
  ScopedEnv no_bundle("CURL_CA_BUNDLE", std::nullopt);
  // The folder has to exist before the copy, since settings() has not run yet.
  fs::create_directories(dir.path() / "exe");
  fs::copy_file(ca.ca(), dir.path() / "exe" / "company-ca.pem");
  // The same "local" certificate fails without the setting and passes with it, given as a full
  // path or as a bare name. "other" fails although its authority file is given.
  const struct {
    std::string cert;
    std::string ca_file;
    bool ok;
  } cases[] = {
      {"local", "", false},
      {"local", ca.ca(), true},
      {"local", "company-ca.pem", true},  // beside feedback.ini
      {"local", "missing.pem", false},
      {"other", ca.ca(), false},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Numbered, because the certificate name repeats between cases and ca_file can be a full path.
    const fs::path out = folder("extra_ca_" + std::to_string(++n));
    peers::Peer https("http_peer.py", {"--cert", ca.cert(c.cert), "--key", ca.key(c.cert)}, out);
    ASSERT_GT(https.port, 0);
    settings("teams_url = https://127.0.0.1:" + std::to_string(https.port) + "/hook\nca_file = " + c.ca_file + "\n");
    const std::string message = send()["teams"]["message"];
    if (c.ok) {
      EXPECT_EQ(message, "Teams へ投稿しました（adaptive）") << c.ca_file;
    } else {
      EXPECT_EQ(message.rfind("Teams へ送れません: 証明書を確認できません（SSLError: ", 0), 0u) << c.ca_file << " " << message;
    }
    // A refused certificate must also leave the peer without a request, not just produce an error
    // message.
    EXPECT_EQ(peers::records(out, "request_").size(), c.ok ? 1u : 0u) << c.ca_file;
  }
}

}  // namespace
}  // namespace kasanemi::feedback
