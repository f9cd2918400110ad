#include "ocr/pdf_ocr.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <cstdlib>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "core/text.h"
#include "html_app/bridge/bridge.h"
#include "ocr/bmp.h"
#include "platform/desktop.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace kasanemi {
namespace {

constexpr const char* kAdapterName = "ocr_tesseract";

// One conversion as its page readers share it. Page indexes are handed out in order, so every
// page before a failed one has been taken and comes to an end.
struct Conversion {
  enum class Slot { waiting, read, failed };

  std::shared_ptr<OcrAdapter> adapter;
  std::shared_ptr<PdfRenderer> renderer;
  std::string pdf_path;
  double dpi = DPI;
  int cap = 0;
  int limit = 0;

  std::atomic<int> next{0};
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Slot> slots;
  std::vector<std::string> texts;
  std::vector<std::exception_ptr> errors;
  int running = 0;
};

void finish_page(Conversion& c, int index, Conversion::Slot slot, std::string text, std::exception_ptr error) {
  std::lock_guard lock(c.lock);
  c.slots[index] = slot;
  c.texts[index] = std::move(text);
  c.errors[index] = std::move(error);
  c.changed.notify_all();
}

// One page reader: its own document (Poppler documents are not shared between threads) and its
// own page image, rewritten for each page it takes.
void read_pages(const std::shared_ptr<Conversion>& c, const std::string& image) {
  std::unique_ptr<PdfDocument> document;
  while (!c->stop) {
    const int index = c->next++;
    if (index >= c->limit) break;
    try {
      if (!document) document = c->renderer->open(c->pdf_path);
      const double scale = page_scale(document->page_size(index), c->dpi, c->cap);
      save_bmp(document->render(index, scale), image);
      std::error_code private_file;
      fs::permissions(image, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, private_file);
    } catch (...) {
      c->stop = true;
      finish_page(*c, index, Conversion::Slot::failed, "", std::current_exception());
      break;
    }
    std::string text;
    try {
      text = c->adapter->image_to_text(image);
    } catch (const std::exception& e) {
      text = std::string("（このページは読み取れませんでした: ") + e.what() + "）";
    } catch (...) {
      text = "（このページは読み取れませんでした: 不明なエラー）";
    }
    finish_page(*c, index, Conversion::Slot::read, clean(text), nullptr);
  }
  try {
    if (document) document->close();
  } catch (...) {
  }
  std::error_code ec;
  fs::remove(image, ec);
  std::lock_guard lock(c->lock);
  --c->running;
  c->changed.notify_all();
}

std::atomic<unsigned> g_conversions{0};

// Folders of conversions still running; removed by the exit hook when the program ends in
// the middle of one (the window closed, a logout).
std::mutex g_folders_lock;
std::set<std::string>& live_folders() {
  static auto* folders = new std::set<std::string>;  // outlives every exit hook
  return *folders;
}

void remove_live_folders() {
  std::lock_guard lock(g_folders_lock);
  for (const auto& folder : live_folders()) {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  live_folders().clear();
}

// A conversion's page images live in a folder of its own that only the user can open (0700,
// the images 0600), made fresh (never one that already exists) and removed on every way out.
class PageImageFolder {
 public:
  PageImageFolder() {
    static std::once_flag hook;
    std::call_once(hook, [] { std::atexit(remove_live_folders); });
    std::random_device random;
    const std::string stem = page_image_prefix() + std::to_string(++g_conversions) + "_";
    for (int attempt = 0; attempt < 16 && _path.empty(); ++attempt) {
      const fs::path candidate = stem + std::to_string(random());
      std::error_code ec;
      if (!fs::create_directory(candidate, ec)) continue;
      fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, ec);
      _path = candidate;
    }
    if (_path.empty()) throw Failure("OSError", "ページ画像を置く一時フォルダを作れませんでした: " + stem);
    std::lock_guard lock(g_folders_lock);
    live_folders().insert(_path.string());
  }
  ~PageImageFolder() {
    std::error_code ec;
    fs::remove_all(_path, ec);
    std::lock_guard lock(g_folders_lock);
    live_folders().erase(_path.string());
  }
  PageImageFolder(const PageImageFolder&) = delete;
  PageImageFolder& operator=(const PageImageFolder&) = delete;

  std::string image(int reader) const { return (_path / ("page_" + std::to_string(reader) + ".bmp")).string(); }

 private:
  fs::path _path;
};

// An engine with its working memory takes about 50 MB; beyond eight readers the memory grows
// faster than a 100-page limit gains.
constexpr unsigned kMostReaders = 8;

// The process's page readers, one per core. Never destroyed: at exit its threads may still hold
// engines, which the engine library then lets go without a word.
PageWorkers& ocr_workers() {
  static PageWorkers* workers =
      new PageWorkers(static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, kMostReaders)),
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

double page_scale(PageSize size, double dpi, int cap) {
  double scale = dpi / 72;
  const double longest = std::max(size.width, size.height);
  if (longest * scale > cap) scale = cap / longest;
  return scale;
}

std::string page_image_prefix() {
  return (fs::path(platform::temp_folder()) / ("kasanemi_ocr_" + std::to_string(platform::process_id()) + "_"))
      .string();
}

PdfPageOcr::PdfPageOcr(std::shared_ptr<OcrAdapter> adapter, std::shared_ptr<PdfRenderer> renderer,
                       PageWorkers* workers)
    : _adapter(std::move(adapter)), _renderer(std::move(renderer)), _workers(workers ? *workers : ocr_workers()) {}

std::string PdfPageOcr::renderer_message() {
  const std::string error = _renderer ? _renderer->load_error() : "この実行ファイルに Poppler が入っていません";
  const std::string command = _renderer ? _renderer->install_command() : "sudo apt-get install libpoppler-cpp-dev";
  return "PDF を画像に描く処理（Poppler）を読み込めません。\n\n" + error +
         "\n\nスクリプトのまま使う場合は、次で入れてください。\n    " + command +
         "\nexe の場合は、Poppler を入れてから作り直してください。";
}

std::string PdfPageOcr::state() {
  if (!_adapter) return std::string("使えません: ") + kAdapterName + " がありません";
  const std::string adapter_state = _adapter->state();
  if (!adapter_state.starts_with("使えます")) return adapter_state;
  if (!_renderer || !_renderer->load_error().empty()) {
    const std::string message = renderer_message();
    return "使えません: " + message.substr(0, message.find('\n'));
  }
  return adapter_state;
}

std::string PdfPageOcr::unavailable_reason() {
  if (!_adapter) return std::string("この実行ファイルには文字認識の処理（") + kAdapterName + "）が入っていません。";
  if (std::string reason = _adapter->unavailable_reason(); !reason.empty()) return reason;
  if (!_renderer || !_renderer->load_error().empty()) return renderer_message();
  return "";
}

bool PdfPageOcr::available() {
  return _adapter && _adapter->available() && _renderer && _renderer->load_error().empty();
}

OcrPages PdfPageOcr::pdf_to_pages(const std::string& pdf_path, int max_pages, double dpi,
                                  const std::function<void(int, int)>& progress) {
  if (!_adapter || !_adapter->available()) {
    const std::string reason = unavailable_reason();
    throw Failure("OcrError", reason.empty() ? "文字認識を呼べません。" : reason);
  }
  if (!_renderer || !_renderer->load_error().empty()) throw Failure("ImportError", renderer_message());

  std::unique_ptr<PdfDocument> document;
  try {
    document = _renderer->open(pdf_path);
  } catch (const std::exception& e) {
    throw Failure("PdfError", std::string("PDF として開けませんでした。\n\n") + e.what() +
                                  "\n\nパスワードが掛かっているか、ファイルが壊れている可能性があります。");
  }

  auto c = std::make_shared<Conversion>();
  c->adapter = _adapter;
  c->renderer = _renderer;
  c->pdf_path = pdf_path;
  c->dpi = dpi;
  const int total = document->page_count();
  c->limit = std::max(0, std::min(total, max_pages));
  c->cap = _adapter->max_dimension();
  c->slots.assign(c->limit, Conversion::Slot::waiting);
  c->texts.assign(c->limit, "");
  c->errors.assign(c->limit, nullptr);

  // A folder of this conversion's own: two conversions never write over each other's pages.
  const PageImageFolder folder;
  const int readers = std::min(_workers.size(), c->limit);
  std::vector<std::string> images;
  {
    std::lock_guard lock(c->lock);
    c->running = readers;
  }
  for (int k = 0; k < readers; ++k) {
    images.push_back(folder.image(k));
    _workers.submit([c, image = images.back()] { read_pages(c, image); });
  }

  // Progress is told here, on the caller's thread, page after page in order.
  int reported = 0;
  {
    std::unique_lock lock(c->lock);
    while (true) {
      while (reported < c->limit && c->slots[reported] == Conversion::Slot::read) {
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
      const bool blocked = reported < c->limit && c->slots[reported] == Conversion::Slot::failed;
      c->changed.wait(lock, [&] {
        return c->running == 0 || (!blocked && reported < c->limit && c->slots[reported] != Conversion::Slot::waiting);
      });
    }
  }

  try {
    document->close();
  } catch (...) {
  }
  for (const auto& image : images) {
    std::error_code ec;
    fs::remove(image, ec);
  }
  for (int i = 0; i < c->limit; ++i)
    if (c->slots[i] == Conversion::Slot::failed) std::rethrow_exception(c->errors[i]);

  OcrPages result;
  result.pages = std::move(c->texts);
  result.total = total;
  result.cut = total > c->limit;
  const auto tag = _adapter->japanese_tag();
  result.engine = "Tesseract の文字認識（" + (tag ? *tag : std::string("?")) + "）";
  return result;
}

std::shared_ptr<PdfOcr> import_pdf_ocr() {
  static const auto ocr = std::make_shared<PdfPageOcr>(tesseract_adapter(), poppler_renderer());
  return ocr;
}

}  // namespace kasanemi
