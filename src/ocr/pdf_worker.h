#pragma once
// PDFs are drawn and read in a worker process of the program's own: a file that makes the PDF
// library spin, eat memory or crash costs its own result, never the window or the bridge.
//
// The launcher's side (read_in_worker) starts one worker a conversion, sends it the request and
// waits for its replies, watching the time a page takes; it ends the worker at once on a cancel
// and when the program ends. The worker's side (serve_pdf_requests) answers requests from its
// standard input with the in-process pipeline until that input ends.
//
// Threading: read_in_worker blocks its caller for the conversion and calls `progress` on it.
// Start conversions from threads that live as long as the program (see start_child).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "components/components.h"
#include "ocr/worker_protocol.h"

namespace kasanemi {

class PdfPageOcr;

struct WorkerSettings {
  OcrWorker command;
  // Longest wait for the next page: from the start to the first page, then between pages.
  std::chrono::milliseconds page_time_limit = std::chrono::seconds(60);
  // Most memory the worker may take; a reader needs some 200 MB a page and its engine 50 MB.
  std::uint64_t memory_bytes = 4ull * 1024 * 1024 * 1024;
};

// Reads the PDF in a fresh worker. Throws Failure with a message for users: the worker's own
// failure as it told it, kind "Cancelled" when the flag was set (the worker is ended at once),
// "OcrTimeout" when a page took longer than the limit, "OcrWorkerError" when the worker could
// not start, ended without an answer or broke the protocol.
OcrPages read_in_worker(const WorkerSettings& settings, PdfRequest request,
                        const std::function<void(int, int)>& progress, const CancelFlag* cancel);

// Every worker still running killed and waited for, and its page folder removed: for the
// process's end during a conversion (window closed, logout, SIGTERM). Any thread.
void end_worker_processes();

// The worker's loop over its parent link; `ocr` reads, `drawer` serves draw-only requests.
// Returns the process's exit status.
int serve_pdf_requests(PdfPageOcr& ocr, PdfPageOcr& drawer);

// The component as the launcher uses it: what OCR can do here is asked in this process, every
// conversion runs in a worker.
class IsolatedPdfOcr final : public PdfOcr {
 public:
  explicit IsolatedPdfOcr(std::shared_ptr<PdfPageOcr> local);

  bool available() override;
  std::string unavailable_reason() override;
  std::string state() override;
  OcrPages pdf_to_pages(const std::string& pdf_path, const std::function<void(int, int)>& progress,
                        const CancelFlag* cancel) override;
  std::vector<std::string> pages_to_lines(const OcrPages& pages) override;
  void remove_leftovers() override;
  void end_conversions() override;
  void set_worker(const OcrWorker& worker) override;
  int serve_as_worker() override;

  // For tests: a shorter wait for a page, a smaller memory limit.
  void set_limits(std::chrono::milliseconds page_time_limit, std::uint64_t memory_bytes);

 private:
  WorkerSettings settings();

  std::shared_ptr<PdfPageOcr> _local;
  std::mutex _lock;
  WorkerSettings _settings;
};

}  // namespace kasanemi
