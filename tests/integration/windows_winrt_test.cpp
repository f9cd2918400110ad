// The Windows Runtime plumbing against the test double of the OCR and PDF classes, activated by
// Wine's runtime from the registry as Windows activates its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../support/winrt_double.h"
#include "platform/windows/wide.h"
#include "platform/windows/winrt_runtime.h"

namespace kasanemi::winrt {
namespace {

namespace fs = std::filesystem;
using platform::ComRef;

// Typed access to the slot inside a ComRef, for calls that return an interface through a T**.
// Writing `*out(ref) = await(...)` puts the pointer straight into the slot without an AddRef here,
// so the ComRef takes over the reference it is given.
template <class T>
T** out(ComRef<T>& ref) {
  return reinterpret_cast<T**>(ref.out());
}

// The code a call threw, or S_OK when it did not throw.
template <class Call>
HRESULT code_of(Call call) {
  // Only CallError is turned into a code; any other exception passes through and fails the test.
  // S_OK therefore means no more than that nothing was thrown.
  try {
    call();
  } catch (const CallError& error) {
    return error.code();
  }
  return S_OK;
}

// Takes ownership of the handle: the text is copied first, then the HSTRING is deleted, so the
// caller must not use or delete it afterwards.
std::string text_of(HSTRING text) {
  std::string utf8 = utf8_of(text);
  WindowsDeleteString(text);
  return utf8;
}

// Writes four bytes, lowest first, as BMP headers hold them: 54 becomes 36 00 00 00 in hex.
// Nothing checks that at + 4 stays inside the string; callers size it first.
void put32(std::string& bytes, size_t at, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// Reads back what put32 writes, from the highest byte down. The cast to unsigned char matters: a
// byte of 0xFF held in a signed char would otherwise widen to 0xFFFFFFFF and swamp the bytes
// already gathered.
uint32_t get32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// A picture whose pixels carry `text` in their blue bytes, ended by a white pixel, as the double
// reads pictures: BI_RGB, 24 or 32 bits, rows bottom-up or top-down.
std::string picture_of(const std::string& text, uint32_t width, uint32_t bits, bool top_down) {
  // The division drops a partly filled row, so two are added: one for that row or the end mark,
  // one spare. The 39 bytes of kPictureText at width 7 give 39 / 7 + 2 = 7 rows, of which 6 carry
  // something.
  const uint32_t height = static_cast<uint32_t>(text.size()) / width + 2;
  // BMP rows are padded to whole groups of four bytes. Seven pixels of 24 bits are 168 bits, and
  // (168 + 31) / 32 * 4 = 24 bytes for 21 bytes of colour.
  const uint32_t stride = (width * bits + 31) / 32 * 4;
  // 54 is the 14-byte file header plus the 40-byte info header. Filling with zeros also sets the
  // fields not written below, among them the compression, where 0 is BI_RGB.
  std::string bytes(54 + stride * height, '\0');
  bytes[0] = 'B';
  bytes[1] = 'M';
  put32(bytes, 2, static_cast<uint32_t>(bytes.size()));
  put32(bytes, 10, 54);
  put32(bytes, 14, 40);
  put32(bytes, 18, width);
  // A negative height is how BMP marks rows stored from the top; 7 rows are written as 0xFFFFFFF9.
  put32(bytes, 22, top_down ? static_cast<uint32_t>(-static_cast<int32_t>(height)) : height);
  bytes[26] = 1;
  bytes[28] = static_cast<char>(bits);
  // The loop runs one step past the text, and that last step writes the end mark.
  for (size_t i = 0; i <= text.size(); ++i) {
    const size_t y = i / width;
    const size_t row = top_down ? y : height - 1 - y;
    // Blue is the first byte of a stored pixel, so the pixel's start is also the place of its
    // character. For i = 8, width 7, 24 bits and 7 rows bottom-up: y = 1, row = 5, at = 54 + 5 *
    // 24 + 1 * 3 = 177.
    const size_t at = 54 + row * stride + (i % width) * bits / 8;
    // The byte 0xFF cannot occur in UTF-8, so the end mark is never taken for part of the text.
    bytes[at] = i < text.size() ? text[i] : '\xFF';
  }
  return bytes;
}

// Gives each test the registered double and a folder of its own. The static helpers follow one
// pattern: get a factory, start an operation, await it and store the result in the caller's
// ComRef. A failing step leaves them as a CallError, which code_of turns back into an HRESULT for
// comparison.
class WindowsWinrtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failure here ends SetUp and the test body is not run. TearDown still is, with _folder
    // empty.
    ASSERT_TRUE(_double.active()) << "kasanemi_winrt_double.dll beside the test, registered";
    static std::atomic<int> serial{0};
    // The process id keeps test processes running side by side apart, and the serial number keeps
    // apart the tests within one process.
    _folder = fs::temp_directory_path() /
              fs::path(platform::wide_from_utf8("カサネミ-winrt-" + std::to_string(GetCurrentProcessId()) + "-" +
                                                std::to_string(++serial)));
    fs::create_directories(_folder);
  }
  void TearDown() override {
    // A null value removes the variable. Doing it here rather than in the test that sets it means
    // a failed ASSERT cannot leave the setting to the tests that follow.
    SetEnvironmentVariableW(L"KASANEMI_DOUBLE_OCR_LANGUAGES", nullptr);
    SetEnvironmentVariableW(L"KASANEMI_DOUBLE_OCR_MAX", nullptr);
    // A file still held open makes the removal fail; the error is dropped, so a leftover folder
    // does not fail the test.
    std::error_code ignored;
    fs::remove_all(_folder, ignored);
  }

