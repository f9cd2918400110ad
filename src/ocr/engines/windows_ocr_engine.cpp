// The OCR adapter over the system's own engine on Windows (Windows.Media.Ocr, reached through
// platform/system_ocr.h): the system's lines of words are put into reading order here, and its
// failures become the texts users see.
#include <memory>

#include "core/failure.h"
#include "ocr/ocr_engine.h"
#include "platform/system_ocr.h"

namespace kasanemi {
namespace {

// The system gives no confidence: the words keep "does not say".
std::vector<OcrLine> lines_of(const std::vector<platform::RecognisedLine>& recognised) {
  std::vector<OcrLine> lines;
  lines.reserve(recognised.size());
  for (const platform::RecognisedLine& line : recognised) {
    OcrLine& kept = lines.emplace_back();
    for (const platform::RecognisedWord& word : line)
      kept.push_back({word.text, word.x, word.y, word.width, word.height});
  }
  return lines;
}

class WindowsOcrAdapter final : public OcrAdapter {
 public:
  std::vector<std::string> languages() override { return platform::system_ocr_languages(); }

  int max_dimension() override {
    const int value = platform::system_ocr_max_dimension();
    return value == 0 ? 4000 : value;
  }

  std::string image_to_text(const std::string& path, const std::optional<std::string>& tag) override {
    if (const std::string error = platform::system_ocr_unavailable(); !error.empty())
      throw Failure("OcrError", "Windows の文字認識を呼べません。\n" + error);
    const std::optional<std::string> wanted = tag ? tag : japanese_tag();
    if (!wanted) throw Failure("OcrError", "この PC には日本語の文字認識が入っていません。");
    const platform::SystemOcrReading reading = platform::system_ocr_read(path, *wanted);
    if (!reading.error.empty()) throw Failure("OSError", reading.error);
    if (reading.no_engine) throw Failure("OcrError", "OCR の仕組みを用意できませんでした。");
    std::string text;
    for (const std::string& line : lines_in_order(lines_of(reading.lines))) text += (text.empty() ? "" : "\n") + line;
    return text;
  }

 protected:
  std::optional<std::string> binding() override {
    if (!platform::system_ocr_unavailable().empty()) return std::nullopt;
    return "primary";
  }
  std::string load_error() override { return platform::system_ocr_unavailable(); }
};

}  // namespace

std::shared_ptr<OcrAdapter> system_ocr_adapter() {
  static const auto adapter = std::make_shared<WindowsOcrAdapter>();
  return adapter;
}

// Each recognition makes and releases its own engine; a thread keeps nothing.
void release_thread_engine() {}

const OcrEngineNames& ocr_engine_names() {
  static const OcrEngineNames names{
      "ocr_win", "Windows", "Windows.Data.Pdf", "",
      "[設定]→[時刻と言語]→[言語と地域]→日本語の […]→[言語のオプション]から追加できることがあります。"};
  return names;
}

}  // namespace kasanemi
