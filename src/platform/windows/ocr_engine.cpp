// The OCR adapter over the system's own engine (Windows.Media.Ocr). The image file is opened,
// decoded and recognised through the Windows Runtime; every object of a call is released
// before it returns, since the pipeline writes the next page over the same file.
#include <memory>

#include "core/failure.h"
#include "ocr/ocr_engine.h"
#include "platform/windows/winrt_runtime.h"

namespace kasanemi {
namespace {

using platform::ComRef;
using namespace winrt;

// The factories of the classes recognition needs, obtained once per process.
struct Binding {
  ComRef<IOcrEngineStatics> engines;
  ComRef<ILanguageFactory> languages;
  ComRef<IStorageFileStatics> files;
  ComRef<IBitmapDecoderStatics> decoders;
  // Needed only for the second attempt in recognize, which converts the picture to gray.
  ComRef<ISoftwareBitmapStatics> bitmaps;
};

// Copies the words and their boxes out of the runtime's objects into plain values, in the order
// the engine lists them; arranging the lines is left to lines_in_order.
std::vector<OcrLine> walk_lines(IOcrResult* result) {
  ComRef<IVectorView<IOcrLine*>> lines;
  check(result->get_Lines(lines.put()), "認識結果の行を読む");
  UINT32 line_count = 0;
  check(lines->get_Size(&line_count), "認識結果の行を数える");
  std::vector<OcrLine> out;
  out.reserve(line_count);
  for (UINT32 i = 0; i < line_count; ++i) {
    ComRef<IOcrLine> line;
    check(lines->GetAt(i, line.put()), "認識結果の行を読む");
    ComRef<IVectorView<IOcrWord*>> words;
    check(line->get_Words(words.put()), "行の語を読む");
    UINT32 word_count = 0;
    check(words->get_Size(&word_count), "行の語を数える");
    // Added before its words are read, so a line without words still keeps an empty entry. The
    // reference is used only until the next emplace_back.
    OcrLine& kept = out.emplace_back();
    for (UINT32 k = 0; k < word_count; ++k) {
      ComRef<IOcrWord> word;
      check(words->GetAt(k, word.put()), "語を読む");
      HString text;
      check(word->get_Text(text.out()), "語の文字を読む");
      Rect box{};
      check(word->get_BoundingRect(&box), "語の位置を読む");
      kept.push_back({utf8_of(text.get()), box.X, box.Y, box.Width, box.Height});
    }
  }
  return out;
}

// The methods that need the runtime go through load(), which gives the shared factories or null.
// Failed runtime calls surface as CallError inside the class and are turned into an empty list or
// a Failure before they reach the caller.
class WindowsOcrAdapter final : public OcrAdapter {
 public:
  // An empty list can mean that no language is installed, that the factories could not be obtained
  // or that a call failed; load_error() tells about the factories only.
  std::vector<std::string> languages() override {
    Binding* bound = load();
    if (!bound) return {};
    try {
      ComRef<IVectorView<ILanguage*>> list;
      check(bound->engines->get_AvailableRecognizerLanguages(list.put()),
            "認識できる言語を調べる");
      UINT32 count = 0;
      check(list->get_Size(&count), "認識できる言語を数える");
      std::vector<std::string> tags;
      for (UINT32 i = 0; i < count; ++i) {
        ComRef<ILanguage> language;
        check(list->GetAt(i, language.put()), "言語を読む");
        HString tag;
        check(language->get_LanguageTag(tag.out()), "言語の名前を読む");
        tags.push_back(utf8_of(tag.get()));
      }
      return tags;
    } catch (const CallError&) {
      return {};
    }
  }

  // 4000 stands in when the factories are missing, the query fails or the engine answers 0, so the
  // caller gets a positive limit in those cases too.
  int max_dimension() override {
    Binding* bound = load();
    UINT32 value = 0;
    if (!bound || FAILED(bound->engines->get_MaxImageDimension(&value)) || value == 0) return 4000;
    return static_cast<int>(value);
  }

  // Without a tag the one from japanese_tag() is used, and having none is an error before the
  // image is touched. A missing binding or language is an OcrError, while a runtime call failing
  // during recognition becomes an OSError.
  std::string image_to_text(const std::string& path, const std::optional<std::string>& tag) override {
    Binding* bound = load();
    if (!bound) throw Failure("OcrError", "Windows の文字認識を呼べません。\n" + load_error());
    const std::optional<std::string> wanted = tag ? tag : japanese_tag();
    if (!wanted) throw Failure("OcrError", "この PC には日本語の文字認識が入っていません。");
    try {
      return recognize(*bound, path, *wanted);
    } catch (const CallError& e) {
      throw Failure("OSError", e.what());
    }
  }

 protected:
  std::optional<std::string> binding() override {
    if (!load()) return std::nullopt;
    return "primary";
  }
  std::string load_error() override {
    // Run first so that the error read below belongs to an actual attempt to load.
    load();
    return _binding.error();
  }

 private:
  // The list has to cover each member of Binding: recognize and make_engine use the factories
  // without testing them for null.
  Binding* load() {
    return _binding.get([](Binding& b) {
      get_factory(L"Windows.Media.Ocr.OcrEngine", b.engines);
      get_factory(L"Windows.Globalization.Language", b.languages);
      get_factory(L"Windows.Storage.StorageFile", b.files);
      get_factory(L"Windows.Graphics.Imaging.BitmapDecoder", b.decoders);
      get_factory(L"Windows.Graphics.Imaging.SoftwareBitmap", b.bitmaps);
    });
  }

