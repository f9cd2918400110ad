// The PDF renderer over the system's own PDF classes (Windows.Data.Pdf). A page is drawn as a
// BMP into a file of the document's own private folder and read back; the system offers no
// text layer, so every page goes to the engine.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "core/paths.h"
#include "html_app/bridge/detailed_failure.h"
#include "ocr/bmp.h"
#include "ocr/ocr_engine.h"
#include "ocr/pdf_ocr.h"
#include "ocr/pdf_renderer.h"
#include "platform/platform.h"
#include "platform/windows/winrt_runtime.h"

namespace fs = std::filesystem;

namespace kasanemi {
namespace {

using platform::ComRef;
using namespace winrt;

// The BMP encoder of the Windows imaging component.
constexpr GUID kBmpEncoderId = {0x69BE8BB4, 0xD66D, 0x47C8, {0x86, 0x5A, 0xED, 0x15, 0x89, 0x43, 0x37, 0x82}};

struct Classes {
  ComRef<IStorageFileStatics> files;
  ComRef<IPdfDocumentStatics> documents;
};

void storage_file(Classes& classes, const std::string& full, ComRef<IStorageFile>& file) {
  ComRef<IAsyncOperation<IStorageFile*>> finding;
  check(classes.files->GetFileFromPathAsync(HString(full).get(),
                                            reinterpret_cast<IAsyncOperation<IStorageFile*>**>(finding.out())),
        "ファイルを探す");
  adopt(file, await(finding.get(), "ファイルを探す"));
}

class WindowsPdfDocument final : public PdfDocument {
 public:
  WindowsPdfDocument(Classes& classes, ComRef<IPdfDocument>& document, fs::path folder)
      : _classes(classes), _folder(std::move(folder)) {
    adopt(_document, document.get());
    _document->AddRef();
  }
  ~WindowsPdfDocument() override { close(); }

  int page_count() override {
    UINT32 count = 0;
    check(_document->get_PageCount(&count), "ページを数える");
    return static_cast<int>(count);
  }

  PageSize page_size(int index) override {
    try {
      ComRef<IPdfPage> page;
      get_page(index, page);
      Size size{};
      check(page->get_Size(&size), "ページの大きさを読む");
      // Device-independent pixels are 1/96 inch, points 1/72.
      return {size.Width * 72.0 / 96.0, size.Height * 72.0 / 96.0};
    } catch (const CallError& e) {
      throw Failure("PdfError", e.what());
    }
  }

  PageBitmap render(int index, double scale) override {
    try {
      ComRef<IPdfPage> page;
      get_page(index, page);
      Size size{};
      check(page->get_Size(&size), "ページの大きさを読む");
      ComRef<IPdfPageRenderOptions> options;
      activate(L"Windows.Data.Pdf.PdfPageRenderOptions", options);
      check(options->put_DestinationWidth(static_cast<UINT32>(pixels_for(size.Width * 72.0 / 96.0, scale))),
            "描く幅を決める");
      check(options->put_DestinationHeight(static_cast<UINT32>(pixels_for(size.Height * 72.0 / 96.0, scale))),
            "描く高さを決める");
      check(options->put_BitmapEncoderId(kBmpEncoderId), "描く形式を決める");

      const fs::path image = _folder / ("page_" + std::to_string(++_drawn) + ".bmp");
      { std::ofstream(image, std::ios::binary | std::ios::trunc); }
      struct RemoveImage {
        const fs::path& path;
        ~RemoveImage() {
          std::error_code ignored;
          fs::remove(path, ignored);
        }
      } remove_image{image};
      draw_into(*page.get(), *options.get(), image);

      std::ifstream in(image, std::ios::binary);
      const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!in.good() && !in.eof()) throw Failure("OSError", "描いたページを読めません: " + utf8_from_path(image));
      return read_bmp(bytes);
    } catch (const CallError& e) {
      throw Failure("PdfError", e.what());
    }
  }

  void close() override {
    _document.reset();
    std::error_code ignored;
    if (!_folder.empty()) fs::remove_all(_folder, ignored);
    _folder.clear();
  }

