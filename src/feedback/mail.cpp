/*
 * Takes a finished subject and body with the stored files and either delivers them by SMTP or
 * opens a draft, as mail_method_of decides. A draft goes to the mail program first when the method
 * asks for it; otherwise, or when that fails, an .eml file is written and opened with the default
 * program. The steps report trouble by throwing, and send_mail turns standard exceptions into a
 * failed Leg whose text comes from user_text.
 */
#include "feedback/mail.h"

#include <unicode/uchar.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "core/dates.h"
#include "core/paths.h"
#include "core/program_starts.h"
#include "core/text.h"
#include "feedback/compose.h"
#include "feedback/curl_call.h"
#include "feedback/mime.h"
#include "feedback/smtp_session.h"
#include "core/failure.h"
#include "platform/desktop.h"
#include "platform/file_access.h"
#include "platform/mail_client.h"

namespace kasanemi::feedback {

std::string user_text(const std::exception& error) {
  const auto* failure = dynamic_cast<const Failure*>(&error);
  if (failure && failure->kind() == kDeskFailure) return error.what();
  return "思わぬエラーが起きました（" + error_text(error) + "）";
}

namespace {

namespace fs = std::filesystem;

// The setting's address list, or a failure naming the setting.
AddressList addresses_from(const std::string& text, const char* key, const char* label) {
  AddressList list = parse_address_list(text);
  if (!list.ok)
    throw Failure(kDeskFailure, std::string(label) + "（feedback.ini の " + key + "）を読み取れません: " + list.error);
  return list;
}

// A colon separates the port in a URL, so a bare IPv6 address needs brackets: "::1" becomes
// "[::1]", while "[::1]" and "mail.example.jp" stay as they are. The port belongs in smtp_port,
// not in this text.
std::string host_for_url(const std::string& server) {
  return server.find(':') != std::string::npos && !server.starts_with('[') ? "[" + server + "]" : server;
}

}  // namespace

// Keeps the order and skips unreadable files without an error, so the result can be shorter than
// the input. Callers take their attached count from its size.
std::vector<Attachment> attachments_of(const std::vector<StoredFile>& files) {
  std::vector<Attachment> out;
  for (const auto& file : files) {
    if (auto bytes = read_file(file.path)) out.push_back({file.name, file.mime, std::move(*bytes)});
  }
  return out;
}

std::string eml_bytes(const std::string& subject, const std::string& to, const std::string& cc,
                       const std::string& sender, const std::string& body, const std::vector<StoredFile>& files) {
  // Every list must read as addresses, or the mail program would see other recipients.
  addresses_from(to, "mail_to", "宛先");
  if (!cc.empty()) addresses_from(cc, "mail_cc", "CC");
  if (!sender.empty()) addresses_from(sender, "mail_from", "差出人");
  // The true flag adds "X-Unsent: 1", which some mail programs read as a draft to edit. The two
  // empty texts leave out Date and Message-ID.
  return mime_message({subject, sender, to, cc, true, "", ""}, body, attachments_of(files));
}

std::string send_outlook(const std::string& subject, const std::string& to, const std::string& cc,
                          const std::string& body, const std::vector<StoredFile>& files) {
  platform::MailDraft draft{to, cc, subject, body, {}};
  for (const auto& file : files) draft.attachment_paths.push_back(file.path);
  std::string error;
  if (!platform::show_mail_draft(draft, error)) throw Failure("OSError", error);
  return "Outlook の下書きを開きました。内容を確かめて送信してください。";
}

// The name only decorates the message to the user, so any exception here becomes empty text
// instead of failing a draft that is already open.
std::string assoc_exe(const std::string& ext) {
  try {
    const std::string type = to_lower(ext) == ".eml" ? "message/rfc822" : platform::mime_type_for_name("x" + ext);
    return type.empty() ? "" : platform::default_program_name(type);
  } catch (...) {
    return {};
  }
}

std::string shell_open_and_wait(const std::string& path, std::chrono::milliseconds wait) {
  // Taken once for the whole call: the worker's attempt and the opener after it share this one
  // start.
  if (!program_starts().take()) throw Failure("OSError", TOO_MANY_STARTS);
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
    // An exception that left the thread function would end the whole process, so it is kept as
    // text for the caller.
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
    // The predicate covers a worker that finished before this wait began as well as spurious
    // wake-ups. After a time-out, done and opened are both still false, and the opener gets its
    // turn.
    outcome->done_signal.wait_for(guard, wait, [&] { return outcome->done; });
    done = outcome->done;
    opened = outcome->opened;
    worker_error = outcome->error;
  }
  if (done && opened) return "";
  std::error_code ec;
  const fs::path absolute = fs::absolute(path_from_utf8(path), ec);
  std::string start_error;
  // If the absolute path cannot be worked out, the path is passed on as given.
  const std::string opener = platform::start_opener(ec ? path : utf8_from_path(absolute), start_error);
  if (!opener.empty()) return opener + " 経由";
  // A worker that ran out of time shows as 0 with no reason of its own; one that failed in time
  // adds its error at the end.
  throw Failure("OSError", start_error + "／" + platform::default_program_call() + " の戻り " + (opened ? "1" : "0") +
                               (worker_error.empty() ? "" : "／" + worker_error));
}

