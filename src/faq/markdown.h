#pragma once
// The FAQ Markdown form: "## " heads are questions, an optional "分類:" line follows, the
// rest up to the next head is the answer. What to_md writes, parse_md reads back.
#include <string>
#include <string_view>
#include <vector>

#include "faq/store.h"

namespace kasanemi::faq {

// UTF-8 (a BOM dropped), then CP932, then EUC-JP; else UTF-8 with U+FFFD replacements.
std::string decode_bytes(std::string_view bytes);

std::vector<Entry> parse_md(std::string_view text);

// Title: `title`, else "FAQ（app）" when `app` is set, else "FAQ".
std::string to_md(const std::vector<Entry>& entries, std::string_view title = {}, std::string_view app = {});

}  // namespace kasanemi::faq