  // Goes from file to stream, decoder, bitmap, engine and result, each step waiting for the one
  // before, then joins the ordered lines into one text.
  std::string recognize(Binding& b, const std::string& path, const std::string& tag) {
    enter_runtime();
    // Declared ahead of the closer: locals are destroyed in reverse order, so the stream is closed
    // while this reference still holds it.
    ComRef<IRandomAccessStream> stream;
    open_file(*b.files.get(), path, FileAccessMode::Read, stream, "画像ファイル");
    // Closed before returning: the next page is written over this file.
    const StreamCloser closer(stream.get());

    ComRef<IAsyncOperation<IBitmapDecoder*>> decoding;
    check(b.decoders->CreateAsync(stream.get(), decoding.put()),
          "画像を読み解く");
    ComRef<IBitmapDecoder> decoder;
    adopt(decoder, await(decoding.get(), "画像を読み解く"));
    ComRef<IBitmapFrameWithSoftwareBitmap> frame;
    check(decoder->QueryInterface(Iid<IBitmapFrameWithSoftwareBitmap>::value, frame.out()), "画像の中身を取り出す");
    ComRef<ISoftwareBitmap> bitmap;
    software_bitmap(*frame.get(), bitmap);

    ComRef<IOcrEngine> engine;
    make_engine(b, tag, engine);

    ComRef<IOcrResult> result;
    // A bitmap the engine refuses is converted to Gray8 and tried once more. If that fails as
    // well, the CallError leaves this method and image_to_text reports it.
    try {
      recognise_bitmap(*engine.get(), bitmap.get(), result);
    } catch (const CallError&) {
      ComRef<ISoftwareBitmap> gray;
      check(b.bitmaps->Convert(bitmap.get(), BitmapPixelFormat::Gray8, gray.put()),
            "画像を灰色にする");
      recognise_bitmap(*engine.get(), gray.get(), result);
    }
    std::string text;
    // The newline goes in front of a line only once text has content: "a", "", "b" gives "a\n\nb",
    // but a leading "" adds nothing, so "", "b" gives just "b".
    for (const std::string& line : lines_in_order(walk_lines(result.get()))) text += (text.empty() ? "" : "\n") + line;
    return text;
  }

  // The decoder's picture in the first pixel form that works, the decoder's own form last.
  static void software_bitmap(IBitmapFrameWithSoftwareBitmap& frame, ComRef<ISoftwareBitmap>& bitmap) {
    constexpr std::pair<BitmapPixelFormat, BitmapAlphaMode> kForms[] = {
        {BitmapPixelFormat::Bgra8, BitmapAlphaMode::Premultiplied},
        {BitmapPixelFormat::Bgra8, BitmapAlphaMode::Ignore},
        {BitmapPixelFormat::Gray8, BitmapAlphaMode::Ignore},
    };
    // A form that fails, in the call or in the wait, only moves on to the next. The request after
    // the loop has no such catch, so its failure reaches the caller.
    for (const auto& [format, alpha] : kForms) {
      try {
        ComRef<IAsyncOperation<ISoftwareBitmap*>> converting;
        check(frame.GetSoftwareBitmapConvertedAsync(format, alpha, converting.put()),
              "画像の形を変える");
        adopt(bitmap, await(converting.get(), "画像の形を変える"));
        return;
      } catch (const CallError&) {
        // the next form
      }
    }
    ComRef<IAsyncOperation<ISoftwareBitmap*>> getting;
    check(frame.GetSoftwareBitmapAsync(getting.put()),
          "画像を取り出す");
    adopt(bitmap, await(getting.get(), "画像を取り出す"));
  }

  // An engine for the tag; for a tag the engine does not know, the user's own languages.
  static void make_engine(Binding& b, const std::string& tag, ComRef<IOcrEngine>& engine) {
    ComRef<ILanguage> language;
    // The temporary HString lives until the end of this condition, long enough for the call.
    // Whether an engine came out is judged by the pointer, not by the results of the two TryCreate
    // calls, so a failed call and an unsupported language both lead to the fallback.
    if (SUCCEEDED(b.languages->CreateLanguage(HString(tag).get(), language.put())) &&
        language)
      b.engines->TryCreateFromLanguage(language.get(), engine.put());
    if (!engine) b.engines->TryCreateFromUserProfileLanguages(engine.put());
    if (!engine) throw Failure("OcrError", "OCR の仕組みを用意できませんでした。");
  }

  static void recognise_bitmap(IOcrEngine& engine, ISoftwareBitmap* bitmap, ComRef<IOcrResult>& result) {
    ComRef<IAsyncOperation<IOcrResult*>> recognising;
    check(engine.RecognizeAsync(bitmap, recognising.put()),
          "文字を認識する");
    adopt(result, await(recognising.get(), "文字を認識する"));
  }

  ClassBinding<Binding> _binding;
};

}  // namespace

// Made on the first call and shared by later ones, so they all use the same set of factories;
// initialisation of a local static is thread-safe.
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
