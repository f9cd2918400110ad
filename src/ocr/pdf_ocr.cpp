#include "ocr/pdf_ocr.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "core/paths.h"
#include "core/text.h"
#include "core/failure.h"
#include "ocr/bmp.h"
#include "platform/cpus.h"
#include "platform/desktop.h"
#include "platform/file_owner.h"
#include "platform/platform.h"
#include "platform/system_info.h"

namespace fs = std::filesystem;

namespace kasanemi {
namespace {

// One conversion as its page readers share it. Page indexes are handed out in order, so every
// page before a failed one has been taken and comes to an end.
struct Conversion {
  enum class Slot { waiting, read, failed };

  std::shared_ptr<OcrAdapter> adapter;
  std::shared_ptr<PdfRenderer> renderer;
  PageWorkers* workers = nullptr;
  std::string pdf_path;
  double dpi = DPI;
  int cap = 0;
  int limit = 0;
  const CancelFlag* cancel = nullptr;  // outlives the readers: the caller waits for them

  std::atomic<int> next{0};
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Slot> slots;
  std::vector<std::string> texts;
  std::vector<PageReading> readings;
  std::vector<std::exception_ptr> errors;
  int running = 0;
};

// Set at the process's end (end_conversions): readers still at work stop taking pages while their folders go.
std::atomic<bool> g_closing{false};

bool stopping(const Conversion& c) { return c.stop || g_closing || (c.cancel && c.cancel->load()); }

void finish_page(Conversion& c, int index, Conversion::Slot slot, std::string text, PageReading reading,
                 std::exception_ptr error) {
  std::lock_guard lock(c.lock);
  c.slots[index] = slot;
  c.texts[index] = std::move(text);
  c.readings[index] = std::move(reading);
  c.errors[index] = std::move(error);
  c.changed.notify_all();
}

// What one page reader keeps between its pages: its own document (Poppler documents are not
// shared between threads, and a reader runs on one thread at a time) and its own page image.
struct Reader {
  std::unique_ptr<PdfDocument> document;
  std::string image;
};

// Readers that hold an open document. The process's end waits for them to close it: a document
// closed while the process tears the PDF library down takes the process with it.
std::mutex g_open_lock;
std::condition_variable g_open_changed;
int g_open_documents = 0;

void count_open_document(int change) {
  std::lock_guard lock(g_open_lock);
  g_open_documents += change;
  g_open_changed.notify_all();
}

void end_reader(Conversion& c, Reader& r) {
  if (r.document) {
    try {
      r.document->close();
    } catch (...) {
      // The page's reading is done either way; the document is dropped below all the same.
    }
    r.document.reset();
    count_open_document(-1);
  }
  std::error_code ec;
  fs::remove(path_from_utf8(r.image), ec);
  std::lock_guard lock(c.lock);
  --c.running;
  c.changed.notify_all();
}

// The page's own text when it carries a text layer; empty when it has to be read by OCR.
std::string text_layer(PdfDocument& document, int index) {
  try {
    return trim(document.page_text(index));
  } catch (...) {
    return "";  // a page whose text cannot be had is read from its picture
  }
}

// Draws the page as the engine will read it; the bitmap is gone before recognition starts.
PageReading draw_page(const Conversion& c, PdfDocument& document, int index, const std::string& image) {
  const double dpi = reading_dpi(document.picture_dpi(index), c.dpi);
  const double scale = page_scale(document.page_size(index), dpi, c.cap);
  const PageBitmap bitmap = document.render(index, scale);
  save_bmp(bitmap, image);
  std::error_code private_file;
  fs::permissions(path_from_utf8(image), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, private_file);
  return {"ocr", bitmap.width, bitmap.height, scale * 72, dpi};
}

// Reads one page, then queues itself for the next, so that conversions running at the same
// time take turns on the threads page by page.
void read_next_page(const std::shared_ptr<Conversion>& c, const std::shared_ptr<Reader>& r) {
  const int index = stopping(*c) ? c->limit : c->next++;
  if (index >= c->limit) return end_reader(*c, *r);
  PageReading reading;
  std::string layer;
  try {
    if (!r->document) {
      r->document = c->renderer->open(c->pdf_path);
      count_open_document(+1);
    }
    layer = text_layer(*r->document, index);
    if (layer.empty()) reading = draw_page(*c, *r->document, index, r->image);
  } catch (...) {
    c->stop = true;
    finish_page(*c, index, Conversion::Slot::failed, "", {}, std::current_exception());
    return end_reader(*c, *r);
  }
  std::string text;
  if (!layer.empty()) {
    text = std::move(layer);
    reading = {"text", 0, 0, 0, 0};
  } else {
    try {
      const OcrText read = c->adapter->read_image(r->image, reading.dpi);
      text = read.text;
      reading.confidence = read.confidence;
    } catch (const std::exception& e) {
      text = std::string("（このページは読み取れませんでした: ") + e.what() + "）";
    } catch (...) {
      text = "（このページは読み取れませんでした: 不明なエラー）";
    }
  }
  finish_page(*c, index, Conversion::Slot::read, clean(text), std::move(reading), nullptr);
  if (!c->workers->submit([c, r] { read_next_page(c, r); }, c.get())) end_reader(*c, *r);
}

std::atomic<unsigned> g_conversions{0};

// Folders of conversions still running; removed by end_conversions when the program ends in
// the middle of one (the window closed, a logout).
std::mutex g_folders_lock;
std::set<fs::path>& live_folders() {
  static auto* folders = new std::set<fs::path>;  // never destroyed: the end may come late
  return *folders;
}

// A reader may be writing its page image while the folder goes: the removal is tried again
// for a moment, until the reader has seen the flag.
void remove_live_folders() {
  g_closing = true;
  {
    // A reader finishes the page in hand, then sees the flag; a page takes seconds at most.
    std::unique_lock lock(g_open_lock);
    g_open_changed.wait_for(lock, std::chrono::seconds(20), [] { return g_open_documents == 0; });
  }
  std::lock_guard lock(g_folders_lock);
  for (const auto& folder : live_folders()) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      std::error_code ec;
      fs::remove_all(folder, ec);
      if (!fs::exists(folder, ec)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  live_folders().clear();
}

// "kasanemi_ocr_<pid>_…": the pid, or 0 for any other name.
int folder_owner(const std::string& name) {
  constexpr std::string_view kStem = "kasanemi_ocr_";
  if (!name.starts_with(kStem)) return 0;
  const size_t end = name.find('_', kStem.size());
  if (end == std::string::npos || end == kStem.size() || end - kStem.size() > 9) return 0;
  int pid = 0;
  for (size_t i = kStem.size(); i < end; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  return pid;
}

// A conversion's page images live in a folder of its own that only the user can open (0700,
// the images 0600), made fresh (never one that already exists) and removed on every way out.
class PageImageFolder {
 public:
  // In the temporary folder, or in `parent` when that is given.
  explicit PageImageFolder(const std::string& parent) {
    const std::string prefix =
        parent.empty() ? page_image_prefix()
                       : utf8_from_path(path_from_utf8(parent) / path_from_utf8(file_name(page_image_prefix())));
    _path = new_private_folder(prefix + std::to_string(++g_conversions) + "_",
                               "ページ画像を置く一時フォルダを作れませんでした: ");
    std::lock_guard lock(g_folders_lock);
    live_folders().insert(_path);
  }
  ~PageImageFolder() {
    std::error_code ec;
    fs::remove_all(_path, ec);
    std::lock_guard lock(g_folders_lock);
    live_folders().erase(_path);
  }
  PageImageFolder(const PageImageFolder&) = delete;
  PageImageFolder& operator=(const PageImageFolder&) = delete;

  std::string image(int reader) const { return utf8_from_path(_path / ("page_" + std::to_string(reader) + ".bmp")); }

 private:
  fs::path _path;
};

// The process's page readers, one per processor it may use. Never destroyed: at exit its
// threads may still hold engines, which the engine library then lets go without a word.
PageWorkers& ocr_workers() {
  static PageWorkers* workers = new PageWorkers(
      page_reader_count(platform::usable_cpu_count(),
                        [] {
                          const auto memory = platform::memory_status();
                          return memory ? std::optional(memory->available_bytes) : std::nullopt;
                        }()),
      std::chrono::minutes(3), release_thread_engine);
  return *workers;
}

}  // namespace

std::string clean(std::string_view text) {
  std::string lf;
  lf.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lf += '\n';
    } else if (c == '\f') {
      lf += '\n';
    } else if (text.compare(i, 3, "\u3000") == 0) {
      lf += ' ';
      i += 2;
    } else {
      lf += c;
    }
  }
  // Blanks and tabs standing right before a line break go; more than one empty line in a row
  // becomes one.
  std::string out;
  out.reserve(lf.size());
  for (const char c : lf) {
    if (c != '\n') {
      out += c;
      continue;
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    const bool two_already = out.size() >= 2 && out.ends_with("\n\n");
    if (!two_already) out += '\n';
  }
  return trim(out);
}

std::vector<std::string> pages_to_lines(const OcrPages& pages) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < pages.pages.size(); ++i) {
    const std::string& text = pages.pages[i];
    for (size_t start = 0; start <= text.size();) {
      const size_t end = std::min(text.find('\n', start), text.size());
      const std::string piece = trim(std::string_view(text).substr(start, end - start));
      if (!piece.empty()) lines.push_back("P" + std::to_string(i + 1) + "\t" + piece);
      start = end + 1;
    }
  }
  return lines;
}

