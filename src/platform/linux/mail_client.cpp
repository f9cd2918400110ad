#include "platform/mail_client.h"

namespace kasanemi::platform {

// Linux desktops offer no mail program automation of this kind: the draft file route serves.
bool show_mail_draft(const MailDraft&, std::string& error) {
  error = "Outlook の自動操作はこのシステムにありません";
  return false;
}

}  // namespace kasanemi::platform
