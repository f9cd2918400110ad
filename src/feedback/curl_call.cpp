/*
 * Gives transfers a libcurl handle with common limits and certificate checks, runs them, and turns
 * a result code into text for the user. A caller makes a handle, adds its own options, runs it
 * through perform_checked, then passes the code and the handle's error buffer to
 * curl_failure_message. The test routes are one process-wide list without a lock, read whenever a
 * handle is made.
 */
#include "feedback/curl_call.h"

#include <mutex>
#include <string_view>

#include "feedback/loopback_routes.h"
#include "platform/platform.h"

namespace kasanemi::feedback {
namespace {

CurlList& loopback_routes() {
  static CurlList routes;
  return routes;
}

}  // namespace

void route_to_loopback_for_tests(const std::vector<std::string>& entries) {
  curl_slist* list = nullptr;
  for (const auto& entry : entries)
    if (entry.find(":127.0.0.1:") != std::string::npos) list = curl_slist_append(list, entry.c_str());
  // libcurl keeps only a pointer to the list, so handles made before this reset must not run
  // again. When no entry was kept, list is null and later handles get no route.
  loopback_routes().reset(list);
}

// The buffer needs CURL_ERROR_SIZE bytes and must outlive the handle. The result is empty when
// libcurl cannot make a handle.
CurlHandle new_curl_handle(char* error_buffer) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CurlHandle curl(curl_easy_init());
  if (!curl) return curl;
  // curl_failure_text takes an empty buffer to mean that libcurl gave no detail.
  error_buffer[0] = '\0';
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  // 30 s to connect and at most 30 s without any progress in each exchange.
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 30L);
  // Under 1 byte a second for 30 s ends the transfer as CURLE_OPERATION_TIMEDOUT. No total time is
  // set, so a large but steady upload may take longer.
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 30L);
  // Certificates are checked against the system's roots unless the standard curl variable
  // names another bundle (the library itself leaves that variable to the curl tool).
  if (const std::string bundle = platform::env("CURL_CA_BUNDLE"); !bundle.empty())
    curl_easy_setopt(curl.get(), CURLOPT_CAINFO, bundle.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
  if (loopback_routes()) curl_easy_setopt(curl.get(), CURLOPT_CONNECT_TO, loopback_routes().get());
  return curl;
}

CURLcode perform_checked(CURL* curl, const std::string& extra_authority) {
  const CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_PEER_FAILED_VERIFICATION || extra_authority.empty()) return code;
  // Replaces any bundle set in new_curl_handle and stays set on this handle. The second result is
  // the one reported: an unreadable file comes back as CURLE_SSL_CACERT_BADFILE, not as the first
  // failure.
  curl_easy_setopt(curl, CURLOPT_CAINFO, extra_authority.c_str());
  return curl_easy_perform(curl);
}

// Coarser than sentence_for: CURLE_COULDNT_CONNECT and CURLE_GOT_NOTHING are both ConnectionError
// here but have different sentences there. A newly handled code may need a case in both.
std::string curl_failure_kind(CURLcode code) {
  switch (code) {
    case CURLE_LOGIN_DENIED:
      return "SMTPAuthenticationError";
    case CURLE_OPERATION_TIMEDOUT:
      return "TimeoutError";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "NameResolutionError";
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
      return "ProxyError";
    case CURLE_COULDNT_CONNECT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return "ConnectionError";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ISSUER_ERROR:
      return "SSLError";
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "ValueError";
    default:
      return "CurlError";
  }
}

std::string curl_failure_text(CURLcode code, const char* error_buffer) {
  if (error_buffer && *error_buffer) return error_buffer;
  return curl_easy_strerror(code);
}

namespace {

std::string sentence_for(CURLcode code, const std::string& detail) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      return "サーバーに接続できません";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "サーバーの名前が見つかりません";
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
      return "プロキシに接続できません";
    case CURLE_OPERATION_TIMEDOUT:
      return "時間内に応答がありません";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return "証明書を確認できません";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CERTPROBLEM:
      return "暗号化した接続を始められません";
    case CURLE_USE_SSL_FAILED:
      return "サーバーが暗号化（STARTTLS）に応じません";
    case CURLE_LOGIN_DENIED:
      // The library says so when the server offers none of the mechanisms it may use.
      if (detail.find("mechanism") != std::string::npos)
        return "ログインできませんでした（サーバーが使えるログイン方式を示していません）";
      return "ログインできませんでした（利用者名かパスワードが違います）";
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return "サーバーとの接続が途中で切れました";
    case CURLE_SEND_ERROR:
      return "サーバーが送信を受け付けませんでした";
    case CURLE_WEIRD_SERVER_REPLY:
      return "サーバーの応答を読み取れません";
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "アドレスの形が使えません";
    default:
      return "送れませんでした";
  }
}

}  // namespace

// With CURLE_OPERATION_TIMEDOUT and an empty buffer, the library's own text for the code fills in:
// "時間内に応答がありません（TimeoutError: Timeout was reached）".
std::string curl_failure_message(CURLcode code, const char* error_buffer) {
  const std::string detail = curl_failure_text(code, error_buffer);
  return sentence_for(code, detail) + "（" + curl_failure_kind(code) + ": " + detail + "）";
}

}  // namespace kasanemi::feedback
