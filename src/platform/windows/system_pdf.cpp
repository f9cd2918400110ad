// The system's own PDF classes (Windows.Data.Pdf) through the Windows Runtime. A page is drawn
// by the BMP encoder of the imaging component into a stream on the caller's file.
#include "platform/system_pdf.h"

#include <fstream>

#include "core/paths.h"
#include "platform/windows/winrt_runtime.h"

namespace kasanemi::platform {
namespace {

using namespace winrt;

// The BMP encoder of the Windows imaging component.
constexpr GUID kBmpEncoderId = {0x69BE8BB4, 0xD66D, 0x47C8, {0x86, 0x5A, 0xED, 0x15, 0x89, 0x43, 0x37, 0x82}};

// Lives in the static binding and is never replaced once filled, so open documents can keep a
// plain reference to it.
struct Classes {
  ComRef<IStorageFileStatics> files;
  ComRef<IPdfDocumentStatics> documents;
};

ClassBinding<Classes>& binding() {
  static ClassBinding<Classes> classes;
  return classes;
}

Classes* load() {
  return binding().get([](Classes& c) {
    get_factory(L"Windows.Storage.StorageFile", c.files);
    get_factory(L"Windows.Data.Pdf.PdfDocument", c.documents);
  });
}

// Device-independent pixels are 1/96 inch, points 1/72.
double points_of(float device_independent_pixels) { return device_independent_pixels * 72.0 / 96.0; }

// Each method fetches its page anew and releases it before returning. The public methods turn
// CallError into text in what they return.
class WindowsPdfDocument final : public SystemPdfDocument {
 public:
  WindowsPdfDocument(Classes& classes, ComRef<IPdfDocument>& document) : _classes(classes) {
    // adopt() stores the pointer without counting it, while the caller's ComRef still releases its
    // own reference. The AddRef pays for this second owner; without it the document would be
    // released once too often.
    adopt(_document, document.get());
    _document->AddRef();
  }

  PageCount page_count() override {
    UINT32 count = 0;
    try {
      check(_document->get_PageCount(&count), "ページを数える");
    } catch (const CallError& e) {
      // The text tells a failed count from a document with 0 pages.
      return {0, e.what()};
    }
    return {static_cast<int>(count), ""};
  }

  PageSize page_size(int index) override {
    try {
      ComRef<IPdfPage> page;
      get_page(index, page);
      Size size{};
      check(page->get_Size(&size), "ページの大きさを読む");
      // A Letter page measures 816 by 1056 device-independent pixels and comes back as 612 by 792
      // points.
      return {points_of(size.Width), points_of(size.Height), ""};
    } catch (const CallError& e) {
      return {0, 0, e.what()};
    }
  }

  // Returns an empty string on success. Width and height are both set, in pixels, so keeping the
  // page's proportions is up to the caller.
  std::string draw_page(int index, int width, int height, const std::string& bmp_path) override {
    try {
      ComRef<IPdfPage> page;
      get_page(index, page);
      ComRef<IPdfPageRenderOptions> options;
      activate(L"Windows.Data.Pdf.PdfPageRenderOptions", options);
      check(options->put_DestinationWidth(static_cast<UINT32>(width)), "描く幅を決める");
      check(options->put_DestinationHeight(static_cast<UINT32>(height)), "描く高さを決める");
      // Without an encoder id the renderer writes PNG.
      check(options->put_BitmapEncoderId(kBmpEncoderId), "描く形式を決める");
      // The storage classes open only a file that is there.
      { std::ofstream(path_from_utf8(bmp_path), std::ios::binary | std::ios::trunc); }
      // The file has been emptied by now, so a failure here leaves it behind without a finished
      // picture; go by the returned text, not by the file being there.
      draw_into(*page.get(), *options.get(), bmp_path);
      return "";
    } catch (const CallError& e) {
      return e.what();
    }
  }

 private:
  // Indexes count from 0. A negative one wraps, -1 to 4294967295, which is past the last page of
  // any document.
  void get_page(int index, ComRef<IPdfPage>& page) {
    check(_document->GetPage(static_cast<UINT32>(index), page.put()), "ページを開く");
  }

  void draw_into(IPdfPage& page, IPdfPageRenderOptions& options, const std::string& image) {
    ComRef<IRandomAccessStream> stream;
    open_file(*_classes.files.get(), image, FileAccessMode::ReadWrite, stream, "描く先");
    // The file is read right after: the stream lets go of it first.
    const StreamCloser closer(stream.get());
    ComRef<IAsyncAction> drawing;
    check(page.RenderWithOptionsToStreamAsync(stream.get(), &options, drawing.put()), "ページを描く");
    // The page is written to the stream while the action runs, so it must end before `closer`
    // closes the stream on return.
    await(drawing.get(), "ページを描く");
  }

  Classes& _classes;
  ComRef<IPdfDocument> _document;
};

}  // namespace

std::string system_pdf_unavailable() {
  load();
  return binding().error();
}

// Sets either `document` or `error`. The document object takes its own reference, so the local one
// may go at the end of the try.
SystemPdfOpening open_system_pdf(const std::string& path) {
  SystemPdfOpening opening;
  Classes* classes = load();
  if (!classes) {
    opening.error = binding().error();
    return opening;
  }
  // load() may have done its work on another thread, and this one needs the runtime too.
  enter_runtime();
  try {
    ComRef<IStorageFile> file;
    find_file(*classes->files.get(), path, file, "PDF ファイル");
    ComRef<IAsyncOperation<IPdfDocument*>> loading;
    check(classes->documents->LoadFromFileAsync(file.get(), loading.put()), "PDF を読み込む");
    ComRef<IPdfDocument> document;
    adopt(document, await(loading.get(), "PDF を読み込む"));
    opening.document = std::make_unique<WindowsPdfDocument>(*classes, document);
  } catch (const CallError& e) {
    opening.error = e.what();
    // The failed load carries its HRESULT in the CallError. ERROR_WRONG_PASSWORD is 1323, so the
    // code compared is 0x8007052B; with any other code only the error text is set.
    opening.needs_password = e.code() == HRESULT_FROM_WIN32(ERROR_WRONG_PASSWORD);
  }
  return opening;
}

}  // namespace kasanemi::platform
