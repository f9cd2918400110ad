#pragma once
// What the page pipeline needs of a PDF renderer: open a file without a password, count and
// measure its pages, and draw one page into a bitmap. A document is used by one thread at a
// time; separate documents of the same file may be drawn on separate threads.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kasanemi {

// A drawn page: top row first, blue first in each pixel. layout is "BGR" (3 bytes a pixel),
// "BGRA" or "BGRX" (4 bytes a pixel), or "GREY" (one byte a pixel, black 0); rows are `stride`
// bytes apart.
struct PageBitmap {
  int width = 0;
  int height = 0;
  std::size_t stride = 0;
  std::string layout;
  std::vector<std::uint8_t> pixels;
};

struct PageSize {
  double width = 0;  // points (1/72 inch), as the page is shown (its rotation applied)
  double height = 0;
};

class PdfDocument {
 public:
  virtual ~PdfDocument() = default;
  virtual int page_count() = 0;
  // Throws Failure for a page that cannot be read.
  virtual PageSize page_size(int index) = 0;
  // The page at `scale` pixels a point, each side rounded to whole pixels. Throws Failure.
  virtual PageBitmap render(int index, double scale) = 0;
  // The text the page carries as text (its text layer) in reading order, lines apart by LF;
  // empty for a page that is only pictures, or when the renderer cannot tell. Throws Failure.
  virtual std::string page_text(int) { return ""; }
  // Dots per inch of the one picture that fills the page (a scanned sheet); 0 for any other
  // page, or when the renderer cannot tell. Throws Failure.
  virtual double picture_dpi(int) { return 0; }
  virtual void close() = 0;
};

class PdfRenderer {
 public:
  virtual ~PdfRenderer() = default;
  // Why the renderer cannot work here; empty when it can.
  virtual std::string load_error() = 0;
  // The command that installs the renderer for a run from the source tree; empty where the
  // renderer is part of the system.
  virtual std::string install_command() = 0;
  // Throws Failure with a description when the file cannot be opened (missing, damaged, not a
  // PDF, protected by a password).
  virtual std::unique_ptr<PdfDocument> open(const std::string& path) = 0;
};

// This build's renderer.
std::shared_ptr<PdfRenderer> system_pdf_renderer();

// The renderer over Poppler.
std::shared_ptr<PdfRenderer> poppler_renderer();

// Pixels a side for a page side in points at a scale: rounded, never below one.
int pixels_for(double points, double scale);

}  // namespace kasanemi