 private:
  void get_page(int index, ComRef<IPdfPage>& page) {
    if (!_document) throw Failure("PdfError", "文書はもう閉じています");
    check(_document->GetPage(static_cast<UINT32>(index), reinterpret_cast<IPdfPage**>(page.out())), "ページを開く");
  }

  void draw_into(IPdfPage& page, IPdfPageRenderOptions& options, const fs::path& image) {
    ComRef<IStorageFile> file;
    storage_file(_classes, utf8_from_path(image), file);
    ComRef<IAsyncOperation<IRandomAccessStream*>> opening;
    check(file->OpenAsync(FileAccessMode::ReadWrite,
                          reinterpret_cast<IAsyncOperation<IRandomAccessStream*>**>(opening.out())),
          "描く先を開く");
    ComRef<IRandomAccessStream> stream;
    adopt(stream, await(opening.get(), "描く先を開く"));
    ComRef<IAsyncAction> drawing;
    const HRESULT started = page.RenderWithOptionsToStreamAsync(stream.get(), &options,
                                                                reinterpret_cast<IAsyncAction**>(drawing.out()));
    std::exception_ptr failed;
    try {
      check(started, "ページを描く");
      await(drawing.get(), "ページを描く");
    } catch (...) {
      failed = std::current_exception();
    }
    // The file is read right after: the stream lets go of it first.
    ComRef<IClosable> closable;
    if (SUCCEEDED(stream->QueryInterface(Iid<IClosable>::value, closable.out()))) closable->Close();
    if (failed) std::rethrow_exception(failed);
  }

  Classes& _classes;
  ComRef<IPdfDocument> _document;
  fs::path _folder;
  int _drawn = 0;
};

class WindowsPdfRenderer final : public PdfRenderer {
 public:
  std::string load_error() override {
    load();
    return _classes.error();
  }
  std::string install_command() override { return ocr_engine_names().renderer_install; }

  std::unique_ptr<PdfDocument> open(const std::string& path) override {
    Classes* classes = load();
    if (!classes) throw Failure("ImportError", _classes.error());
    enter_runtime();
    try {
      ComRef<IStorageFile> file;
      storage_file(*classes, full_path(path), file);
      ComRef<IAsyncOperation<IPdfDocument*>> loading;
      check(classes->documents->LoadFromFileAsync(file.get(),
                                                  reinterpret_cast<IAsyncOperation<IPdfDocument*>**>(loading.out())),
            "PDF を読み込む");
      ComRef<IPdfDocument> document;
      adopt(document, await(loading.get(), "PDF を読み込む"));
      return std::make_unique<WindowsPdfDocument>(*classes, document, private_folder());
    } catch (const CallError& e) {
      if (e.code() == HRESULT_FROM_WIN32(ERROR_WRONG_PASSWORD))
        throw Failure("PdfError", "文書が暗号化されていて、パスワードなしでは開けません。");
      throw Failure("PdfError", e.what());
    }
  }

 private:
  Classes* load() {
    return _classes.get([](Classes& c) {
      get_factory(L"Windows.Storage.StorageFile", c.files);
      get_factory(L"Windows.Data.Pdf.PdfDocument", c.documents);
    });
  }

  // Drawn pages wait in a folder of the document's own, named like the conversions' folders
  // so that a later start removes it should this process die.
  static fs::path private_folder() {
    static std::atomic<int> opened{0};
    std::random_device random;
    const std::string stem = page_image_prefix() + "draw" + std::to_string(++opened) + "_";
    for (int attempt = 0; attempt < 16; ++attempt) {
      const fs::path candidate = path_from_utf8(stem + std::to_string(random()));
      std::error_code ec;
      if (fs::create_directory(candidate, ec)) return candidate;
    }
    throw Failure("OSError", "ページを描く一時フォルダを作れませんでした: " + stem);
  }

  ClassBinding<Classes> _classes;
};

}  // namespace

std::shared_ptr<PdfRenderer> system_pdf_renderer() {
  static const auto renderer = std::make_shared<WindowsPdfRenderer>();
  return renderer;
}

}  // namespace kasanemi
