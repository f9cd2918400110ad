#pragma once
// The optional components as the launcher sees them. Each is reached only through its
// loader, which yields the component or says why it is missing; a build without the
// component links the loader that always says so.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "components/bridge.h"
#include "components/window_types.h"

namespace kasanemi {

// Where a build that carries its components as modules finds them: the bundle folder, set by
// the start-up code before any component is loaded. Any thread.
void set_component_folder(const std::string& folder);
std::string component_folder();

// ---- what a component may ask of the window it rides on ----
struct FileChoice {
  bool window = false;             // false: there was no window to show a dialog on
  std::vector<std::string> paths;  // empty: the user cancelled
};

// Callable from any thread; dialogs are shown on the UI thread and waited for.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual FileChoice open_files(const std::string& title, const std::vector<FileFilter>& filters,
                                bool multiple) = 0;
  virtual FileChoice save_file(const SaveDialogOptions& options) = 0;
  // Delivers `new CustomEvent(name, {detail})` to the page's window; dropped without a window.
  virtual void page_event(const std::string& name, const Json& detail) = 0;
  // Screen capture, from any thread but the UI thread: each runs on the UI thread and is
  // waited for (the web-view shell tells what each gives). No value without a window shell.
  virtual std::optional<ScreenArea> screen_area() { return std::nullopt; }
  virtual std::optional<ScreenArea> window_area() { return std::nullopt; }
  virtual std::optional<Pixels> screen_pixels(const ScreenArea&) { return std::nullopt; }
  virtual std::optional<Pixels> view_snapshot() { return std::nullopt; }
};

// ---- feedback desk ----
struct FeedbackSetup {
  std::string app;
  std::string version;
  std::string screen;
  std::vector<std::pair<std::string, std::string>> extra;  // environment lines of a report
  std::string here;    // the exe folder and the bundle folder, where feedback.ini is looked for
  std::string bundle;  // (empty: kept from before, at first the executable's folder)
  WindowHost* host = nullptr;  // for screenshots; null keeps the one given before
};

class FeedbackDesk {
 public:
  virtual ~FeedbackDesk() = default;
  virtual void setup(const FeedbackSetup& setup) = 0;
  virtual Json info() = 0;
  virtual Json capture(const std::string& mode) = 0;
  virtual Json send(const Json& payload) = 0;
  virtual std::string config_path() = 0;
};

struct FeedbackLoad {
  std::shared_ptr<FeedbackDesk> desk;
  std::string error;  // the loader's own error text when desk is null
};
FeedbackLoad load_feedback_component();

// ---- FAQ ----
struct FaqSetup {
  std::string app;
  std::string version;
  std::string here;
  std::string bundle;
  std::function<void(const std::string&)> log;
  WindowHost* host = nullptr;  // for the import and export dialogs
};

class Faq {
 public:
  virtual ~Faq() = default;
  virtual void setup(const FaqSetup& setup) = 0;
  // Adds the FAQ screen's methods; a method the bridge already has is kept.
  virtual void attach(Bridge& bridge) = 0;
  virtual void seed_if_new() = 0;
};
// One form per way a build carries the FAQ, and the build compiles one of them:
// html_app/components/linked_faq.cpp, module_faq.cpp (opened on first use) or absent_faq.cpp.
std::shared_ptr<Faq> import_faq();

// ---- PDF OCR ----
// How one page was read: by OCR of its picture, or by the text layer it carries.
struct PageReading {
  std::string by;  // "ocr" or "text"
  int width = 0;   // pixels the page was drawn at for OCR (0 for a text page)
  int height = 0;
  double dpi = 0;
  // The resolution the page was to be read at before the size limits: the scan's own, or the
  // one asked for.
  double wanted_dpi = 0;
  int confidence = -1;  // the engine's, 0 to 100; below zero when it gives none
};

// Below this confidence (0 to 100) a page counts as read poorly: its text is more guess than
// reading, and a comparison with it means little.
constexpr int POOR_CONFIDENCE = 60;

struct OcrPages {
  std::vector<std::string> pages;  // text of each page read, in order
  int total = 0;                   // pages in the document
  bool cut = false;                // stopped at the page limit
  std::string engine;
  std::vector<PageReading> readings;  // beside `pages`
  std::vector<std::string> notes;     // for users: pages drawn smaller than asked, and why
};

// Set from any thread to stop a conversion; the conversion then ends within one page.
using CancelFlag = std::atomic<bool>;

// How to start the worker process that draws and reads a PDF: a program and its arguments.
struct OcrWorker {
  std::string program;
  std::vector<std::string> arguments;
};

class PdfOcr {
 public:
  virtual ~PdfOcr() = default;
  virtual bool available() = 0;
  virtual std::string unavailable_reason() = 0;
  virtual std::string state() = 0;
  // `progress` gets (pages done, pages to read) in page order; it may be empty. A conversion
  // whose flag is set throws Failure of kind "Cancelled".
  virtual OcrPages pdf_to_pages(const std::string& pdf_path, const std::function<void(int, int)>& progress,
                                const CancelFlag* cancel) = 0;
  OcrPages pdf_to_pages(const std::string& pdf_path, const std::function<void(int, int)>& progress) {
    return pdf_to_pages(pdf_path, progress, nullptr);
  }
  virtual std::vector<std::string> pages_to_lines(const OcrPages& pages) = 0;
  // Removes the page-image folders that processes which no longer run left behind.
  virtual void remove_leftovers() = 0;
  // Ends at once every conversion this process has under way: worker processes killed and
  // waited for, page images removed; their callers get a failure. For the process's end, which
  // calls it from one place; any thread.
  virtual void end_conversions() {}
  // Where conversions that run in a worker process start it; set before the first one. A
  // component that reads in this process ignores it.
  virtual void set_worker(const OcrWorker&) {}
  // In the worker process: answers the requests that arrive on the standard input until it
  // ends; the process's exit status.
  virtual int serve_as_worker() { return 2; }
};
std::shared_ptr<PdfOcr> import_pdf_ocr();

// The program started with this flag is a PDF worker: it answers the launcher's requests on
// its standard input and does nothing else (no window, no log).
inline constexpr char kOcrWorkerFlag[] = "--ocr-worker";
// The worker of this program: `program` re-run with the flag and the folder of its components.
OcrWorker ocr_worker_for(const std::string& program, const std::string& components);
// What main runs for the flag; the exit status.
int run_ocr_worker(const std::string& components);

}  // namespace kasanemi
