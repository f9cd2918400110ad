// The system's own recognition (Windows.Media.Ocr) through the Windows Runtime. The picture file
// is opened, decoded and recognised; every object of a call is released before it returns, since
// a caller writes the next picture over the same file.
#include "platform/system_ocr.h"

#include <utility>

#include "platform/windows/winrt_runtime.h"

namespace kasanemi::platform {
namespace {

using namespace winrt;

// The factories of the classes recognition needs, obtained once per process.
struct Binding {
  ComRef<IOcrEngineStatics> engines;
  ComRef<ILanguageFactory> languages;
  ComRef<IStorageFileStatics> files;
  ComRef<IBitmapDecoderStatics> decoders;
  ComRef<ISoftwareBitmapStatics> bitmaps;
};

// The static is built on the first call and shared by load() and the readers of error(), so an
// error text belongs to the same attempt that left the classes null.
ClassBinding<Binding>& binding() {
  static ClassBinding<Binding> classes;
  return classes;
}

// Gives all five factories or null. The first get_factory that throws CallError ends the fill, and
// ClassBinding keeps only its text, so later calls return null without another attempt.
Binding* load() {
  return binding().get([](Binding& b) {
    get_factory(L"Windows.Media.Ocr.OcrEngine", b.engines);
    get_factory(L"Windows.Globalization.Language", b.languages);
    get_factory(L"Windows.Storage.StorageFile", b.files);
    get_factory(L"Windows.Graphics.Imaging.BitmapDecoder", b.decoders);
    get_factory(L"Windows.Graphics.Imaging.SoftwareBitmap", b.bitmaps);
  });
}

// A failing call throws out of the whole walk, so a caller gets the complete list or none.
std::vector<RecognisedLine> walk_lines(IOcrResult* result) {
  ComRef<IVectorView<IOcrLine*>> lines;
  check(result->get_Lines(lines.put()), "認識結果の行を読む");
  UINT32 line_count = 0;
  check(lines->get_Size(&line_count), "認識結果の行を数える");
  std::vector<RecognisedLine> out;
  out.reserve(line_count);
  for (UINT32 i = 0; i < line_count; ++i) {
    ComRef<IOcrLine> line;
    check(lines->GetAt(i, line.put()), "認識結果の行を読む");
    ComRef<IVectorView<IOcrWord*>> words;
    check(line->get_Words(words.put()), "行の語を読む");
    UINT32 word_count = 0;
    check(words->get_Size(&word_count), "行の語を数える");
    // Added before the words are read, so a line with no words still keeps its place as an empty
    // entry. The reference stays good because `out` does not grow again until the next line.
    RecognisedLine& kept = out.emplace_back();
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

// The decoder's picture in the first pixel form that works, the decoder's own form last.
void software_bitmap(IBitmapFrameWithSoftwareBitmap& frame, ComRef<ISoftwareBitmap>& bitmap) {
  constexpr std::pair<BitmapPixelFormat, BitmapAlphaMode> kForms[] = {
      {BitmapPixelFormat::Bgra8, BitmapAlphaMode::Premultiplied},
      {BitmapPixelFormat::Bgra8, BitmapAlphaMode::Ignore},
      {BitmapPixelFormat::Gray8, BitmapAlphaMode::Ignore},
  };
  for (const auto& [format, alpha] : kForms) {
    // A form can fail when the conversion starts or while it is awaited; both arrive as CallError
    // and lead to the next form. `bitmap` is set only after a successful await, so a failed form
    // leaves nothing in it.
    try {
      ComRef<IAsyncOperation<ISoftwareBitmap*>> converting;
      check(frame.GetSoftwareBitmapConvertedAsync(format, alpha, converting.put()), "画像の形を変える");
      adopt(bitmap, await(converting.get(), "画像の形を変える"));
      return;
    } catch (const CallError&) {
      // the next form
    }
  }
  // Outside the try: when this last form fails too, the CallError goes on to the caller.
  ComRef<IAsyncOperation<ISoftwareBitmap*>> getting;
  check(frame.GetSoftwareBitmapAsync(getting.put()), "画像を取り出す");
  adopt(bitmap, await(getting.get(), "画像を取り出す"));
}

// An engine for the tag; for a tag the engine does not know, the user's own languages. Null
// when neither gives one.
void make_engine(Binding& b, const std::string& tag, ComRef<IOcrEngine>& engine) {
  ComRef<ILanguage> language;
  // The temporary HString lives to the end of the full expression, so its handle is valid during
  // the call. Results of the two TryCreate calls are not checked; a null `engine` is what counts
  // as failure.
  if (SUCCEEDED(b.languages->CreateLanguage(HString(tag).get(), language.put())) && language)
    b.engines->TryCreateFromLanguage(language.get(), engine.put());
  if (!engine) b.engines->TryCreateFromUserProfileLanguages(engine.put());
}

// Waits for the recognition to end. `result` is filled only on success, which lets recognise()
// call this a second time with the same `result`.
void recognise_bitmap(IOcrEngine& engine, ISoftwareBitmap* bitmap, ComRef<IOcrResult>& result) {
  ComRef<IAsyncOperation<IOcrResult*>> recognising;
  check(engine.RecognizeAsync(bitmap, recognising.put()), "文字を認識する");
  adopt(result, await(recognising.get(), "文字を認識する"));
}

SystemOcrReading recognise(Binding& b, const std::string& path, const std::string& tag) {
  // Needed although load() has run: the factories may have been obtained on another thread, and
  // the runtime is entered per thread.
  enter_runtime();
  ComRef<IRandomAccessStream> stream;
  open_file(*b.files.get(), path, FileAccessMode::Read, stream, "画像ファイル");
  // Closed before returning: the next page is written over this file.
  const StreamCloser closer(stream.get());

  ComRef<IAsyncOperation<IBitmapDecoder*>> decoding;
  check(b.decoders->CreateAsync(stream.get(), decoding.put()), "画像を読み解く");
  ComRef<IBitmapDecoder> decoder;
  adopt(decoder, await(decoding.get(), "画像を読み解く"));
  ComRef<IBitmapFrameWithSoftwareBitmap> frame;
  // The decoder itself also answers as a frame, and the methods that hand out pixels are on that
  // interface.
  check(decoder->QueryInterface(Iid<IBitmapFrameWithSoftwareBitmap>::value, frame.out()), "画像の中身を取り出す");
  ComRef<ISoftwareBitmap> bitmap;
  software_bitmap(*frame.get(), bitmap);

  ComRef<IOcrEngine> engine;
  make_engine(b, tag, engine);
  SystemOcrReading reading;
  // Having no engine is reported by the flag, not as an exception. The picture is decoded before
  // this point, so an unreadable file gives an error even where no engine exists.
  if (!engine) {
    reading.no_engine = true;
    return reading;
  }

  ComRef<IOcrResult> result;
  try {
    recognise_bitmap(*engine.get(), bitmap.get(), result);
  } catch (const CallError&) {
    // Second attempt in grey after any CallError from the first, whose text is dropped. A failure
    // in here leaves recognise() and becomes the error the caller sees. `gray` may go at the
    // closing brace because the recognition has been awaited by then.
    ComRef<ISoftwareBitmap> gray;
    check(b.bitmaps->Convert(bitmap.get(), BitmapPixelFormat::Gray8, gray.put()), "画像を灰色にする");
    recognise_bitmap(*engine.get(), gray.get(), result);
  }
  reading.lines = walk_lines(result.get());
  return reading;
}

}  // namespace

// load() comes first because the text is empty until an attempt has failed; after it, empty means
// that the classes are ready.
std::string system_ocr_unavailable() {
  load();
  return binding().error();
}

// An empty list can mean missing classes, a failed call or no installed recogniser;
// system_ocr_unavailable() tells the first apart. Tags read before a failure are discarded.
std::vector<std::string> system_ocr_languages() {
  Binding* bound = load();
  if (!bound) return {};
  try {
    ComRef<IVectorView<ILanguage*>> list;
    check(bound->engines->get_AvailableRecognizerLanguages(list.put()), "認識できる言語を調べる");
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

// The longest picture side in pixels that the engine accepts, or 0 when it cannot be learnt; a
// caller must not take 0 as a real limit.
int system_ocr_max_dimension() {
  Binding* bound = load();
  UINT32 value = 0;
  if (!bound || FAILED(bound->engines->get_MaxImageDimension(&value))) return 0;
  return static_cast<int>(value);
}

SystemOcrReading system_ocr_read(const std::string& path, const std::string& language) {
  Binding* bound = load();
  if (!bound) return {{}, binding().error(), false};
  try {
    // CallError stops here and becomes the text of the reading, so callers look at the returned
    // value for failures of the runtime.
    return recognise(*bound, path, language);
  } catch (const CallError& e) {
    return {{}, e.what(), false};
  }
}

}  // namespace kasanemi::platform
