// The component the launcher loads: asks in this process, reads in a worker.
#include "ocr/pdf_ocr.h"
#include "ocr/pdf_worker.h"

namespace kasanemi {
namespace {

// Draws pages but reads none: for trying many PDFs through the worker quickly, where what
// matters is that drawing ends, not what the pages say.
class DrawOnlyAdapter final : public OcrAdapter {
 public:
  std::vector<std::string> languages() override { return {"ja"}; }
  int max_dimension() override { return 4000; }
  std::string image_to_text(const std::string&, const std::optional<std::string>&) override { return ""; }

 protected:
  std::optional<std::string> binding() override { return "draw-only"; }
  std::string load_error() override { return ""; }
};

}  // namespace

IsolatedPdfOcr::IsolatedPdfOcr(std::shared_ptr<PdfPageOcr> local) : _local(std::move(local)) {}

bool IsolatedPdfOcr::available() { return _local->available(); }
std::string IsolatedPdfOcr::unavailable_reason() { return _local->unavailable_reason(); }
std::string IsolatedPdfOcr::state() { return _local->state(); }

OcrPages IsolatedPdfOcr::pdf_to_pages(const std::string& pdf_path, const std::function<void(int, int)>& progress,
                                      const CancelFlag* cancel) {
  // What this machine lacks is told without a worker.
  _local->check_ready();
  PdfRequest request;
  request.pdf = pdf_path;
  request.max_pages = MAX_PAGES;
  request.dpi = DPI;
  return read_in_worker(settings(), std::move(request), progress, cancel);
}

std::vector<std::string> IsolatedPdfOcr::pages_to_lines(const OcrPages& pages) { return kasanemi::pages_to_lines(pages); }

void IsolatedPdfOcr::remove_leftovers() { _local->remove_leftovers(); }

void IsolatedPdfOcr::end_conversions() {
  end_worker_processes();
  _local->end_conversions();
}

void IsolatedPdfOcr::set_worker(const OcrWorker& worker) {
  std::lock_guard guard(_lock);
  _settings.command = worker;
}

void IsolatedPdfOcr::set_limits(std::chrono::milliseconds page_time_limit, std::uint64_t memory_bytes) {
  std::lock_guard guard(_lock);
  _settings.page_time_limit = page_time_limit;
  _settings.memory_bytes = memory_bytes;
}

WorkerSettings IsolatedPdfOcr::settings() {
  std::lock_guard guard(_lock);
  return _settings;
}

int IsolatedPdfOcr::serve_as_worker() {
  PdfPageOcr drawer(std::make_shared<DrawOnlyAdapter>(), system_pdf_renderer());
  return serve_pdf_requests(*_local, drawer);
}

std::shared_ptr<PdfPageOcr> in_process_pdf_ocr() {
  static const auto ocr = std::make_shared<PdfPageOcr>(system_ocr_adapter(), system_pdf_renderer());
  return ocr;
}

std::shared_ptr<PdfOcr> import_pdf_ocr() {
  static const auto ocr = std::make_shared<IsolatedPdfOcr>(in_process_pdf_ocr());
  return ocr;
}

}  // namespace kasanemi
