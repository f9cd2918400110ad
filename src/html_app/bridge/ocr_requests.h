#pragma once
// What the bridge keeps around OCR conversions: the id the page knows each running one by (so
// that its progress can be told apart and it can be cancelled), the temporary copies of the
// PDFs being read, and the sweep of what processes that died in the middle left behind.
//
// Threading: every function may be called from any thread.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "components/components.h"

namespace kasanemi {

// The bytes of a PDF as the page sends them: bare Base64 (standard or URL-safe alphabet,
// padding optional) or a "data:…;base64," URL. No value when the text is neither.
std::optional<std::string> pdf_bytes_from_page(std::string_view text);

// Conversions under way, by id.
class OcrRequests {
 public:
  using Flag = std::shared_ptr<std::atomic<bool>>;

  // Registers a conversion under `id` (one is made when it is empty) and gives its cancel
  // flag. A conversion already running under the same id is cancelled: the page started
  // another for the same place.
  Flag begin(std::string& id);
  // Forgets the conversion if `flag` is still the one registered under `id`.
  void end(const std::string& id, const Flag& flag);
  // Sets the cancel flag of the conversion under `id`, or of every one when `id` is empty.
  // False when no such conversion runs.
  bool cancel(const std::string& id);
  // The component the conversions run in, kept from the first one on so that the process's end
  // can end them (end_ocr_conversions) whatever is torn down by then.
  void hold_component(const std::shared_ptr<PdfOcr>& ocr);
  std::shared_ptr<PdfOcr> component();

 private:
  std::mutex _lock;
  std::shared_ptr<PdfOcr> _component;
  std::map<std::string, Flag> _running;
  unsigned _made = 0;
};

// The process's conversions.
OcrRequests& ocr_requests();

// A copy of the page's PDF in the temporary folder, "kasanemi_<pid>_<unique>.pdf", private to
// the user; removed when this goes, and by end_ocr_conversions when the program ends during a
// conversion (window closed, SIGTERM).
class TempPdf {
 public:
  // Throws Failure when the file cannot be written.
  explicit TempPdf(const std::string& bytes);
  ~TempPdf();
  TempPdf(const TempPdf&) = delete;
  TempPdf& operator=(const TempPdf&) = delete;

  const std::string& path() const { return _path; }

 private:
  std::string _path;
};

// Removes the temporary PDFs and page-image folders of processes that no longer run.
void remove_ocr_leftovers();

// At the process's end (exit_order.h): the conversions still under way ended, their worker
// processes killed and waited for, then the copies of their PDFs removed.
void end_ocr_conversions();

}  // namespace kasanemi