int page_reader_count(int cpus, std::optional<std::uint64_t> available_bytes) {
  int readers = std::clamp(cpus, 1, MOST_READERS);
  if (available_bytes) readers = std::min(readers, static_cast<int>(double(*available_bytes) / READER_BYTES));
  return std::max(1, readers);
}

double page_scale(PageSize size, double dpi, int cap, double max_pixels) {
  double scale = dpi / 72;
  const double longest = std::max(size.width, size.height);
  if (longest * scale > cap) scale = cap / longest;
  const double area = size.width * size.height;
  if (area > 0 && area * scale * scale > max_pixels) scale = std::sqrt(max_pixels / area);
  return scale;
}

double reading_dpi(double picture_dpi, double dpi) {
  if (picture_dpi <= 0) return dpi;
  // Scanners work in whole dots per inch; the ratio of pixels to points is a hair off that.
  return std::clamp(std::round(picture_dpi), LOWEST_SCAN_DPI, HIGHEST_SCAN_DPI);
}

std::vector<std::string> size_notes(const std::vector<PageReading>& readings, double dpi) {
  std::vector<std::string> notes;
  for (size_t i = 0; i < readings.size(); ++i) {
    const PageReading& r = readings[i];
    if (r.by != "ocr" || r.dpi >= (r.wanted_dpi > 0 ? r.wanted_dpi : dpi) - 0.5) continue;
    notes.push_back(std::to_string(i + 1) + " ページ目は紙が大きいため、" + std::to_string(std::lround(r.dpi)) +
                    " dpi（" + std::to_string(r.width) + " × " + std::to_string(r.height) +
                    " 画素）に縮めて読みました。小さな文字は読み違えやすくなります。");
  }
  return notes;
}

