// The PDF renderer over Poppler's C++ interface; its GLib interface tells the pictures a page
// is made of, which the C++ one does not.
#include <glib.h>
#include <poppler.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>

#include "core/failure.h"
#include "ocr/ocr_engine.h"
#include "ocr/pdf_renderer.h"

namespace kasanemi {
namespace {

// Poppler reports why a file failed only through one process-wide message function; each
// thread keeps what was said during its own call.
thread_local std::vector<std::string> t_messages;

void collect_message(const std::string& message, void*) {
  const std::string text = message.starts_with("error: ") ? message.substr(7) : message;
  if (t_messages.size() < 8) t_messages.push_back(text);
}

// What Poppler said during this thread's last call, for the log; users get our own sentence.
std::string said() {
  std::string text;
  for (const auto& m : t_messages)
    if (text.find(m) == std::string::npos) text += (text.empty() ? "" : " / ") + m;
  return "Poppler: " + (text.empty() ? "理由の説明なし" : text);
}

// Poppler makes its process-wide colour profiles when it first sets a page up, for drawing or
// for reading text, and does so without a lock: two readers starting their first pages at once
// can free a profile twice. The first set-up in the process runs alone; later ones run in
// parallel.
std::once_flag g_first_page_set_up;

template <typename Work>
auto first_set_up_alone(Work work) -> decltype(work()) {
  std::optional<decltype(work())> first;
  std::call_once(g_first_page_set_up, [&] { first.emplace(work()); });
  return first ? std::move(*first) : work();
}

// A page counts as one scanned sheet when a single picture covers nearly all of it.
constexpr double kSheetCover = 0.9;

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// The same file opened through the GLib interface, when it opens; no value otherwise.
GObjectPtr<PopplerDocument> glib_document(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return nullptr;
  PopplerDocument* document = poppler_document_new_from_file(uri, nullptr, nullptr);
  g_free(uri);
  return GObjectPtr<PopplerDocument>(document);
}

// Dots per inch of the picture filling a page; 0 when the page is not one picture.
double sheet_dpi(PopplerPage* page) {
  double width = 0, height = 0;
  poppler_page_get_size(page, &width, &height);
  GList* mappings = poppler_page_get_image_mapping(page);
  const PopplerImageMapping* sheet = nullptr;
  int pictures = 0;
  for (GList* item = mappings; item; item = item->next, ++pictures)
    sheet = static_cast<const PopplerImageMapping*>(item->data);
  double dpi = 0;
  if (pictures == 1) {
    const double area = std::abs((sheet->area.x2 - sheet->area.x1) * (sheet->area.y2 - sheet->area.y1));
    if (area >= kSheetCover * width * height)
      if (cairo_surface_t* picture = poppler_page_get_image(page, sheet->image_id)) {
        // A ratio of areas: the same whichever way the picture was placed turned.
        const double pixels = double(cairo_image_surface_get_width(picture)) * cairo_image_surface_get_height(picture);
        dpi = 72 * std::sqrt(pixels / area);
        cairo_surface_destroy(picture);
      }
  }
  poppler_page_free_image_mapping(mappings);
  return dpi;
}

class PopplerPdf final : public PdfDocument {
 public:
  PopplerPdf(std::unique_ptr<poppler::document> document, std::string path)
      : _document(std::move(document)), _path(std::move(path)) {}

  int page_count() override { return _document ? _document->pages() : 0; }

  PageSize page_size(int index) override { return size_of(*page_at(index)); }

  PageBitmap render(int index, double scale) override {
    const auto page = page_at(index);
    const PageSize size = size_of(*page);
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    // Grey: the engine reads grey, and drawing one byte a pixel is a quarter faster than three.
    renderer.set_image_format(poppler::image::format_gray8);
    const int width = pixels_for(size.width, scale), height = pixels_for(size.height, scale);
    t_messages.clear();
    const poppler::image image = first_set_up_alone(
        [&] { return renderer.render_page(page.get(), scale * 72, scale * 72, 0, 0, width, height); });
    if (!image.is_valid() || image.width() != width || image.height() != height)
      throw DetailedFailure("PdfError", "ページ " + std::to_string(index + 1) + " を画像に描けませんでした。", said());
    PageBitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.stride = static_cast<std::size_t>(image.bytes_per_row());
    bitmap.layout = "GREY";
    const char* data = image.const_data();
    bitmap.pixels.assign(data, data + bitmap.stride * static_cast<std::size_t>(height));
    return bitmap;
  }

  std::string page_text(int index) override {
    const auto page = page_at(index);
    const poppler::byte_array utf8 = first_set_up_alone(
        [&] { return page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8(); });
    return std::string(utf8.begin(), utf8.end());
  }

  double picture_dpi(int index) override {
    page_at(index);  // the same failure for a page that cannot be read
    if (!_pictures) _pictures = glib_document(_path);
    if (!_pictures) return 0;
    GObjectPtr<PopplerPage> page(poppler_document_get_page(_pictures.get(), index));
    if (!page) return 0;
    return first_set_up_alone([&] { return sheet_dpi(page.get()); });
  }

  void close() override {
    _pictures.reset();
    _document.reset();
  }

 private:
  // The crop box as shown: Poppler draws a page with its own rotation applied.
  static PageSize size_of(const poppler::page& page) {
    const poppler::rectf box = page.page_rect(poppler::crop_box);
    const auto turn = page.orientation();
    const bool sideways = turn == poppler::page::landscape || turn == poppler::page::seascape;
    return sideways ? PageSize{box.height(), box.width()} : PageSize{box.width(), box.height()};
  }

  std::unique_ptr<poppler::page> page_at(int index) {
    if (!_document) throw Failure("PdfError", "文書はもう閉じています");
    std::unique_ptr<poppler::page> page(_document->create_page(index));
    if (!page) throw Failure("PdfError", "ページ " + std::to_string(index + 1) + " を読めませんでした");
    return page;
  }

  std::unique_ptr<poppler::document> _document;
  std::string _path;
  GObjectPtr<PopplerDocument> _pictures;  // opened the first time a page's pictures are asked for
};

class PopplerRenderer final : public PdfRenderer {
 public:
  std::string load_error() override {
    if (!poppler::page_renderer::can_render()) return "この Poppler には描画の機能（Splash）がありません";
    return "";
  }

  std::string install_command() override { return ocr_engine_names().renderer_install; }

  std::unique_ptr<PdfDocument> open(const std::string& path) override {
    static std::once_flag hooked;
    std::call_once(hooked, [] { poppler::set_debug_error_function(collect_message, nullptr); });
    t_messages.clear();
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path));
    if (!document) throw DetailedFailure("PdfError", "ファイルを PDF として読めません。", said());
    if (document->is_locked()) throw Failure("PdfError", "文書が暗号化されていて、パスワードなしでは開けません。");
    return std::make_unique<PopplerPdf>(std::move(document), path);
  }
};

}  // namespace

std::shared_ptr<PdfRenderer> poppler_renderer() {
  static const auto renderer = std::make_shared<PopplerRenderer>();
  return renderer;
}

std::shared_ptr<PdfRenderer> system_pdf_renderer() { return poppler_renderer(); }

}  // namespace kasanemi
