#pragma once
// Details the page sends with its events: an object, JSON text of an object, or plain text.
#include <string>

#include "core/failure.h"

namespace kasanemi {

// An object stays an object; text that begins with "{" and parses to an object becomes it;
// anything else becomes text (no value: empty text).
Json detail_payload(const Json& detail);

// One line: an object as "key=value" pairs joined by blanks, anything else as its text.
std::string readable_line(const Json& data);

// The text form of one value: strings as they are, numbers in their shortest form.
std::string value_text(const Json& value);

}  // namespace kasanemi
