/*
 * Holds the process-wide component folder behind a lock and hands it to an OCR worker process as
 * the argument after the worker flag, where it is stored again before the component is imported.
 */
#include <mutex>

#include "components/components.h"

namespace kasanemi {
namespace {

std::mutex folder_lock;
std::string folder_value;

}  // namespace

void set_component_folder(const std::string& folder) {
  std::lock_guard guard(folder_lock);
  folder_value = folder;
}

std::string component_folder() {
  std::lock_guard guard(folder_lock);
  return folder_value;
}

OcrWorker ocr_worker_for(const std::string& program, const std::string& components) {
  return {program, {kOcrWorkerFlag, components}};
}

int run_ocr_worker(const std::string& components) {
  set_component_folder(components);
  try {
    const auto ocr = import_pdf_ocr();
    // 2 is returned both for an absent component and for a throw.
    return ocr ? ocr->serve_as_worker() : 2;
  } catch (...) {
    return 2;
  }
}

}  // namespace kasanemi
