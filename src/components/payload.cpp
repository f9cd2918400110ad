#include "components/payload.h"

#include "core/numbers.h"

namespace kasanemi {

std::string value_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return {};
    case Json::value_t::string: return value.get<std::string>();
    case Json::value_t::number_integer: return number_text(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_float: return decimal_text(value.get<double>());
    default: return value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

namespace {

struct TooDeep {};

// Parsed text nests no deeper than page calls may, so writing it out again cannot exhaust the stack.
constexpr int kMaxDetailDepth = 64;

}  // namespace

Json detail_payload(const Json& detail) {
  if (detail.is_object()) return detail;
  std::string text = value_text(detail);
  if (text.starts_with('{')) {
    try {
      Json parsed = Json::parse(
          text,
          [](int depth, Json::parse_event_t, Json&) {
            if (depth > kMaxDetailDepth) throw TooDeep{};
            return true;
          },
          false);
      if (!parsed.is_discarded() && parsed.is_object()) return parsed;
    } catch (const TooDeep&) {
      // Left as the text it came as.
    }
  }
  return text;
}

std::string readable_line(const Json& data) {
  if (!data.is_object()) return value_text(data);
  std::string line;
  for (const auto& [key, value] : data.items()) {
    if (!line.empty()) line += ' ';
    line += key + "=" + value_text(value);
  }
  return line;
}

}  // namespace kasanemi