std::vector<std::string> confidence_notes(const std::vector<PageReading>& readings) {
  std::vector<std::string> notes;
  for (size_t i = 0; i < readings.size(); ++i) {
    const PageReading& r = readings[i];
    if (r.by != "ocr" || r.confidence < 0 || r.confidence >= POOR_CONFIDENCE) continue;
    notes.push_back(std::to_string(i + 1) + " ページ目はうまく読み取れませんでした（確かさ " + std::to_string(r.confidence) +
                    "）。文字の多くが誤っている恐れがあり、このページの比較は当てになりません。");
  }
  return notes;
}

fs::path new_private_folder(const std::string& stem, const std::string& failure) {
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path candidate = path_from_utf8(stem + std::to_string(random()));
    std::error_code ec;
    if (!fs::create_directory(candidate, ec)) continue;
    fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, ec);
    return candidate;
  }
  throw Failure("OSError", failure + stem);
}

std::string page_image_prefix() {
  return utf8_from_path(path_from_utf8(platform::temp_folder()) /
                        ("kasanemi_ocr_" + std::to_string(platform::process_id()) + "_"));
}

PdfPageOcr::PdfPageOcr(std::shared_ptr<OcrAdapter> adapter, std::shared_ptr<PdfRenderer> renderer,
                       PageWorkers* workers)
    : _adapter(std::move(adapter)), _renderer(std::move(renderer)), _workers(workers ? *workers : ocr_workers()) {}

std::string PdfPageOcr::renderer_message() {
  const std::string& name = ocr_engine_names().renderer;
  const std::string error = _renderer ? _renderer->load_error() : "この実行ファイルに " + name + " が入っていません";
  const std::string command = _renderer ? _renderer->install_command() : ocr_engine_names().renderer_install;
  const std::string head = "PDF を画像に描く処理（" + name + "）を読み込めません。\n\n" + error;
  // A renderer that is part of the system cannot be installed on its own.
  if (command.empty()) return head + "\n\nこの PC の Windows では PDF を画像に描けません（Windows 10 以降の機能です）。";
  return head + "\n\nスクリプトのまま使う場合は、次で入れてください。\n    " + command + "\nexe の場合は、" + name +
         " を入れてから作り直してください。";
}

std::string PdfPageOcr::state() {
  if (!_adapter) return "使えません: " + ocr_engine_names().component + " がありません";
  const std::string adapter_state = _adapter->state();
  if (!adapter_state.starts_with("使えます")) return adapter_state;
  if (!_renderer || !_renderer->load_error().empty()) {
    const std::string message = renderer_message();
    return "使えません: " + message.substr(0, message.find('\n'));
  }
  return adapter_state;
}

std::string PdfPageOcr::unavailable_reason() {
  if (!_adapter) return "この実行ファイルには文字認識の処理（" + ocr_engine_names().component + "）が入っていません。";
  if (std::string reason = _adapter->unavailable_reason(); !reason.empty()) return reason;
  if (!_renderer || !_renderer->load_error().empty()) return renderer_message();
  return "";
}

