#pragma once
// OCR of image-only PDFs: every page is drawn, written as a page image, read by the OCR adapter
// and tidied; the result lines ("P{page}\t{line}") match what the page's own text extraction
// gives for a PDF with real text.
//
// Threading: a conversion blocks its caller while the pages are read in parallel on the page
// workers; the caller's progress callback runs on the caller's thread, in page order. Several
// conversions may run at once: each has page images of its own.
#include <filesystem>
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/components.h"
#include "ocr/ocr_engine.h"
#include "ocr/page_workers.h"
#include "ocr/pdf_renderer.h"

namespace kasanemi {

constexpr int MAX_PAGES = 100;
constexpr double DPI = 200;

// Line breaks made LF, ideographic spaces plain, blanks before a line break and runs of more
// than one empty line removed, white space trimmed at both ends.
std::string clean(std::string_view text);

// "P{no}\t{line}" for every non-empty trimmed line of every page, in order.
std::vector<std::string> pages_to_lines(const OcrPages& pages);

// Most pixels a page is drawn with. Measured, a reader takes some 15 bytes a pixel at its peak
// (the bitmap, its image file and the engine's copies) besides the engine's ~40 MB, so this
// keeps it under ~200 MB. An A3 page still fits at 200 dpi; larger paper is drawn coarser.
constexpr double MAX_PAGE_PIXELS = 10'000'000;

// Most a page reader takes at its peak: the page of MAX_PAGE_PIXELS at ~15 bytes a pixel and
// the engine's ~40 MB.
constexpr double READER_BYTES = 200'000'000;
// Beyond eight readers the memory grows faster than a 100-page limit gains.
constexpr int MOST_READERS = 8;

// Page readers for a process that may use `cpus` processors with `available_bytes` of memory
// free (no value when not known): one a processor, as many as the memory holds, 1 to
// MOST_READERS.
int page_reader_count(int cpus, std::optional<std::uint64_t> available_bytes);

// Pixels a point for a page: dpi / 72, lowered so that the longest side fits `cap` pixels and
// the whole page `max_pixels`.
double page_scale(PageSize size, double dpi, int cap, double max_pixels = MAX_PAGE_PIXELS);

// A scanned sheet is read at its own resolution, within these bounds: the engine reads an
// enlarged copy of a coarse scan worse than the scan itself, and a finer one than the highest
// costs time for nothing.
constexpr double LOWEST_SCAN_DPI = 150;
constexpr double HIGHEST_SCAN_DPI = 300;

// The resolution a page is read at: a scanned sheet's own (`picture_dpi`, 0 for any other page)
// within the bounds above, else `dpi`.
double reading_dpi(double picture_dpi, double dpi);

// For users: each page drawn coarser than `dpi` asked, with the size it was drawn at.
std::vector<std::string> size_notes(const std::vector<PageReading>& readings, double dpi);

// For users: each page the engine read poorly (below POOR_CONFIDENCE), with its confidence.
std::vector<std::string> confidence_notes(const std::vector<PageReading>& readings);

// How the private page-image folders of this process start their names (one folder a
// conversion, its images inside).
std::string page_image_prefix();

// A fresh folder (never one that already exists) named `stem` and a random number, that only the
// user can open. Throws Failure("OSError") with `failure` and the stem when none can be made.
std::filesystem::path new_private_folder(const std::string& stem, const std::string& failure);

class PdfPageOcr final : public PdfOcr {
 public:
  // Either part may be missing; `workers` defaults to the process's own set.
  PdfPageOcr(std::shared_ptr<OcrAdapter> adapter, std::shared_ptr<PdfRenderer> renderer,
             PageWorkers* workers = nullptr);

  bool available() override;
  std::string unavailable_reason() override;
  std::string state() override;
  OcrPages pdf_to_pages(const std::string& pdf_path, const std::function<void(int, int)>& progress,
                        const CancelFlag* cancel) override {
    return pdf_to_pages(pdf_path, MAX_PAGES, DPI, progress, cancel);
  }
  using PdfOcr::pdf_to_pages;
  // Pages with a text layer are read by their text, the others by OCR. Throws Failure with the
  // message for users (kind "Cancelled" when the flag was set).
  OcrPages pdf_to_pages(const std::string& pdf_path, int max_pages, double dpi,
                        const std::function<void(int, int)>& progress = nullptr, const CancelFlag* cancel = nullptr);
  std::vector<std::string> pages_to_lines(const OcrPages& pages) override { return kasanemi::pages_to_lines(pages); }
  // Throws the Failure a conversion would begin with when OCR cannot run here.
  void check_ready();
  void remove_leftovers() override;
  void end_conversions() override;

  // The page-image folders of later conversions go inside `folder` rather than the temporary
  // folder (empty: back to that). Not while a conversion runs.
  void set_image_folder(std::string folder) { _image_folder = std::move(folder); }

  // The seven-line text shown when the renderer cannot be loaded.
  std::string renderer_message();

 private:
  std::shared_ptr<OcrAdapter> _adapter;
  std::shared_ptr<PdfRenderer> _renderer;
  PageWorkers& _workers;
  std::string _image_folder;
};

// The pipeline in this process, as the component's worker runs it (tools and benchmarks).
std::shared_ptr<PdfPageOcr> in_process_pdf_ocr();

}  // namespace kasanemi
