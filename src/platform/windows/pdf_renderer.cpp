// The PDF renderer over the system's own PDF classes (Windows.Data.Pdf). A page is drawn as a
// BMP into a file of the document's own private folder and read back; the system offers no
// text layer, so every page goes to the engine.
#include <atomic>
#include <filesystem>
#include <fstream>

#include "core/paths.h"
#include "core/failure.h"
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

// Owned by the renderer and used by its open documents through a reference.
struct Classes {
  ComRef<IStorageFileStatics> files;
  ComRef<IPdfDocumentStatics> documents;
};

// One open document together with the folder its pages are drawn in. It refers to the renderer's
// Classes without owning them, so the renderer has to outlive it.
class WindowsPdfDocument final : public PdfDocument {
 public:
  WindowsPdfDocument(Classes& classes, ComRef<IPdfDocument>& document, fs::path folder)
      : _classes(classes), _folder(std::move(folder)) {
    // The caller's ComRef still releases its own reference when open returns, so this object
    // counts one for itself with AddRef.
    adopt(_document, document.get());
    _document->AddRef();
  }
  // Removes the folder even when the user of the document never called close().
  ~WindowsPdfDocument() override { close(); }

  int page_count() override {
    UINT32 count = 0;
    check(_document->get_PageCount(&count), "ページを数える");
    return static_cast<int>(count);
  }

  // Gives the size in points: a page of 816 by 1056 device-independent pixels comes out as 612 by
  // 792.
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

  // Draws the page into a new file, reads it back as a BMP and removes the file. The target size
  // is computed from the page size in points, the unit page_size reports, and the scale.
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

      // The counter gives each drawing its own name, so a file that could not be removed is not
      // drawn over. The file is created empty first because a StorageFile is obtained by path for
      // a file that exists.
      const fs::path image = _folder / ("page_" + std::to_string(++_drawn) + ".bmp");
      { std::ofstream(image, std::ios::binary | std::ios::trunc); }
      // Set up before the drawing so that the image goes away on a return and on a throw alike. An
      // error in removing it is ignored; close() clears the whole folder later.
      struct RemoveImage {
        const fs::path& path;
        ~RemoveImage() {
          std::error_code ignored;
          fs::remove(path, ignored);
        }
      } remove_image{image};
      // Returns only after the drawing is finished and its stream closed, which the read below
      // depends on.
      draw_into(*page.get(), *options.get(), image);

      const auto bytes = read_file(utf8_from_path(image));
      if (!bytes) throw Failure("OSError", "描いたページを読めません: " + utf8_from_path(image));
      return read_bmp({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
    } catch (const CallError& e) {
      throw Failure("PdfError", e.what());
    }
  }

  // Can be called again, as the destructor does: the reference is already dropped and the cleared
  // folder name keeps remove_all from running a second time. From then on get_page refuses with a
  // PdfError.
  void close() override {
    _document.reset();
    std::error_code ignored;
    if (!_folder.empty()) fs::remove_all(_folder, ignored);
    _folder.clear();
  }

 private:
  void get_page(int index, ComRef<IPdfPage>& page) {
    if (!_document) throw Failure("PdfError", "文書はもう閉じています");
    check(_document->GetPage(static_cast<UINT32>(index), page.put()), "ページを開く");
  }

  // The await has to come before the end of the scope: the closer would otherwise shut the stream
  // while the page is still being drawn into it. page and options are only borrowed from render.
  void draw_into(IPdfPage& page, IPdfPageRenderOptions& options, const fs::path& image) {
    ComRef<IRandomAccessStream> stream;
    open_file(*_classes.files.get(), utf8_from_path(image), FileAccessMode::ReadWrite, stream, "描く先");
    // The file is read right after: the stream lets go of it first.
    const StreamCloser closer(stream.get());
    ComRef<IAsyncAction> drawing;
    check(page.RenderWithOptionsToStreamAsync(stream.get(), &options, drawing.put()), "ページを描く");
    await(drawing.get(), "ページを描く");
  }

  Classes& _classes;
  ComRef<IPdfDocument> _document;
  fs::path _folder;
  int _drawn = 0;
};

class WindowsPdfRenderer final : public PdfRenderer {
 public:
  std::string load_error() override {
    // Tried first so that the error comes from an actual attempt to load.
    load();
    return _classes.error();
  }
  std::string install_command() override { return ocr_engine_names().renderer_install; }

  // Missing classes are an ImportError, a document that will not load a PdfError. The private
  // folder is made only after the document has loaded, so a bad file leaves no folder behind.
  std::unique_ptr<PdfDocument> open(const std::string& path) override {
    Classes* classes = load();
    if (!classes) throw Failure("ImportError", _classes.error());
    enter_runtime();
    try {
      ComRef<IStorageFile> file;
      find_file(*classes->files.get(), path, file, "PDF ファイル");
      ComRef<IAsyncOperation<IPdfDocument*>> loading;
      check(classes->documents->LoadFromFileAsync(file.get(), loading.put()),
            "PDF を読み込む");
      ComRef<IPdfDocument> document;
      adopt(document, await(loading.get(), "PDF を読み込む"));
      return std::make_unique<WindowsPdfDocument>(*classes, document, private_folder());
    } catch (const CallError& e) {
      // Singled out by its code so that the user reads about the password instead of the general
      // message of the failed call.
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
    // Counts over all documents of the process, so two open at once get different prefixes:
    // "draw1_" for the first, "draw2_" for the second.
    static std::atomic<int> opened{0};
    return new_private_folder(page_image_prefix() + "draw" + std::to_string(++opened) + "_",
                              "ページを描く一時フォルダを作れませんでした: ");
  }

  ClassBinding<Classes> _classes;
};

}  // namespace

// The static pointer keeps the renderer, and with it the Classes that documents refer to, alive
// until the program ends, even if the callers drop their copies.
std::shared_ptr<PdfRenderer> system_pdf_renderer() {
  static const auto renderer = std::make_shared<WindowsPdfRenderer>();
  return renderer;
}

}  // namespace kasanemi
