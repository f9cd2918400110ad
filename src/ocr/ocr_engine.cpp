// What the adapter does whatever engine stands behind it: word joining, reading order and the
// texts that tell users whether recognition can run.
#include "ocr/ocr_engine.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/text.h"

namespace kasanemi {
namespace {

// First and last code points of a UTF-8 text that is not empty.
char32_t first_code_point(std::string_view text) {
  // Four bytes are the longest UTF-8 sequence, so the prefix holds the first character whole; a
  // later one may be cut, but only the front is used.
  const std::u32string points = to_utf32(text.substr(0, std::min<size_t>(text.size(), 4)));
  return points.empty() ? U'\uFFFD' : points.front();
}

char32_t last_code_point(std::string_view text) {
  // An empty text would wrap this index round, so callers must pass at least one byte. The loop
  // then steps back over continuation bytes (10xxxxxx) to the lead byte of the last character.
  size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  const std::u32string points = to_utf32(text.substr(start));
  return points.empty() ? U'\uFFFD' : points.back();
}

// A blank goes only between two ASCII characters, so Japanese text is joined without gaps.
bool needs_blank(char32_t before, char32_t after) {
  constexpr std::u32string_view no_blank_before = U",.!?;:)]}%";
  constexpr std::u32string_view no_blank_after = U"([{$";
  return before < 128 && after < 128 && no_blank_before.find(after) == std::u32string_view::npos &&
         no_blank_after.find(before) == std::u32string_view::npos;
}

std::string joined(const std::vector<std::string>& tags) {
  std::string text;
  for (const auto& tag : tags) text += (text.empty() ? "" : ", ") + tag;
  return text;
}

}  // namespace

// Each word is compared with the end of the text built so far, so empty words leave no trace:
// "Total", ":", "5" becomes "Total: 5".
std::string join_words(const std::vector<OcrWord>& words) {
  std::string text;
  for (const auto& word : words) {
    if (word.text.empty()) continue;
    if (!text.empty() && needs_blank(last_code_point(text), first_code_point(word.text))) text += ' ';
    text += word.text;
  }
  return text;
}

namespace {

// Limits on the 0 to 100 scale of confidence_of(); a line is dropped when it falls below the one
// that applies to it.
constexpr double kHardlySure = 30;
constexpr double kSymbolsDoubted = 70;
constexpr double kAcrossVertical = 60;

// Letters and digits of the scripts a Japanese page is written in; the rest counts as symbols.
bool is_letter(char32_t c) {
  // The middle dot U+30FB is left out of the kana range because it is punctuation; the long vowel
  // mark U+30FC counts as a letter.
  return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
         (c >= 0x3041 && c <= 0x30FF && c != 0x30FB) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) ||
         (c >= 0xFF41 && c <= 0xFF5A) || (c >= 0xFF66 && c <= 0xFF9F) || (c >= 0xC0 && c <= 0x24F);
}

bool only_bars(const std::string& text) {
  const std::u32string points = to_utf32(text);
  return !points.empty() && std::all_of(points.begin(), points.end(), [](char32_t c) {
    return c == U'|' || c == U'\uFF5C' || c == U'\u4E28' || c == U'\u2502';
  });
}

}  // namespace

