#pragma once
// What the SMTP and HTTP legs share around libcurl: one-time initialisation, the CA bundle
// named by the standard curl variable, failure kinds and the texts the user reads for them.
#include <curl/curl.h>

#include <memory>
#include <string>

namespace kasanemi::feedback {

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlDeleter>;

// A fresh handle with the settings every call shares (no signals, time-outs, CA bundle).
CurlHandle new_curl_handle(char* error_buffer);

// Runs the transfer. When the system's authorities do not vouch for the peer and
// `extra_authority` names a file (the ca_file setting), the transfer is tried once more
// against that file: some TLS libraries read such a file instead of the system's store, not
// beside it, so it is asked only where the store said no. Checking never goes off.
CURLcode perform_checked(CURL* curl, const std::string& extra_authority);

// A short, stable name for the kind of failure.
std::string curl_failure_kind(CURLcode code);
// The library's own words for it: the error buffer, else the code's text.
std::string curl_failure_text(CURLcode code, const char* error_buffer);
// What the user reads: a Japanese sentence, then the kind and the library's words in
// parentheses ("サーバーに接続できません（ConnectionError: Failed to connect …）").
std::string curl_failure_message(CURLcode code, const char* error_buffer);

}  // namespace kasanemi::feedback
