// The PDF pipeline on its own: its state, and the lines of one PDF when one is given, with the
// pages read so far shown on the error stream.
#include <cstdio>
#include <exception>
#include <string_view>

#include "core/text.h"
#include "core/failure.h"
#include "ocr/pdf_ocr.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  auto ocr = kasanemi::import_pdf_ocr();
  // The PDF is read as the launcher reads it: in a worker, this program started again.
  if (argc >= 2 && std::string_view(argv[1]) == kasanemi::kOcrWorkerFlag) return ocr->serve_as_worker();
  ocr->set_worker({kasanemi::platform::executable_path(), {kasanemi::kOcrWorkerFlag}});
  std::printf("状態: %s\n", ocr->state().c_str());
  std::fflush(stdout);  // before the progress on the error stream
  if (argc < 2) return 0;
  bool shown = false;
  try {
    const auto pages = ocr->pdf_to_pages(argv[1], [&shown](int done, int total) {
      std::fprintf(stderr, "\r%d/%d", done, total);
      std::fflush(stderr);
      shown = true;
    });
    if (shown) std::fprintf(stderr, "\n");
    for (const auto& note : pages.notes) std::fprintf(stderr, "%s\n", note.c_str());
    std::printf("%s\n", kasanemi::join(ocr->pages_to_lines(pages), "\n").c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s%s\n", shown ? "\n" : "", kasanemi::error_text(e).c_str());
    return 1;
  }
  return 0;
}
