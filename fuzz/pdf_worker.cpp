// Any bytes as a PDF, read through the worker process as the launcher reads one (drawn, not
// recognised, a few pages at a low resolution, a short limit a page): every input ends with
// pages or a message for users within the limit, and nothing on the launcher's side breaks,
// whatever the PDF library does in the worker. The target is its own worker.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "ocr/pdf_ocr.h"
#include "ocr/pdf_worker.h"
#include "platform/desktop.h"
#include "platform/platform.h"

namespace {

std::string g_input;  // the file each input is written to

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i)
    if (std::strcmp((*argv)[i], kasanemi::kOcrWorkerFlag) == 0) std::_Exit(kasanemi::import_pdf_ocr()->serve_as_worker());
  g_input = kasanemi::platform::temp_folder() + "/kasanemi_fuzz_" + std::to_string(kasanemi::platform::process_id()) + ".pdf";
  std::atexit([] { std::remove(g_input.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::ofstream(g_input, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                    static_cast<std::streamsize>(size));
  kasanemi::WorkerSettings settings;
  settings.command = {kasanemi::platform::executable_path(), {kasanemi::kOcrWorkerFlag}};
  settings.page_time_limit = std::chrono::seconds(2);
  settings.memory_bytes = 2ull * 1024 * 1024 * 1024;
  kasanemi::PdfRequest request;
  request.pdf = g_input;
  request.max_pages = 2;
  request.dpi = 50;
  request.draw_only = true;
  try {
    kasanemi::read_in_worker(settings, request, nullptr, nullptr);
  } catch (const kasanemi::Failure& e) {
    // A user reads it: its first words are Japanese (UTF-8 lead bytes of kana or kanji).
    const std::string head = std::string(e.what()).substr(0, 48);
    if (std::none_of(head.begin(), head.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xE3; })) {
      std::fprintf(stderr, "not a message for users: %s\n", kasanemi::error_text(e).c_str());
      __builtin_trap();
    }
  }
  return 0;
}