bool PdfPageOcr::available() {
  return _adapter && _adapter->available() && _renderer && _renderer->load_error().empty();
}

void PdfPageOcr::check_ready() {
  if (!_adapter || !_adapter->available()) {
    const std::string reason = unavailable_reason();
    throw Failure("OcrError", reason.empty() ? "文字認識を呼べません。" : reason);
  }
  if (!_renderer || !_renderer->load_error().empty()) throw Failure("ImportError", renderer_message());
}

OcrPages PdfPageOcr::pdf_to_pages(const std::string& pdf_path, int max_pages, double dpi,
                                  const std::function<void(int, int)>& progress, const CancelFlag* cancel) {
  check_ready();

  std::unique_ptr<PdfDocument> document;
  try {
    document = _renderer->open(pdf_path);
  } catch (const std::exception& e) {
    throw DetailedFailure("PdfError",
                  std::string("PDF として開けませんでした。\n\n") + e.what() +
                      "\n\nパスワードが掛かっているか、ファイルが壊れている可能性があります。",
                  detail_of(e));
  }

  auto c = std::make_shared<Conversion>();
  c->adapter = _adapter;
  c->renderer = _renderer;
  c->workers = &_workers;
  c->pdf_path = pdf_path;
  c->dpi = dpi;
  c->cancel = cancel;
  const int total = document->page_count();
  // The readers open their own; this one closes now, not while an exit tears the library down.
  try {
    document->close();
  } catch (...) {
    // Only its page count was wanted; the readers open the file afresh.
  }
  document.reset();
  c->limit = std::max(0, std::min(total, max_pages));
  c->cap = _adapter->max_dimension();
  c->slots.assign(c->limit, Conversion::Slot::waiting);
  c->texts.assign(c->limit, "");
  c->readings.assign(c->limit, {});
  c->errors.assign(c->limit, nullptr);

  // A folder of this conversion's own: two conversions never write over each other's pages.
  const PageImageFolder folder(_image_folder);
  const int readers = std::min(_workers.size(), c->limit);
  {
    std::lock_guard lock(c->lock);
    c->running = readers;
  }
  for (int k = 0; k < readers; ++k) {
    auto reader = std::make_shared<Reader>();
    reader->image = folder.image(k);
    if (!_workers.submit([c, reader] { read_next_page(c, reader); }, c.get())) end_reader(*c, *reader);
  }

  // Progress is told here, on the caller's thread, page after page in order. A cancel is
  // looked at now and then: whoever sets it does not wake this thread.
  const auto cancelled = [&] { return cancel && cancel->load(); };
  int reported = 0;
  {
    std::unique_lock lock(c->lock);
    while (true) {
      while (reported < c->limit && c->slots[reported] == Conversion::Slot::read && !cancelled()) {
        ++reported;
        if (!progress) continue;
        lock.unlock();
        try {
          progress(reported, c->limit);
        } catch (...) {
          // The caller's display must never stop the reading.
        }
        lock.lock();
      }
      if (c->running == 0) break;
      const bool blocked = cancelled() || (reported < c->limit && c->slots[reported] == Conversion::Slot::failed);
      c->changed.wait_for(lock, std::chrono::milliseconds(50), [&] {
        return c->running == 0 ||
               (!blocked && reported < c->limit && c->slots[reported] != Conversion::Slot::waiting);
      });
    }
  }

  if (cancelled()) throw Failure("Cancelled", "読み取りを取り消しました。");
  for (int i = 0; i < c->limit; ++i)
    if (c->slots[i] == Conversion::Slot::failed) std::rethrow_exception(c->errors[i]);

  OcrPages result;
  result.pages = std::move(c->texts);
  result.readings = std::move(c->readings);
  result.notes = size_notes(result.readings, dpi);
  for (auto& note : confidence_notes(result.readings)) result.notes.push_back(std::move(note));
  result.total = total;
  result.cut = total > c->limit;
  const auto tag = _adapter->japanese_tag();
  result.engine = ocr_engine_names().engine + " の文字認識（" + (tag ? *tag : std::string("?")) + "）";
  return result;
}

void PdfPageOcr::end_conversions() { remove_live_folders(); }

void PdfPageOcr::remove_leftovers() {
  std::error_code ec;
  for (fs::directory_iterator it(path_from_utf8(platform::temp_folder()), ec), end; !ec && it != end; it.increment(ec)) {
    const int pid = folder_owner(utf8_from_path(it->path().filename()));
    if (pid <= 0 || pid == platform::process_id() || !platform::process_gone(pid)) continue;
    // In a shared temporary folder a dead pid may be another user's: their files stay.
    if (!platform::owned_by_current_user(utf8_from_path(it->path()))) continue;
    std::error_code ignored;
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) fs::remove_all(it->path(), ignored);
  }
}

}  // namespace kasanemi