  // The file's full path, in UTF-8.
  std::string write(const std::string& name, const std::string& bytes) {
    // The name goes through UTF-16 because a narrow path would be read in the system's code page,
    // which may lack these characters.
    const fs::path path = _folder / fs::path(platform::wide_from_utf8(name));
    // Binary mode keeps "\n" from becoming "\r\n", which would shift the bytes of a picture. The
    // stream is a temporary, so the file is complete and closed when the statement ends. An
    // existing file of that name is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
    return platform::utf8_from_wide(path.wstring());
  }

  // A file that cannot be opened reads as an empty string, so callers should check the size before
  // they index into the result.
  static std::string read(const std::string& path) {
    std::ifstream in(fs::path(platform::wide_from_utf8(path)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // A path can be refused by the call itself or by the operation it starts. check covers the first
  // and await the second, and both reach the caller as a CallError.
  static void file_at(const std::string& path, ComRef<IStorageFile>& file) {
    ComRef<IStorageFileStatics> files;
    get_factory(L"Windows.Storage.StorageFile", files);
    HString text(path);
    ComRef<IAsyncOperation<IStorageFile*>> operation;
    check(files->GetFileFromPathAsync(text.get(), out(operation)), "ファイルを得る");
    *out(file) = await(operation.get(), "ファイルを待つ");
  }

  // The file object is let go on return; the caller holds only the stream and ends it with
  // close().
  static void open(const std::string& path, FileAccessMode mode, ComRef<IRandomAccessStream>& stream) {
    ComRef<IStorageFile> file;
    file_at(path, file);
    ComRef<IAsyncOperation<IRandomAccessStream*>> operation;
    check(file->OpenAsync(mode, out(operation)), "開く");
    *out(stream) = await(operation.get(), "開くのを待つ");
  }

  // Closing goes through IClosable, another interface of the same object. It ends the stream at
  // once instead of when the last reference goes, so the file can be read or rewritten next.
  static void close(IRandomAccessStream* stream) {
    ComRef<IClosable> closable;
    check(stream->QueryInterface(Iid<IClosable>::value, closable.out()), "閉じる形");
    check(closable->Close(), "閉じる");
  }

  // The picture's bitmap as the decoder gives it, in `format` (Unknown: as decoded).
  static void bitmap_of(const std::string& path, BitmapPixelFormat format, ComRef<ISoftwareBitmap>& bitmap) {
    ComRef<IRandomAccessStream> stream;
    open(path, FileAccessMode::Read, stream);
    ComRef<IBitmapDecoderStatics> decoders;
    get_factory(L"Windows.Graphics.Imaging.BitmapDecoder", decoders);
    ComRef<IAsyncOperation<IBitmapDecoder*>> decoding;
    check(decoders->CreateAsync(stream.get(), out(decoding)), "読み解く");
    ComRef<IBitmapDecoder> decoder;
    *out(decoder) = await(decoding.get(), "読み解くのを待つ");
    // Closed as soon as the decoder exists, so the pixels asked for below must come from the
    // decoder alone. It also lets a test write the same file name again in its next round.
    close(stream.get());
    ComRef<IBitmapFrameWithSoftwareBitmap> frame;
    check(decoder->QueryInterface(Iid<IBitmapFrameWithSoftwareBitmap>::value, frame.out()), "画像の形");
    ComRef<IAsyncOperation<ISoftwareBitmap*>> converting;
    // Unknown is no format to convert to, so it selects the call that leaves the pixels as
    // decoded.
    if (format == BitmapPixelFormat::Unknown) {
      check(frame->GetSoftwareBitmapAsync(out(converting)), "画像を得る");
    } else {
      check(frame->GetSoftwareBitmapConvertedAsync(format, BitmapAlphaMode::Ignore, out(converting)), "画像を得る");
    }
    *out(bitmap) = await(converting.get(), "画像を待つ");
  }

  // A language without a recognizer is not an error: the call succeeds and `engine` stays empty.
  // Callers must test it before use.
  static void engine_for(const std::string& tag, ComRef<IOcrEngine>& engine) {
    ComRef<ILanguageFactory> languages;
    get_factory(L"Windows.Globalization.Language", languages);
    HString text(tag);
    ComRef<ILanguage> language;
    check(languages->CreateLanguage(text.get(), out(language)), "言語を作る");
    ComRef<IOcrEngineStatics> engines;
    get_factory(L"Windows.Media.Ocr.OcrEngine", engines);
    check(engines->TryCreateFromLanguage(language.get(), out(engine)), "OCR エンジンを作る");
  }

  struct Word {
    std::string text;
    float x, y, width, height;
    // Boxes are compared exactly, without tolerance. That holds because the expected coordinates
    // are small whole numbers, which a float represents exactly.
    bool operator==(const Word&) const = default;
    // Found by GoogleTest through the argument's type, so that a failed comparison prints words
    // and boxes instead of raw bytes.
    friend void PrintTo(const Word& word, std::ostream* out) {
      *out << word.text << " (" << word.x << ", " << word.y << ", " << word.width << ", " << word.height << ")";
    }
  };
  using Lines = std::vector<std::vector<Word>>;

  // Walks result, lines and words into plain values, so that tests compare whole pictures with ==.
  // The outer vector holds lines, the inner ones their words, both in the order the recognizer
  // gives.
  static Lines recognize(ISoftwareBitmap* bitmap) {
    ComRef<IOcrEngine> engine;
    engine_for("ja", engine);
    // An empty engine becomes an error with a code here instead of a call through a null pointer.
    if (!engine) throw CallError(E_POINTER, "OCR エンジンがない");
    ComRef<IAsyncOperation<IOcrResult*>> recognizing;
    check(engine->RecognizeAsync(bitmap, out(recognizing)), "読み取る");
    ComRef<IOcrResult> result;
    *out(result) = await(recognizing.get(), "読み取りを待つ");
    ComRef<IVectorView<IOcrLine*>> lines;
    check(result->get_Lines(out(lines)), "行");
    UINT32 line_count = 0;
    check(lines->get_Size(&line_count), "行の数");
    Lines found;
    for (UINT32 i = 0; i < line_count; ++i) {
      ComRef<IOcrLine> line;
      check(lines->GetAt(i, out(line)), "行を得る");
      ComRef<IVectorView<IOcrWord*>> words;
      check(line->get_Words(out(words)), "語");
      UINT32 word_count = 0;
      check(words->get_Size(&word_count), "語の数");
      // The line is added before its words, so a line without words still shows up as an empty
      // entry.
      found.emplace_back();
      for (UINT32 k = 0; k < word_count; ++k) {
        ComRef<IOcrWord> word;
        check(words->GetAt(k, out(word)), "語を得る");
        HSTRING text = nullptr;
        check(word->get_Text(&text), "語の文字");
        Rect box{};
        check(word->get_BoundingRect(&box), "語の枠");
        // text_of frees the handle that get_Text handed over.
        found.back().push_back({text_of(text), box.X, box.Y, box.Width, box.Height});
      }
    }
    return found;
  }

  static void document_at(const std::string& path, ComRef<IPdfDocument>& document) {
    ComRef<IStorageFile> file;
    file_at(path, file);
    ComRef<IPdfDocumentStatics> documents;
    get_factory(L"Windows.Data.Pdf.PdfDocument", documents);
    ComRef<IAsyncOperation<IPdfDocument*>> loading;
    check(documents->LoadFromFileAsync(file.get(), out(loading)), "PDF を開く");
    *out(document) = await(loading.get(), "PDF を待つ");
  }

  // The page rendered into a new file `name` at the size asked for (0: the page's own).
  std::string render(IPdfDocument* document, UINT32 index, UINT32 width, UINT32 height, const std::string& name) {
    // The page comes first: an index out of range throws before any file has been made.
    ComRef<IPdfPage> page;
    check(document->GetPage(index, out(page)), "ページを得る");
    // Files are opened by path and a missing one is an error, so an empty file has to exist before
    // the stream can be opened on it.
    const std::string path = write(name, "");
    ComRef<IRandomAccessStream> stream;
    open(path, FileAccessMode::ReadWrite, stream);
    ComRef<IPdfPageRenderOptions> options;
    activate(L"Windows.Data.Pdf.PdfPageRenderOptions", options);
    check(options->put_DestinationWidth(width), "幅");
    check(options->put_DestinationHeight(height), "高さ");
    ComRef<IAsyncAction> rendering;
    check(page->RenderWithOptionsToStreamAsync(stream.get(), options.get(), out(rendering)), "描く");
    await(rendering.get(), "描くのを待つ");
    // Closed before the path is returned, so that the caller can read the finished picture or open
    // it again for decoding.
    close(stream.get());
    return path;
  }

  // Declared before _folder, and constructed with the fixture: the classes are registered before
  // SetUp runs and stay so until after TearDown.
  kasanemi::testing::WinrtDouble _double;
  fs::path _folder;
};

// Each text line is x, y and height, then a colon and the text. Page sizes are in points, so the
// second page of 72 by 36 measures 96 by 48 pixels at 96 per inch.
const std::string kDocument =
    "%FAKEPDF\n"
    "page 612 792\n"
    "10,20,30:hello world\n"
    "5,60,25:日本 語\n"
    "page 72 36\n"
    "8,8,12:二ページ目\n";

// A plain TEST, because the fixture would register the double for every case. The first two cases
// rely on the runtime having no entries of its own for these classes; the third shows that
// registering the double does not make unknown names resolve.
TEST(WindowsWinrt, ClassesWithoutAnEntryAreNotRegistered) {
  struct Case {
    bool with_double;
    const wchar_t* class_name;
  };
  for (const Case& c : {Case{false, L"Windows.Media.Ocr.OcrEngine"}, Case{false, L"Windows.Data.Pdf.PdfDocument"},
                        Case{true, L"Windows.Media.Ocr.NoSuchClass"}}) {
    // Registered only where the case asks for it, and withdrawn at the end of each round so that
    // it cannot reach the next case.
    std::optional<kasanemi::testing::WinrtDouble> registered;
    if (c.with_double) registered.emplace();
    ComRef<IActivationFactory> factory;
    EXPECT_EQ(code_of([&] { get_factory(c.class_name, factory); }), REGDB_E_CLASSNOTREG)
        << platform::utf8_from_wide(c.class_name) << (c.with_double ? " with the double" : "");
  }
}

// A class the system has keeps its own entry once the tests are done with the double.
TEST(WindowsWinrt, TheDoubleGivesBackTheEntriesItReplaced) {
  const wchar_t key[] = L"Software\\Microsoft\\WindowsRuntime\\ActivatableClassId\\Windows.Storage.StorageFile";
  const std::wstring system_library = L"C:\\windows\\system32\\windows.storage.dll";
  // The size is in bytes and includes the terminating null, as the registry expects for REG_SZ.
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, L"DllPath", REG_SZ, system_library.c_str(),
                            static_cast<DWORD>((system_library.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  // A value that cannot be read gives "(none)", which keeps an absent value apart from one that is
  // present but empty.
  const auto value = [&](const wchar_t* name) {
    wchar_t text[MAX_PATH] = L"";
    DWORD size = sizeof text;
    const LSTATUS read = RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_ANY, nullptr, text, &size);
    return read == ERROR_SUCCESS ? std::wstring(text) : std::wstring(L"(none)");
  };
  {
    // The inner block is the registration's lifetime: its end runs the destructor, which has to
    // put the entry back before the checks below.
    kasanemi::testing::WinrtDouble registered;
    ASSERT_TRUE(registered.active());
    EXPECT_NE(value(L"DllPath").find(L"kasanemi_winrt_double.dll"), std::wstring::npos);
  }
  EXPECT_EQ(value(L"DllPath"), system_library);
  // This value did not exist beforehand, so giving the entry back means removing it again, not
  // just restoring DllPath.
  EXPECT_EQ(value(L"ActivationType"), L"(none)");
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
}

TEST_F(WindowsWinrtTest, FilesAreFoundByFullPathOnly) {
  const std::string existing = write("メモ.txt", "text");
  std::string forward_slashes = existing;
  std::replace(forward_slashes.begin(), forward_slashes.end(), '\\', '/');
  struct Case {
    std::string path;
    HRESULT code;
  };
  // The same file is asked for three ways: by its full path, by its bare name and with forward
  // slashes. Only the first is accepted; the other two are bad arguments, a different code from
  // that of a well-formed path to nothing.
  for (const Case& c : {Case{existing, S_OK},
                        Case{platform::utf8_from_wide((_folder / L"missing.txt").wstring()), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
                        Case{"メモ.txt", E_INVALIDARG}, Case{forward_slashes, E_INVALIDARG}}) {
    ComRef<IStorageFile> file;
    EXPECT_EQ(code_of([&] { file_at(c.path, file); }), c.code) << c.path;
    if (c.code != S_OK) continue;
    ASSERT_TRUE(file);
    HSTRING type = nullptr;
    ASSERT_EQ(file->get_FileType(&type), S_OK);
    EXPECT_EQ(text_of(type), ".txt");
  }
}

TEST_F(WindowsWinrtTest, AHandlerGivenAfterTheEndIsCalledAtOnceAndOnlyOnce) {
  // The least a completion handler needs. The count starts at 1 for the test's own hold and
  // Release never deletes, so the count can still be read after the operation has let go.
  class Counter final : public IAsyncOperationCompletedHandler<IStorageFile*> {
   public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
      // Answering to the agile interface says that the handler may be called from any thread
      // without a proxy, which is why both counters are atomic.
      if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, Iid<IAsyncOperationCompletedHandler<IStorageFile*>>::value) ||
          IsEqualGUID(iid, kAgileObjectIid)) {
        *object = this;
        AddRef();
        return S_OK;
      }
      *object = nullptr;
      return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }  // lives on the stack
    HRESULT STDMETHODCALLTYPE Invoke(IAsyncOperation<IStorageFile*>*, AsyncStatus status) override {
      ++calls;
      last = status;
      return S_OK;
    }
    std::atomic<ULONG> references{1};
    std::atomic<int> calls{0};
    AsyncStatus last = AsyncStatus::Started;
  };

  enter_runtime();
  ComRef<IStorageFileStatics> files;
  get_factory(L"Windows.Storage.StorageFile", files);
  HString path(write("a.txt", "a"));
  ComRef<IAsyncOperation<IStorageFile*>> operation;
  ASSERT_EQ(files->GetFileFromPathAsync(path.get(), out(operation)), S_OK);
  ComRef<IAsyncInfo> info;
  ASSERT_EQ(operation->QueryInterface(Iid<IAsyncInfo>::value, info.out()), S_OK);
  // Waits by polling, so that no handler has been given to the operation before the one under
  // test.
  AsyncStatus status = AsyncStatus::Started;
  while (info->get_Status(&status) == S_OK && status == AsyncStatus::Started) Sleep(1);
  ASSERT_EQ(status, AsyncStatus::Completed);

  Counter counter;
  ASSERT_EQ(operation->put_Completed(&counter), S_OK);
  // Checked without waiting: for an operation that has already ended, the handler must have run
  // before put_Completed returned.
  EXPECT_EQ(counter.calls, 1);
  EXPECT_EQ(counter.last, AsyncStatus::Completed);
  Counter second;
  EXPECT_EQ(operation->put_Completed(&second), static_cast<HRESULT>(0x80000018));  // one handler an operation
  EXPECT_EQ(second.calls, 0);
  // Releasing the operation must bring the count back to the 1 it started with. A higher number
  // would mean a reference to a stack object that is about to go.
  operation.reset();
  EXPECT_EQ(counter.references, 1u);  // the operation let go of the handler
}

TEST_F(WindowsWinrtTest, APdfLoadsWithItsPagesInDevicePixels) {
  ComRef<IPdfDocument> document;
  document_at(write("文書.pdf", kDocument), document);
  UINT32 pages = 0;
  ASSERT_EQ(document->get_PageCount(&pages), S_OK);
  EXPECT_EQ(pages, 2u);
  ComRef<IPdfPage> page;
  ASSERT_EQ(document->GetPage(1, out(page)), S_OK);
  Size size{};
  ASSERT_EQ(page->get_Size(&size), S_OK);
  // 72 by 36 points times 96 / 72 gives 96 by 48.
  EXPECT_FLOAT_EQ(size.Width, 96.0f);
  EXPECT_FLOAT_EQ(size.Height, 48.0f);
  // Pages count from 0, so 2 is the first index past the end of two pages.
  EXPECT_EQ(document->GetPage(2, out(page)), E_INVALIDARG);
}

TEST_F(WindowsWinrtTest, APdfThatCannotBeOpenedEndsTheLoadWithItsReason) {
  struct Case {
    std::string content;
    HRESULT code;
  };
  // A password and unreadable content must stay distinguishable by code. The second text starts
  // like a real PDF, but not with the %FAKEPDF that the readable document has.
  for (const Case& c : {Case{"%FAKEPDF password\npage 10 10\n", HRESULT_FROM_WIN32(ERROR_WRONG_PASSWORD)},
                        Case{"%PDF-1.7\n", E_FAIL}}) {
    const std::string path = write("bad.pdf", c.content);
    ComRef<IPdfDocument> document;
    EXPECT_EQ(code_of([&] { document_at(path, document); }), c.code) << c.content;
  }
}

TEST_F(WindowsWinrtTest, ARenderedPageIsABmpOfTheAskedSizeCarryingItsText) {
  ComRef<IPdfDocument> document;
  document_at(write("文書.pdf", kDocument), document);
  struct Case {
    UINT32 page, width, height;
    uint32_t expected_width, expected_height;
    std::string text;
  };
  const std::string first = "10,20,30:hello world\n5,60,25:日本 語";
  // With 0 by 0 the page's own size applies: 612 by 792 points become 816 by 1056 pixels. The last
  // case asks for a size whose proportions differ from the page's and must get exactly that.
  for (const Case& c : {Case{0, 0, 0, 816, 1056, first}, Case{1, 0, 0, 96, 48, "8,8,12:二ページ目"},
                        Case{1, 200, 100, 200, 100, "8,8,12:二ページ目"}}) {
    SCOPED_TRACE(std::to_string(c.page) + ": " + std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::string bmp = read(render(document.get(), c.page, c.width, c.height, "page.bmp"));
    const uint32_t w = c.expected_width, h = c.expected_height;
    // 66 is 14 + 40 bytes of headers plus three 4-byte colour masks; 32-bit rows need no padding.
    // Page 1 at its own size gives 66 + 96 * 48 * 4 = 18498 bytes. This ASSERT also keeps the
    // reads below within the string.
    ASSERT_EQ(bmp.size(), 66 + size_t{w} * h * 4);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(get32(bmp, 10), 66u);
    EXPECT_EQ(get32(bmp, 14), 40u);
    EXPECT_EQ(get32(bmp, 18), w);
    EXPECT_EQ(get32(bmp, 22), h);  // positive: bottom-up
    // The four bytes read here hold the bit count and the lower half of the compression field, so
    // only the low 16 bits are compared.
    EXPECT_EQ(get32(bmp, 28) & 0xFFFF, 32u);
    EXPECT_EQ(get32(bmp, 30), 3u);  // BI_BITFIELDS
    EXPECT_EQ(get32(bmp, 54), 0x00FF0000u);
    EXPECT_EQ(get32(bmp, 58), 0x0000FF00u);
    EXPECT_EQ(get32(bmp, 62), 0x000000FFu);
    // Pixel i counts from the top left while rows are stored from the bottom. On the 96 by 48
    // page, i = 100 is row 1, column 4, stored at 66 + (46 * 96 + 4) * 4 = 17746.
    const auto pixel = [&](size_t i) { return get32(bmp, 66 + ((h - 1 - i / w) * w + i % w) * 4); };
    for (size_t i = 0; i < c.text.size(); ++i) {
      ASSERT_EQ(pixel(i), 0xFF000000u | static_cast<unsigned char>(c.text[i])) << "pixel " << i;
    }
    // White right after the text marks its end, and the picture's last pixel shows that the rest
    // of the page was filled too.
    EXPECT_EQ(pixel(c.text.size()), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(size_t{w} * h - 1), 0xFFFFFFFFu);
  }
}

const std::string kPictureText = "10,20,30:hello world\n5,60,25:日本 語";

TEST_F(WindowsWinrtTest, RecognitionWalksToTheWordsWithTheirBoxes) {
  // x, y and height come from the line's prefix. Every word is 90 wide and the next starts 100
  // further on, so "world" begins at 10 + 100 = 110.
  const Lines expected = {{{"hello", 10, 20, 90, 30}, {"world", 110, 20, 90, 30}},
                          {{"日本", 5, 60, 90, 25}, {"語", 105, 60, 90, 25}}};
  struct Case {
    uint32_t bits;
    bool top_down;
  };
  for (const Case& c : {Case{24, false}, Case{32, true}}) {
    SCOPED_TRACE(std::to_string(c.bits) + (c.top_down ? " bits top-down" : " bits bottom-up"));
    // Width 7 makes the text wrap over several rows and gives the 24-bit rows three bytes of
    // padding, so a reader that ignored row length or direction would lose the text.
    const std::string path = write("絵.bmp", picture_of(kPictureText, 7, c.bits, c.top_down));
    ComRef<ISoftwareBitmap> bitmap;
    bitmap_of(path, BitmapPixelFormat::Gray8, bitmap);
    EXPECT_EQ(recognize(bitmap.get()), expected);
  }
}

// Runs the whole path from PDF page to picture file to bitmap to words. The text has no space, so
// it comes back as a single word.
TEST_F(WindowsWinrtTest, ARenderedPageIsRecognisedAsItsText) {
  ComRef<IPdfDocument> document;
  document_at(write("文書.pdf", kDocument), document);
  ComRef<ISoftwareBitmap> bitmap;
  bitmap_of(render(document.get(), 1, 0, 0, "page.bmp"), BitmapPixelFormat::Unknown, bitmap);
  EXPECT_EQ(recognize(bitmap.get()), (Lines{{{"二ページ目", 8, 8, 90, 12}}}));
}

TEST_F(WindowsWinrtTest, FailingPicturesFailTheRecognitionUnlessGrayWhereAsked) {
  ComRef<ISoftwareBitmapStatics> bitmaps;
  get_factory(L"Windows.Graphics.Imaging.SoftwareBitmap", bitmaps);
  struct Case {
    std::string text;
    BitmapPixelFormat format;
    HRESULT code;
  };
  // The text decides the outcome: FAIL-ONCE fails in colour but is read in gray, while FAIL fails
  // in gray as well.
  for (const Case& c : {Case{"FAIL-ONCE1,2,3:a", BitmapPixelFormat::Bgra8, E_FAIL},
                        Case{"FAIL-ONCE1,2,3:a", BitmapPixelFormat::Gray8, S_OK},
                        Case{"FAIL1,2,3:a", BitmapPixelFormat::Gray8, E_FAIL}}) {
    SCOPED_TRACE(c.text + (c.format == BitmapPixelFormat::Gray8 ? " gray" : " colour"));
    ComRef<ISoftwareBitmap> decoded;
    // At width 16 the FAIL-ONCE text of 16 bytes fills the first row exactly, which puts the end
    // mark at the start of the second.
    bitmap_of(write("絵.bmp", picture_of(c.text, 16, 24, false)), BitmapPixelFormat::Unknown, decoded);
    ComRef<ISoftwareBitmap> converted;
    ASSERT_EQ(bitmaps->Convert(decoded.get(), c.format, out(converted)), S_OK);
    Lines lines;
    EXPECT_EQ(code_of([&] { lines = recognize(converted.get()); }), c.code);
    if (c.code == S_OK) {
      // The marker is no part of what is read: only 1,2,3:a remains, giving x = 1, y = 2 and
      // height 3.
      EXPECT_EQ(lines, (Lines{{{"a", 1, 2, 90, 3}}}));
    }
  }
}

TEST_F(WindowsWinrtTest, OnlyBmpFilesDecode) {
  ComRef<ISoftwareBitmap> bitmap;
  // The file itself exists and opens; it is the content that is refused, so the code differs from
  // that of a missing file.
  EXPECT_EQ(code_of([&] { bitmap_of(write("not.bmp", "PNG, not BMP"), BitmapPixelFormat::Gray8, bitmap); }),
            static_cast<HRESULT>(0x88982F50));
}

// The recognizer's languages as the environment says at the moment of each call.
TEST_F(WindowsWinrtTest, RecognizerLanguagesFollowTheEnvironment) {
  struct Case {
    const wchar_t* languages;  // nullptr: not set
    const wchar_t* max;
    HRESULT code;
    std::vector<std::string> listed;
    UINT32 max_dimension;
    bool english_engine;
    std::string profile_engine;  // empty: none
  };
  // An unset variable gives the default list, an empty one no languages at all. Listed tags lose
  // the space after the comma but keep their case, yet "en-us" still serves a request for "en-US".
  // The profile engine uses the first language listed.
  const Case cases[] = {
      {nullptr, nullptr, S_OK, {"ja", "en-US"}, 10000, true, "ja"},
      {L"", L"4096", S_OK, {}, 4096, false, ""},
      {L"de, en-us", nullptr, S_OK, {"de", "en-us"}, 10000, true, "de"},
      {L"FAIL", L"FAIL", E_FAIL, {}, 0, false, ""},
  };
  enter_runtime();
  ComRef<IOcrEngineStatics> engines;
  // Fetched once, before the variables change, so the rounds show that the same factory reads the
  // environment anew on each call.
  get_factory(L"Windows.Media.Ocr.OcrEngine", engines);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.languages ? platform::utf8_from_wide(c.languages) : "(not set)");
    SetEnvironmentVariableW(L"KASANEMI_DOUBLE_OCR_LANGUAGES", c.languages);
    SetEnvironmentVariableW(L"KASANEMI_DOUBLE_OCR_MAX", c.max);
    UINT32 max = 0;
    EXPECT_EQ(engines->get_MaxImageDimension(&max), c.code);
    if (c.code == S_OK) {
      EXPECT_EQ(max, c.max_dimension);
    }
    ComRef<IVectorView<ILanguage*>> languages;
    ASSERT_EQ(engines->get_AvailableRecognizerLanguages(out(languages)), c.code);
    ComRef<IOcrEngine> profile;
    EXPECT_EQ(engines->TryCreateFromUserProfileLanguages(out(profile)), c.code);
    // After a failure there is no language list to walk, so the remaining checks apply to the
    // successful cases only.
    if (c.code != S_OK) continue;
    std::vector<std::string> tags;
    UINT32 count = 0;
    ASSERT_EQ(languages->get_Size(&count), S_OK);
    for (UINT32 i = 0; i < count; ++i) {
      ComRef<ILanguage> language;
      ASSERT_EQ(languages->GetAt(i, out(language)), S_OK);
      HSTRING tag = nullptr;
      ASSERT_EQ(language->get_LanguageTag(&tag), S_OK);
      tags.push_back(text_of(tag));
    }
    EXPECT_EQ(tags, c.listed);
    ComRef<IOcrEngine> english;
    engine_for("en-US", english);
    EXPECT_EQ(static_cast<bool>(english), c.english_engine);
    // Stays empty when there is no profile engine, which is how the table writes that case.
    std::string profile_tag;
    if (profile) {
      ComRef<ILanguage> language;
      ASSERT_EQ(profile->get_RecognizerLanguage(out(language)), S_OK);
      HSTRING tag = nullptr;
      ASSERT_EQ(language->get_LanguageTag(&tag), S_OK);
      profile_tag = text_of(tag);
    }
    EXPECT_EQ(profile_tag, c.profile_engine);
  }
}

TEST_F(WindowsWinrtTest, ALanguageNeedsATag) {
  ComRef<ILanguageFactory> languages;
  get_factory(L"Windows.Globalization.Language", languages);
  ComRef<ILanguage> language;
  HString empty("");
  // An empty tag is refused when the language is created, before any engine is asked for.
  EXPECT_EQ(languages->CreateLanguage(empty.get(), out(language)), E_INVALIDARG);
}

}  // namespace
}  // namespace kasanemi::winrt
