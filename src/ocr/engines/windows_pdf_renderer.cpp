// The PDF renderer over the system's own PDF classes on Windows (Windows.Data.Pdf, reached
// through platform/system_pdf.h). A page is drawn as a BMP into a file of the document's own
// private folder and read back; the system offers no text layer, so every page goes to the engine.
#include <atomic>
#include <filesystem>
#include <stdexcept>

#include "core/failure.h"
#include "core/paths.h"
#include "ocr/bmp.h"
#include "ocr/ocr_engine.h"
#include "ocr/pdf_ocr.h"
#include "ocr/pdf_renderer.h"
#include "platform/system_pdf.h"

namespace fs = std::filesystem;

namespace kasanemi {
namespace {

class WindowsPdfDocument final : public PdfDocument {
 public:
  WindowsPdfDocument(std::unique_ptr<platform::SystemPdfDocument> document, fs::path folder)
      : _document(std::move(document)), _folder(std::move(folder)) {}
  ~WindowsPdfDocument() override { close(); }

  int page_count() override {
    const auto count = opened().page_count();
    if (!count.error.empty()) throw std::runtime_error(count.error);
    return count.pages;
  }

  PageSize page_size(int index) override {
    const auto size = opened().page_size(index);
    if (!size.error.empty()) throw Failure("PdfError", size.error);
    return {size.width, size.height};
  }

  PageBitmap render(int index, double scale) override {
    const PageSize size = page_size(index);
    const fs::path image = _folder / ("page_" + std::to_string(++_drawn) + ".bmp");
    struct RemoveImage {
      const fs::path& path;
      ~RemoveImage() {
        std::error_code ignored;
        fs::remove(path, ignored);
      }
    } remove_image{image};
    const std::string error = opened().draw_page(index, pixels_for(size.width, scale), pixels_for(size.height, scale),
                                                 utf8_from_path(image));
    if (!error.empty()) throw Failure("PdfError", error);

    const auto bytes = read_file(utf8_from_path(image));
    if (!bytes) throw Failure("OSError", "描いたページを読めません: " + utf8_from_path(image));
    return read_bmp({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
  }

  void close() override {
    _document.reset();
    std::error_code ignored;
    if (!_folder.empty()) fs::remove_all(_folder, ignored);
    _folder.clear();
  }

 private:
  platform::SystemPdfDocument& opened() {
    if (!_document) throw Failure("PdfError", "文書はもう閉じています");
    return *_document;
  }

  std::unique_ptr<platform::SystemPdfDocument> _document;
  fs::path _folder;
  int _drawn = 0;
};

class WindowsPdfRenderer final : public PdfRenderer {
 public:
  std::string load_error() override { return platform::system_pdf_unavailable(); }
  std::string install_command() override { return ocr_engine_names().renderer_install; }

  std::unique_ptr<PdfDocument> open(const std::string& path) override {
    if (const std::string error = platform::system_pdf_unavailable(); !error.empty())
      throw Failure("ImportError", error);
    platform::SystemPdfOpening opening = platform::open_system_pdf(path);
    if (opening.needs_password) throw Failure("PdfError", "文書が暗号化されていて、パスワードなしでは開けません。");
    if (!opening.document) throw Failure("PdfError", opening.error);
    return std::make_unique<WindowsPdfDocument>(std::move(opening.document), private_folder());
  }

 private:
  // Drawn pages wait in a folder of the document's own, named like the conversions' folders
  // so that a later start removes it should this process die.
  static fs::path private_folder() {
    static std::atomic<int> opened{0};
    return new_private_folder(page_image_prefix() + "draw" + std::to_string(++opened) + "_",
                              "ページを描く一時フォルダを作れませんでした: ");
  }
};

}  // namespace

std::shared_ptr<PdfRenderer> system_pdf_renderer() {
  static const auto renderer = std::make_shared<WindowsPdfRenderer>();
  return renderer;
}

}  // namespace kasanemi
