#include "feedback/curl_call.h"

#include <mutex>

#include "platform/platform.h"

namespace kasanemi::feedback {

CurlHandle new_curl_handle(char* error_buffer) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CurlHandle curl(curl_easy_init());
  if (!curl) return curl;
  error_buffer[0] = '\0';
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  // 30 s to connect and at most 30 s without any progress in each exchange.
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 30L);
  // Certificates are checked against the system's roots unless the standard curl variable
  // names another bundle (the library itself leaves that variable to the curl tool).
  if (const std::string bundle = platform::env("CURL_CA_BUNDLE"); !bundle.empty())
    curl_easy_setopt(curl.get(), CURLOPT_CAINFO, bundle.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
  return curl;
}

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

}  // namespace kasanemi::feedback
