// The listing as JSON text, written as the rows come: the same bytes that dumping the list
// record gives, without a tree of values per entry.
#include <cstdio>

#include "faq/store.h"

namespace kasanemi::faq {
namespace {

// Strict UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool valid_utf8(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Past the end this gives 0, which is no continuation byte, so a sequence cut short fails in
    // the loop below without a bounds check of its own: E3 81 at the end of the text reads 0 for
    // its third byte.
    auto at = [&](size_t k) { return i + k < n ? static_cast<unsigned char>(text[i + k]) : 0u; };
    auto tail = [](unsigned b) { return b >= 0x80 && b <= 0xBF; };
    size_t length = 0;
    // C0 and C1 could only begin overlong forms of ASCII, so they fall through to the refusal with
    // stray continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      const unsigned b = at(1);
      // E0 80 to E0 9F would spell something below U+0800, and ED A0 to ED BF the surrogates. Only
      // one side is tested here; the loop checks the rest of the range.
      if ((c == 0xE0 && b < 0xA0) || (c == 0xED && b > 0x9F)) return false;
      length = 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      const unsigned b = at(1);
      // The same for four bytes: F0 needs 90 or more to reach U+10000, and F4 90 would already be
      // U+110000.
      if ((c == 0xF0 && b < 0x90) || (c == 0xF4 && b > 0x8F)) return false;
      length = 4;
    } else {
      return false;
    }
    for (size_t k = 1; k < length; ++k)
      if (!tail(at(k))) return false;
    i += length;
  }
  return true;
}

void put_string(std::string& out, std::string_view text) {
  if (!valid_utf8(text)) {  // rare: the JSON library decides how broken bytes are replaced
    out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
    return;
  }
  out += '"';
  size_t plain = 0;  // start of the stretch that needs no escape
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // For a"b the quote at 1 flushes "a" and moves `plain` to 2; the append after the loop adds
    // "b".
    out.append(text.substr(plain, i - plain));
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        char escaped[8];
        // Only control bytes below 0x20 get here, so the six characters and the final zero fit in
        // eight.
        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
        out += escaped;
      }
    }
  }
  out.append(text.substr(plain));
  out += '"';
}

// The key is not escaped, so pass only plain literals.
void put_key(std::string& out, const char* key) {
  out += '"';
  out += key;
  out += "\":";
}

}  // namespace

std::string Store::list_json(std::string_view q, std::string_view category) const {
  std::string out = "{\"ok\":true,\"items\":[";
  bool first = true;
  // Rows are written while the query runs, so the totals and categories, known once it returns,
  // must follow the items. Each text view is copied into `out` before the callback ends.
  const Listing listing = read_listing(q, category, [&](const Statement& row) {
    out += first ? "{" : ",{";
    first = false;
    put_key(out, "id");
    out += std::to_string(row.integer(0));
    out += ',';
    put_key(out, "question");
    put_string(out, row.text_view(1));
    out += ',';
    put_key(out, "answer");
    put_string(out, row.text_view(2));
    out += ',';
    put_key(out, "category");
    put_string(out, row.text_view(3));
    out += ',';
    put_key(out, "sort");
    out += std::to_string(row.integer(4));
    out += ',';
    put_key(out, "created_at");
    put_string(out, row.text_view(5));
    out += ',';
    put_key(out, "updated_at");
    put_string(out, row.text_view(6));
    out += ',';
    put_key(out, "rev");
    out += std::to_string(row.integer(7));
    out += '}';
  });
  out += "],";
  put_key(out, "categories");
  out += '[';
  for (size_t i = 0; i < listing.categories.size(); ++i) {
    if (i) out += ',';
    put_string(out, listing.categories[i]);
  }
  out += "],";
  put_key(out, "total");
  out += std::to_string(listing.total) + ",";
  put_key(out, "hit");
  out += std::to_string(listing.hit) + ",";
  put_key(out, "app");
  put_string(out, app());
  out += ',';
  put_key(out, "image_base");
  put_string(out, image_base());
  // Both keys are left out entirely when the store is writable.
  if (listing.read_only) {
    out += ',';
    put_key(out, "read_only");
    out += "true,";
    put_key(out, "notice");
    put_string(out, READ_ONLY_NOTICE);
  }
  out += '}';
  return out;
}

}  // namespace kasanemi::faq
