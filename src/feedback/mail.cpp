#include "feedback/mail.h"

#include <unicode/uchar.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/paths.h"
#include "core/text.h"
#include "feedback/compose.h"
#include "feedback/curl_call.h"
#include "feedback/mime.h"
#include "html_app/bridge/bridge.h"
#include "platform/desktop.h"

namespace kasanemi::feedback {
namespace {

namespace fs = std::filesystem;

struct Upload {
  const std::string* bytes;
  std::size_t sent = 0;
};

size_t read_upload(char* buffer, size_t size, size_t count, void* data) {
  auto* upload = static_cast<Upload*>(data);
  const size_t n = std::min(size * count, upload->bytes->size() - upload->sent);
  std::memcpy(buffer, upload->bytes->data() + upload->sent, n);
  upload->sent += n;
  return n;
}

// One attempt with one login mechanism (or none); a refused login lets the caller try the next.
CURLcode smtp_attempt(const std::string& url, bool starttls, const std::string& from,
                      const std::vector<std::string>& recipients, const std::string& message, const std::string& user,
                      const std::string& password, const char* mechanism, char* error_buffer) {
  CurlHandle curl = new_curl_handle(error_buffer);
  if (!curl) return CURLE_FAILED_INIT;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(c, CURLOPT_USE_SSL, starttls ? static_cast<long>(CURLUSESSL_ALL) : static_cast<long>(CURLUSESSL_NONE));
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, 30L);
  // Mail does not go through the web proxies that the environment may name.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  if (!user.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
    curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, (std::string("AUTH=") + mechanism).c_str());
  }
  const std::string envelope_from = "<" + from + ">";
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, envelope_from.c_str());
  curl_slist* raw = nullptr;
  for (const auto& r : recipients) raw = curl_slist_append(raw, ("<" + r + ">").c_str());
  CurlList rcpt(raw);
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
  // As with any mail client, recipients that the server refuses are dropped while one remains.
  curl_easy_setopt(c, kMailRcptAllowFails, 1L);
  Upload upload{&message};
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, read_upload);
  curl_easy_setopt(c, CURLOPT_READDATA, &upload);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
  return curl_easy_perform(c);
  // Cleaning the handle up closes the connection with QUIT, whatever happened before.
}

std::string host_for_url(const std::string& server) {
  return server.find(':') != std::string::npos && !server.starts_with('[') ? "[" + server + "]" : server;
}

}  // namespace

std::vector<Attachment> attachments_of(const std::vector<StoredFile>& files) {
  std::vector<Attachment> out;
  for (const auto& file : files) {
    if (auto bytes = read_file(file.path)) out.push_back({file.name, file.mime, std::move(*bytes)});
  }
  return out;
}

std::string _eml_bytes(const std::string& subject, const std::string& to, const std::string& cc,
                       const std::string& sender, const std::string& body, const std::vector<StoredFile>& files) {
  return mime_message({subject, sender, to, cc, true}, body, attachments_of(files));
}

std::string _send_outlook(const std::string&, const std::string&, const std::string&, const std::string&,
                          const std::vector<StoredFile>&) {
  throw Failure("OSError", "Outlook の自動操作はこのシステムにありません");
}

std::string _assoc_exe(const std::string& ext) {
  try {
    const std::string type = to_lower(ext) == ".eml" ? "message/rfc822" : platform::mime_type_for_name("x" + ext);
    return type.empty() ? "" : platform::default_program_name(type);
  } catch (...) {
    return {};
  }
}

std::string _shell_open(const std::string& path, std::chrono::milliseconds wait) {
  struct Outcome {
    std::mutex lock;
    std::condition_variable done_signal;
    bool done = false;
    bool opened = false;
    std::string error;
  };
  auto outcome = std::make_shared<Outcome>();
  // The worker may outlive the wait; it then writes into its own shared record, which no
  // one reads any more.
  std::thread([outcome, path] {
    bool opened = false;
    std::string error;
    try {
      std::string reason;
      opened = platform::open_with_default_program(path, reason);
      if (!opened) error = "OSError: " + reason;
    } catch (const std::exception& e) {
      error = error_text(e);
    }
    std::lock_guard<std::mutex> guard(outcome->lock);
    outcome->done = true;
    outcome->opened = opened;
    outcome->error = error;
    outcome->done_signal.notify_all();
  }).detach();

  bool done = false;
  bool opened = false;
  std::string worker_error;
  {
    std::unique_lock<std::mutex> guard(outcome->lock);
    outcome->done_signal.wait_for(guard, wait, [&] { return outcome->done; });
    done = outcome->done;
    opened = outcome->opened;
    worker_error = outcome->error;
  }
  if (done && opened) return "";
  std::error_code ec;
  const fs::path absolute = fs::absolute(path_from_utf8(path), ec);
  std::string start_error;
  const std::string opener = platform::start_opener(ec ? path : utf8_from_path(absolute), start_error);
  if (!opener.empty()) return opener + " 経由";
  throw Failure("OSError", start_error + "／" + platform::default_program_call() + " の戻り " + (opened ? "1" : "0") +
                               (worker_error.empty() ? "" : "／" + worker_error));
}