std::string send_eml(const std::string& subject, const std::string& to, const std::string& cc,
                      const std::string& sender, const std::string& body, const std::vector<StoredFile>& files,
                      const std::string& folder) {
  // Built before anything touches the disk, so an unreadable address list leaves no file behind.
  const std::string bytes = eml_bytes(subject, to, cc, sender, body, files);
  // The name is fixed and the file is truncated on opening, so a second draft in the same folder
  // replaces the first.
  const fs::path path = path_from_utf8(folder) / path_from_utf8("問合せ.eml");
  std::error_code ec;
  fs::create_directories(path_from_utf8(folder), ec);
  if (ec) throw Failure(kDeskFailure, "下書きファイルを作れません: " + ec.message());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw Failure(kDeskFailure, "下書きファイルを作れません: " + std::string(std::strerror(errno)));
    std::string not_private;  // a copy of the report like the others beside it
    // Runs while the file is still empty, before any of the report is in it. Its outcome does not
    // stop the draft.
    platform::make_private(utf8_from_path(path), not_private);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a full disk may show only now. The incomplete file is then
    // removed rather than opened as a draft.
    out.close();
    if (!out) {
      fs::remove(path, ec);
      throw Failure(kDeskFailure, "下書きファイルを作れません: 書き込みに失敗しました");
    }
  }
  std::string route;
  try {
    // When opening fails, the draft stays on disk and the message gives its path, so the user can
    // still open it by hand.
    route = shell_open_and_wait(utf8_from_path(path));
  } catch (const std::exception& e) {
    throw Failure(kDeskFailure, "下書きを開けません（" + std::string(e.what()) + "）\n作った下書き: " + utf8_from_path(path));
  }
  const std::string program = assoc_exe(".eml");
  return "メールの下書きを開きました" + (program.empty() ? "" : "（" + program + "）") +
         (route.empty() ? "" : "／" + route) +
         "。内容を確かめて送信してください。／窓が出てこないときは、この下書きを直接開いてください: " + utf8_from_path(path);
}

// "５８７" gives 587; empty text, "25a" and "1000001" give 25.
int smtp_port(std::string_view text) {
  const std::u32string chars = to_utf32(trim(text));
  if (chars.empty()) return 25;
  long value = 0;
  for (char32_t c : chars) {
    const int digit = u_charDigitValue(static_cast<UChar32>(c));
    // Only decimal digits (category Nd) count, so a character such as "②" makes the whole text
    // fall back to 25.
    if (digit < 0 || u_charType(static_cast<UChar32>(c)) != U_DECIMAL_DIGIT_NUMBER) return 25;
    value = value * 10 + digit;
    // Checked after each digit, so value cannot overflow however long the text is.
    if (value > 1'000'000) return 25;
  }
  return static_cast<int>(value);
}

