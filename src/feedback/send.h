#pragma once
// `send`: settings re-read, destinations and input checked, subject and body built, the
// local copy stored, mail then Teams delivered, one combined result.
#include "core/failure.h"

namespace kasanemi::feedback {

class Desk;

// An entry of the page's `targets` counts as chosen when true, a non-zero number or
// non-empty text.
bool truthy(const Json& value);

Json send_report(Desk& desk, const Json& payload);

}  // namespace kasanemi::feedback
