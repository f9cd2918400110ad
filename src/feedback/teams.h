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

// JSON with ", " and ": " between items, keys in their order, everything outside ASCII as
// \u escapes (surrogate pairs beyond U+FFFF).
std::string ascii_json(const Json& value);

std::string teams_shape(const Config& cfg, std::string_view url);
Json teams_payload(const std::string& shape, const std::string& subject, const std::vector<Fact>& facts,
                    const std::string& text);

// Ampersand, angle brackets and both quotes as entity references.
std::string html_escape(std::string_view text);

Leg send_teams(Desk& desk, const Config& cfg, const Json& payload, const std::string& subject, std::size_t image_count);

}  // namespace kasanemi::feedback
