// The OCR adapter on its own: its state, and the text of one image file when one is given.
#include <cstdio>
#include <exception>

#include "core/failure.h"
#include "ocr/ocr_engine.h"

int main(int argc, char** argv) {
  auto adapter = kasanemi::system_ocr_adapter();
  std::printf("状態: %s\n", adapter->state().c_str());
  std::fflush(stdout);  // before anything on the error stream
  if (argc < 2) return 0;
  try {
    const std::string text = adapter->image_to_text(argv[1]);
    std::printf("\n%s\n", text.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", kasanemi::error_text(e).c_str());
    return 1;
  }
  return 0;
}
