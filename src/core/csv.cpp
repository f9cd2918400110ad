#include "core/csv.h"

namespace kasanemi {

std::string csv_cell(std::string_view text) {
  // A lone CR ends a row for most readers, so it is quoted like LF.
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::vector<std::vector<std::string>> parse_csv(std::string_view text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool in_quotes = false;
  // Whether the current line has begun; text after the last line break that is empty
  // must not become a row of one empty field.
  bool line_started = false;

  const auto end_row = [&] {
    row.push_back(std::move(field));
    field.clear();
    rows.push_back(std::move(row));
    row.clear();
    line_started = false;
  };

  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_quotes) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        in_quotes = false;
      }
      continue;
    }
    line_started = true;
    switch (c) {
      case '"':
        // Only an opening quote starts a quoted section; a stray one mid-field is kept,
        // as spreadsheets write it back.
        if (field.empty()) {
          in_quotes = true;
        } else {
          field += c;
        }
        break;
      case ',':
        row.push_back(std::move(field));
        field.clear();
        break;
      case '\r':
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        end_row();
        break;
      case '\n':
        end_row();
        break;
      default:
        field += c;
    }
  }
  // An unclosed quote keeps whatever followed it rather than losing the row.
  if (line_started || in_quotes) end_row();
  return rows;
}

}  // namespace kasanemi
