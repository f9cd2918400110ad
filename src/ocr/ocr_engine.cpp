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
  const std::u32string points = to_utf32(text.substr(0, std::min<size_t>(text.size(), 4)));
  return points.empty() ? U'\uFFFD' : points.front();
}

char32_t last_code_point(std::string_view text) {
  size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  const std::u32string points = to_utf32(text.substr(start));
  return points.empty() ? U'\uFFFD' : points.back();
}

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

std::string _join_words(const std::vector<OcrWord>& words) {
  std::string text;
  for (const auto& word : words) {
    if (word.text.empty()) continue;
    if (!text.empty() && needs_blank(last_code_point(text), first_code_point(word.text))) text += ' ';
    text += word.text;
  }
  return text;
}

std::vector<std::string> _lines_in_order(const std::vector<OcrLine>& lines) {
  struct Item {
    double top;
    double left;
    double height;
    std::string text;
  };
  std::vector<Item> items;
  for (const auto& line : lines) {
    if (line.empty()) continue;
    Item item{line.front().y, line.front().x, line.front().height, _join_words(line)};
    for (const auto& word : line) {
      item.top = std::min(item.top, word.y);
      item.left = std::min(item.left, word.x);
      item.height = std::max(item.height, word.height);
    }
    items.push_back(std::move(item));
  }
  if (items.empty()) return {};

  std::vector<double> heights;
  for (const auto& item : items) heights.push_back(item.height);
  std::sort(heights.begin(), heights.end());
  double band = heights[heights.size() / 2];
  if (band == 0) band = 10;
  band *= 0.6;

  // Fixed bands, halves to the even neighbour (the default rounding mode of nearbyint).
  auto row = [band](const Item& item) { return std::nearbyint(item.top / band); };
  std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
    const double ra = row(a), rb = row(b);
    return ra != rb ? ra < rb : a.left < b.left;
  });
  std::vector<std::string> texts;
  for (auto& item : items) texts.push_back(std::move(item.text));
  return texts;
}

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

bool OcrAdapter::available() { return binding() && japanese_tag(); }

std::string OcrAdapter::unavailable_reason() {
  if (!binding()) {
    const std::string error = load_error();
    return "この実行ファイルには文字認識の部品が入っていません（" + (error.empty() ? std::string("詳細不明") : error) +
           "）。";
  }
  const auto tags = languages();
  if (tags.empty()) return "この PC の Tesseract には、認識できる言語が入っていません。";
  const bool japanese = std::any_of(tags.begin(), tags.end(), [](const std::string& t) {
    return to_lower(t).starts_with("ja");
  });
  if (!japanese)
    return "この PC の Tesseract には日本語の文字認識が入っていません（使えるのは " + joined(tags) +
           "）。\n端末の sudo apt install tesseract-ocr-jpn から追加できることがあります。";
  return "";
}

}  // namespace kasanemi
