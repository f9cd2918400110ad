#pragma once
// The operating system's own PDF classes, where it has them: open a file, count and measure its
// pages, and draw one page into a picture file. They offer no text layer.
//
// Threading: a document is used by one thread at a time; separate documents of the same file
// may be drawn on separate threads. The system's classes are bound once per process on first
// use; a failure to bind is kept and never tried again.
// Failures: nothing throws. Each call answers with `error`: empty when it worked, else what was
// being done and the system's message ("ページを開く: …"). A system without such classes
// answers as one where binding failed.
#include <memory>
#include <string>

namespace kasanemi::platform {

// Why the system's PDF classes cannot be reached ("{class} を用意する: {system's message}");
// empty when they can.
std::string system_pdf_unavailable();

class SystemPdfDocument {
 public:
  virtual ~SystemPdfDocument() = default;

  struct PageCount {
    int pages = 0;
    std::string error;
  };
  virtual PageCount page_count() = 0;

  // Points (1/72 inch), as the page is shown.
  struct PageSize {
    double width = 0;
    double height = 0;
    std::string error;
  };
  virtual PageSize page_size(int index) = 0;

  // Draws the page `width` × `height` pixels as a BMP picture into the file at `bmp_path`, made
  // or written over; the file is closed again when this returns. Answers the error.
  virtual std::string draw_page(int index, int width, int height, const std::string& bmp_path) = 0;
};

struct SystemPdfOpening {
  std::unique_ptr<SystemPdfDocument> document;  // null when the file could not be opened
  std::string error;
  bool needs_password = false;  // the file is encrypted and cannot be opened without one
};

SystemPdfOpening open_system_pdf(const std::string& path);

}  // namespace kasanemi::platform
