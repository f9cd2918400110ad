#pragma once
// Generated FAQ entries for round-trip tests.
#include <random>
#include <string>
#include <vector>

#include "core/text.h"
#include "faq/store.h"

namespace kasanemi::faq {

// Entries made of the pieces that trip a Markdown reader, normalised the way the store keeps
// them (trimmed questions and categories, answers without blanks at either end).
inline std::vector<Entry> generated_entries(std::mt19937& random, size_t count) {
  static const std::vector<std::string> answer_lines = {
      "## 注意", "##  ", "## ", "##x", "##\u3000全角", "\\## 手書きの逃がし", "\\\\## 二つ", "# 見出し1", "### 見出し3",
      "```", "```js", "~~~", "````", "  ```", "\\```", "``` a`b", "    字下げのコード", "\tタブ", "分類: 偽の分類",
      "カテゴリ：偽", "Category:x", "  分類 : y", "普通の行", "日本語のテキストです。", "", "   ", "> 引用", "- 項目",
      "| a | b |", "&#10;", "&#38;", "<b>太字</b>", "末尾の空白  ", "　全角の字下げ"};
  static const std::vector<std::string> text_pieces = {
      "質問", "## ", "\n", "\r\n", "\r", "&#10;", "&#13;", "&#38;", "&", "#", "分類: ", "```", "\\", "よくある",
      "Q", " ", "\u3000", "改行\nのある"};
  auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
  };
  auto text = [&](size_t most) {
    std::string out;
    for (size_t n = std::uniform_int_distribution<size_t>(0, most)(random); n > 0; --n) out += pick(text_pieces);
    return trim(out);
  };
  std::vector<Entry> entries;
  for (size_t i = 0; i < count; ++i) {
    Entry e;
    e.question = trim(text(4) + " " + std::to_string(i));
    e.category = random() % 2 ? text(3) : "";
    std::string answer;
    for (size_t n = std::uniform_int_distribution<size_t>(0, 8)(random); n > 0; --n)
      answer += (answer.empty() ? "" : "\n") + pick(answer_lines);
    // Answers keep the first line's indentation; the store trims a saved one whole.
    e.answer = random() % 2 ? trim(answer) : trim_end(answer);
    while (!e.answer.empty() && e.answer.find('\n') != std::string::npos &&
           trim(e.answer.substr(0, e.answer.find('\n'))).empty())
      e.answer.erase(0, e.answer.find('\n') + 1);
    if (trim(e.answer).empty()) e.answer.clear();
    entries.push_back(e);
  }
  return entries;
}

}  // namespace kasanemi::faq