std::string _send_eml(const std::string& subject, const std::string& to, const std::string& cc,
                      const std::string& sender, const std::string& body, const std::vector<StoredFile>& files,
                      const std::string& folder) {
  const std::string bytes = _eml_bytes(subject, to, cc, sender, body, files);
  const fs::path path = path_from_utf8(folder) / path_from_utf8("問合せ.eml");
  std::error_code ec;
  fs::create_directories(path_from_utf8(folder), ec);
  if (ec) throw Failure("RuntimeError", "下書きファイルを作れません: " + ec.message());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw Failure("RuntimeError", "下書きファイルを作れません: " + std::string(std::strerror(errno)));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      fs::remove(path, ec);
      throw Failure("RuntimeError", "下書きファイルを作れません: 書き込みに失敗しました");
    }
  }
  std::string route;
  try {
    route = _shell_open(utf8_from_path(path));
  } catch (const std::exception& e) {
    throw Failure("RuntimeError", "下書きを開けません（" + std::string(e.what()) + "）\n作った下書き: " + utf8_from_path(path));
  }
  const std::string program = _assoc_exe(".eml");
  return "メールの下書きを開きました" + (program.empty() ? "" : "（" + program + "）") +
         (route.empty() ? "" : "／" + route) +
         "。内容を確かめて送信してください。／窓が出てこないときは、この下書きを直接開いてください: " + utf8_from_path(path);
}

int smtp_port(std::string_view text) {
  const std::u32string chars = to_utf32(trim(text));
  if (chars.empty()) return 25;
  long value = 0;
  for (char32_t c : chars) {
    const int digit = u_charDigitValue(static_cast<UChar32>(c));
    if (digit < 0 || u_charType(static_cast<UChar32>(c)) != U_DECIMAL_DIGIT_NUMBER) return 25;
    value = value * 10 + digit;
    if (value > 1'000'000) return 25;
  }
  return static_cast<int>(value);
}

std::string _send_smtp(const Config& cfg, const std::string& subject, const std::string& to, const std::string& cc,
                       const std::string& sender, const std::string& body, const std::vector<StoredFile>& files) {
  const std::string server = trim(setting(cfg, "smtp_server"));
  if (server.empty()) throw Failure("RuntimeError", "SMTP サーバが設定されていません（feedback.ini の smtp_server）");
  const int port = smtp_port(setting(cfg, "smtp_port"));
  const std::string security = to_lower(trim(setting(cfg, "smtp_security")));
  const std::string user = trim(setting(cfg, "smtp_user"));
  std::string from = sender;
  if (from.empty()) from = user;
  if (from.empty()) from = to;

  const std::string message = mime_message({subject, from, to, cc, false}, body, attachments_of(files));
  const auto senders = address_list(from);
  const std::string envelope_from = senders.empty() ? from : senders.front();
  std::vector<std::string> recipients = address_list(to);
  for (auto& r : address_list(cc)) recipients.push_back(std::move(r));
  if (recipients.empty()) throw Failure("ValueError", "宛先のアドレスが読み取れません: " + to);

  const bool implicit_tls = security == "ssl" || security == "smtps";
  const bool starttls = security == "starttls" || security == "tls";
  const std::string url = std::string(implicit_tls ? "smtps://" : "smtp://") + host_for_url(server) + ":" +
                          std::to_string(port);
  char error_buffer[CURL_ERROR_SIZE];
  CURLcode code = CURLE_OK;
  if (user.empty()) {
    code = smtp_attempt(url, starttls, envelope_from, recipients, message, user, "", nullptr, error_buffer);
  } else {
    for (const char* mechanism : {"CRAM-MD5", "PLAIN", "LOGIN"}) {
      code = smtp_attempt(url, starttls, envelope_from, recipients, message, user, setting(cfg, "smtp_password"),
                          mechanism, error_buffer);
      if (code != CURLE_LOGIN_DENIED) break;
    }
  }
  if (code != CURLE_OK) throw Failure(curl_failure_kind(code), curl_failure_text(code, error_buffer));
  return "メールを送信しました（" + to + "）";
}

Leg send_mail(const Config& cfg, const std::string& subject, const std::string& body,
              const std::vector<StoredFile>& files, const std::string& folder, const std::string& save_dir) {
  const std::string to = trim(setting(cfg, "mail_to"));
  if (to.empty()) return {false, "宛先が設定されていません（feedback.ini の mail_to）"};
  const std::string cc = trim(setting(cfg, "mail_cc"));
  const std::string sender = trim(setting(cfg, "mail_from"));
  const std::string method = _mail_method(cfg);
  try {
    if (method == "smtp") return {true, _send_smtp(cfg, subject, to, cc, sender, body, files)};
    if (method == "draft") {
      try {
        return {true, _send_outlook(subject, to, cc, body, files)};
      } catch (const std::exception&) {
        // Without the mail program's automation the draft file takes over, without a word.
      }
    }
    return {true, _send_eml(subject, to, cc, sender, body, files, folder.empty() ? save_dir : folder)};
  } catch (const std::exception& e) {
    return {false, "メールを送れません: " + error_text(e)};
  }
}

}  // namespace kasanemi::feedback
