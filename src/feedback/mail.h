#pragma once
// The mail leg: a draft in the mail program (a draft file opened with the default program)
// or direct delivery by SMTP.
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "feedback/mime.h"
#include "feedback/settings.h"
#include "feedback/store.h"

namespace kasanemi::feedback {

// Kind of the failures whose text is already the whole user message.
inline constexpr const char* kDeskFailure = "DeskError";

// A failure as the user reads it: the desk's own text, or a Japanese sentence with the
// technical detail after it.
std::string user_text(const std::exception& error);

struct Leg {
  Leg() = default;
  Leg(bool ok_, std::string message_) : ok(ok_), message(std::move(message_)) {}

  bool ok = false;
  std::string message;
  // Mail only: whether it went out (SMTP) or was opened as a draft, and the pictures it
  // carries; recipients the server refused while others got it.
  bool sent = false;
  bool draft = false;
  std::size_t attached = 0;
  std::string warning;
};

// `folder` is the report folder (empty when the copy failed); the draft file then goes to
// `save_dir` itself.
Leg send_mail(const Config& cfg, const std::string& subject, const std::string& body,
              const std::vector<StoredFile>& files, const std::string& folder, const std::string& save_dir);

// The stored files that can still be read, as attachments.
std::vector<Attachment> attachments_of(const std::vector<StoredFile>& files);

std::string eml_bytes(const std::string& subject, const std::string& to, const std::string& cc,
                       const std::string& sender, const std::string& body, const std::vector<StoredFile>& files);

// Mail-program automation does not exist on this system: always throws, and the draft-file
// route follows.
std::string send_outlook(const std::string& subject, const std::string& to, const std::string& cc,
                          const std::string& body, const std::vector<StoredFile>& files);

// Writes and opens the draft file; the user message, or throws Failure.
std::string send_eml(const std::string& subject, const std::string& to, const std::string& cc,
                      const std::string& sender, const std::string& body, const std::vector<StoredFile>& files,
                      const std::string& folder);

// Opens the file with its default program on a worker, waiting at most `wait`, then by the
// opener command. The route word ("" when opened directly), or throws Failure.
std::string shell_open_and_wait(const std::string& path, std::chrono::milliseconds wait = std::chrono::seconds(20));

// File name of the program associated with the extension (".eml"), or empty text.
std::string assoc_exe(const std::string& ext);

// Port text read as a whole number, full-width digits included; 25 when it is not one.
int smtp_port(std::string_view text);

struct SmtpSent {
  std::string message;
  std::size_t attached = 0;
  std::string warning;  // names the recipients the server refused, when some were
};

// Sends by SMTP, or throws Failure. The password goes to the server only.
SmtpSent send_smtp(const Config& cfg, const std::string& subject, const std::string& to, const std::string& cc,
                       const std::string& sender, const std::string& body, const std::vector<StoredFile>& files);

}  // namespace kasanemi::feedback
