// The worker process's side: requests in, progress and one result out, until the input ends.
#include <new>

#include "core/failure.h"
#include "ocr/pdf_ocr.h"
#include "ocr/pdf_worker.h"
#include "platform/child_process.h"

namespace kasanemi {
namespace {

Json failure_record(const std::string& kind, const std::string& message, const std::string& detail) {
  return {{"ok", false}, {"kind", kind}, {"message", message}, {"detail", detail}};
}

// Turns whatever std::exception the reading throws, bad JSON and a missing path included, into a
// failure record, so the launcher still gets a result frame and the loop can go on.
Json answer(PdfPageOcr& ocr, PdfPageOcr& drawer, platform::ParentLink& link, const std::string& text) {
  try {
    const PdfRequest request = request_from_record(Json::parse(text));
    PdfPageOcr& reader = request.draw_only ? drawer : ocr;
    reader.set_image_folder(request.images);
    // Zero or negative values select the defaults: max_pages 0 becomes MAX_PAGES, while 12 stays
    // 12.
    const OcrPages pages = reader.pdf_to_pages(
        request.pdf, request.max_pages > 0 ? request.max_pages : MAX_PAGES, request.dpi > 0 ? request.dpi : DPI,
        [&link](int done, int total) { link.write(frame(FrameKind::progress, {{"done", done}, {"total", total}})); });
    return pages_record(pages);
  } catch (const std::bad_alloc&) {
    return failure_record("MemoryError", "この PDF は読み取りに使えるメモリに収まらないため、読み取れませんでした。", "");
  } catch (const std::exception& e) {
    return failure_record(error_kind(e), e.what(), detail_of(e));
  }
}

}  // namespace

int serve_pdf_requests(PdfPageOcr& ocr, PdfPageOcr& drawer) {
  const auto link = platform::take_parent_link();
  if (!link) return 2;
  while (true) {
    char header[kFrameHeaderBytes];
    if (!link->read_exact(header, sizeof header)) return 0;  // no more requests
    const auto length = frame_length(std::string_view(header, sizeof header));
    if (!length || header[0] != static_cast<char>(FrameKind::request)) return 2;
    // frame_length has already capped the length, so a bad header cannot ask for more than 64 MiB
    // here.
    std::string text(*length, '\0');
    if (!link->read_exact(text.data(), text.size())) return 2;
    // answer() sends its progress frames while it runs, so the result is written after them. A
    // failed write means nobody is listening, which ends the loop normally.
    if (!link->write(frame(FrameKind::result, answer(ocr, drawer, *link, text)))) return 0;
  }
}

}  // namespace kasanemi
