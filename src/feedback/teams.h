#pragma once
// The Teams leg: a MessageCard, an Adaptive Card message or plain text, posted as JSON to an
// Incoming Webhook or a Power Automate flow.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "feedback/mail.h"
#include "feedback/settings.h"
#include "core/failure.h"

namespace kasanemi::feedback {

class Desk;

using Fact = std::pair<std::string, std::string>;

// JSON with ", " and ": " between items, keys in their order, text as UTF-8 (only quotes,
// backslashes and control characters escaped): Japanese takes a third of the room that
// \u escapes would, and the post has to fit Teams' limit.
std::string json_text(const Json& value);

std::string teams_shape(const Config& cfg, std::string_view url);
Json teams_payload(const std::string& shape, const std::string& subject, const std::vector<Fact>& facts,
                    const std::string& text);

// Ampersand, angle brackets and both quotes as entity references.
std::string html_escape(std::string_view text);

// Where the report's pictures went, for the note in the post: it says they are in the mail
// only when the mail that carries them went out (or was opened as a draft).
struct ImagesForTeams {
  std::size_t stored = 0;
  std::size_t in_sent_mail = 0;
  std::size_t in_draft = 0;
  bool mail_sent = false;  // the mail with the whole text went out, or its draft was opened
};

// Whether the address is one of an Incoming Webhook connector, whose answers are read as it
// gives them (a 200 with its words when it did not post).
bool is_connector_address(std::string_view url);

Leg send_teams(Desk& desk, const Config& cfg, const Json& payload, const std::string& subject,
               const ImagesForTeams& images);

}  // namespace kasanemi::feedback