// Works in two passes, since whether the page is vertical must be known before any line can be
// judged against it. Lines whose words carry no confidence skip every threshold and are kept.
std::vector<OcrBlock> without_noise(std::vector<OcrBlock> blocks) {
  double vertical_chars = 0, all_chars = 0;
  for (const auto& block : blocks)
    for (const auto& line : block.lines)
      for (const auto& word : line) {
        const double n = static_cast<double>(to_utf32(word.text).size());
        all_chars += n;
        if (block.vertical) vertical_chars += n;
      }
  // More than half is needed: 50 vertical characters of 100 do not make a vertical page.
  const bool vertical_page = all_chars > 0 && vertical_chars * 2 > all_chars;
  for (auto& block : blocks) {
    std::vector<OcrLine> kept;
    for (auto& line : block.lines) {
      // Bars go before the line is scored, so they count neither towards its confidence nor as
      // symbols. Words without a confidence stay even if they are bars.
      std::erase_if(line, [](const OcrWord& w) { return only_bars(w.text) && w.confidence >= 0; });
      if (line.empty()) continue;
      const int confidence = confidence_of({OcrBlock{{line}}});
      if (confidence >= 0) {
        size_t letters = 0, characters = 0;
        for (const auto& word : line)
          for (const char32_t c : to_utf32(word.text)) {
            ++characters;
            letters += is_letter(c);
          }
        if (confidence < kHardlySure) continue;
        // With 2 letters in 5 characters (4 < 5) a line needs 70 to stay; with 2 in 4 it passes
        // here.
        if (letters * 2 < characters && confidence < kSymbolsDoubted) continue;
        // On a vertical page a horizontal line of one or two characters goes however sure the
        // engine was; a longer one needs 60.
        if (vertical_page && !block.vertical && (characters <= 2 || confidence < kAcrossVertical)) continue;
      }
      kept.push_back(std::move(line));
    }
    // A block left without lines stays in the list; lines_in_order() skips such blocks.
    block.lines = std::move(kept);
  }
  return blocks;
}

// The mean is weighted by code points: three characters at 90 and one at 50 give (270 + 50) / 4 =
// 80. Words with a negative confidence are left out, and -1 means that no character had one.
int confidence_of(const std::vector<OcrBlock>& blocks) {
  double weighted = 0, characters = 0;
  for (const auto& block : blocks)
    for (const auto& line : block.lines)
      for (const auto& word : line) {
        if (word.confidence < 0) continue;
        const double length = static_cast<double>(to_utf32(word.text).size());
        weighted += std::min(100.0, word.confidence) * length;
        characters += length;
      }
  return characters > 0 ? static_cast<int>(std::lround(weighted / characters)) : -1;
}

// The first match in the engine's own order wins, and its tag is returned with its spelling
// unchanged.
std::optional<std::string> OcrAdapter::japanese_tag() {
  for (const auto& tag : languages())
    if (to_lower(tag).starts_with("ja")) return tag;
  return std::nullopt;
}

std::string OcrAdapter::state() {
  const auto which = binding();
  if (!which) {
    const std::string error = load_error();
    return "使えません: " + (error.empty() ? std::string("部品が入っていません") : error);
  }
  const auto tags = languages();
  if (tags.empty()) return "使えません: 認識できる言語がありません";
  const bool japanese = std::any_of(tags.begin(), tags.end(), [](const std::string& t) {
    return to_lower(t).starts_with("ja");
  });
  return std::string(japanese ? "使えます" : "使えます（日本語なし）") + "（" + joined(tags) + " / " + *which + "）";
}

// The binding is asked first, so languages() is not called when there is none.
bool OcrAdapter::available() { return binding() && japanese_tag(); }

// Tests the same conditions as available(), in the same order, so an empty result means
// recognition can run.
std::string OcrAdapter::unavailable_reason() {
  if (!binding()) {
    const std::string error = load_error();
    return "この実行ファイルには文字認識の部品が入っていません（" + (error.empty() ? std::string("詳細不明") : error) +
           "）。";
  }
  const auto tags = languages();
  const OcrEngineNames& names = ocr_engine_names();
  if (tags.empty()) return "この PC の " + names.engine + " には、認識できる言語が入っていません。";
  const bool japanese = std::any_of(tags.begin(), tags.end(), [](const std::string& t) {
    return to_lower(t).starts_with("ja");
  });
  if (!japanese)
    return "この PC の " + names.engine + " には日本語の文字認識が入っていません（使えるのは " + joined(tags) +
           "）。\n" + names.japanese_hint;
  return "";
}

}  // namespace kasanemi
