#pragma once
// The mail program's own automation: a new mail, filled in and shown for the user to check and
// send. Nothing is sent from here.
#include <string>
#include <vector>

namespace kasanemi::platform {

struct MailDraft {
  std::string to;  // as the settings write them; the mail program reads the list
  std::string cc;  // empty: no CC field
  std::string subject;
  std::string body;                           // plain text
  std::vector<std::string> attachment_paths;  // one that the program refuses is left out
};

// True once the mail program shows the new mail. False, with the reason, when there is no
// such program to drive or any step but an attachment fails.
bool show_mail_draft(const MailDraft& draft, std::string& error);

}  // namespace kasanemi::platform