SmtpSent send_smtp(const Config& cfg, const std::string& subject, const std::string& to, const std::string& cc,
                       const std::string& sender, const std::string& body, const std::vector<StoredFile>& files) {
  const std::string server = trim(setting(cfg, "smtp_server"));
  if (server.empty()) throw Failure(kDeskFailure, "SMTP サーバが設定されていません（feedback.ini の smtp_server）");
  const int port = smtp_port(setting(cfg, "smtp_port"));
  const std::string security = to_lower(trim(setting(cfg, "smtp_security")));
  const std::string user = trim(setting(cfg, "smtp_user"));
  const AddressList to_list = addresses_from(to, "mail_to", "宛先");
  std::vector<std::string> recipients = addresses_of(to_list);
  // The envelope decides who receives the mail; a Cc header alone delivers nothing. The Cc
  // addresses therefore join the same recipient list.
  if (!cc.empty())
    for (auto& r : addresses_of(addresses_from(cc, "mail_cc", "CC"))) recipients.push_back(std::move(r));
  if (recipients.empty()) throw Failure(kDeskFailure, "宛先（feedback.ini の mail_to）にアドレスがありません: " + to);
  // The sender: the first address of mail_from, else the login name when it is an address,
  // else the first recipient.
  std::optional<Mailbox> from;
  if (!sender.empty()) from = first_mailbox(addresses_from(sender, "mail_from", "差出人"));
  if (!from && !user.empty()) {
    // A login name need not be an address, so one that does not parse is passed over instead of
    // failing the send.
    if (const AddressList login = parse_address_list(user); login.ok) from = first_mailbox(login);
  }
  if (!from) from = first_mailbox(to_list);
  // Reached when the To list yields no mailbox although there are recipients, for instance from
  // Cc. front() is valid because an empty list has already thrown.
  if (!from) from = Mailbox{"", recipients.front()};

  const Moment now = system_now();
  MailHeaders headers{subject, mailbox_text(*from), to, cc, false, "", ""};
  // No mail program completes this message, so it gets its own Date and Message-ID, the latter
  // ending in the domain of the sender's address.
  headers.date = mail_date(now);
  headers.message_id = new_message_id(from->address, now);
  const std::vector<Attachment> attachments = attachments_of(files);
  const std::string message = mime_message(headers, body, attachments);
  const std::string envelope_from = from->address;

  const bool implicit_tls = security == "ssl" || security == "smtps";
  const bool starttls = security == "starttls" || security == "tls";
  const std::string url = std::string(implicit_tls ? "smtps://" : "smtp://") + host_for_url(server) + ":" +
                          std::to_string(port);
  SmtpRequest request;
  request.url = url;
  request.starttls = starttls;
  request.user = user;
  if (!user.empty()) request.password = setting(cfg, "smtp_password");
  request.from = envelope_from;
  request.recipients = recipients;
  request.message = message;
  request.extra_authority = extra_authority_file(cfg);
  const SmtpDelivery delivery = smtp_send(request);
  // Counts the attachments that could be read, which may be fewer than the files passed in.
  SmtpSent sent{"メールを送信しました（" + to + "）", attachments.size(), {}};
  if (!delivery.refused.empty()) {
    std::string names;
    for (const auto& refused : delivery.refused) names += (names.empty() ? "" : "、") + refused;
    sent.warning = "ただし、次の宛先にはサーバーが届けませんでした: " + names;
    // The refused names go into the message as well as into warning, so showing both would repeat
    // them.
    sent.message += "。" + sent.warning;
  }
  return sent;
}

Leg send_mail(const Config& cfg, const std::string& subject, const std::string& body,
              const std::vector<StoredFile>& files, const std::string& folder, const std::string& save_dir) {
  const std::string to = trim(setting(cfg, "mail_to"));
  if (to.empty()) return {false, "宛先が設定されていません（feedback.ini の mail_to）"};
  const std::string cc = trim(setting(cfg, "mail_cc"));
  const std::string sender = trim(setting(cfg, "mail_from"));
  const std::string method = mail_method_of(cfg);
  try {
    // An SMTP failure ends as a failed Leg; it does not fall back to a draft.
    if (method == "smtp") {
      const SmtpSent sent = send_smtp(cfg, subject, to, cc, sender, body, files);
      Leg leg(true, sent.message);
      leg.sent = true;
      leg.attached = sent.attached;
      leg.warning = sent.warning;
      return leg;
    }
    const auto opened_draft = [&](std::string message, std::size_t attached) {
      Leg leg(true, std::move(message));
      // Only says that a draft was opened. Whether the user sends it is not known here, so sent
      // stays false.
      leg.draft = true;
      leg.attached = attached;
      return leg;
    };
    if (method == "draft") {
      try {
        // This route hands over paths without reading the files, so all of them count as attached.
        return opened_draft(send_outlook(subject, to, cc, body, files), files.size());
      } catch (const std::exception&) {
        // Without the mail program's automation the draft file takes over, without a word.
      }
    }
    // The files are read again for the count, after send_eml has already read them for the draft.
    return opened_draft(send_eml(subject, to, cc, sender, body, files, folder.empty() ? save_dir : folder),
                        attachments_of(files).size());
  } catch (const std::exception& e) {
    return {false, "メールを送れません: " + user_text(e)};
  }
}

}  // namespace kasanemi::feedback
