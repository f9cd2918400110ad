#include "html_app/bridge/ocr_requests.h"

#include <filesystem>
#include <set>

#include "core/base64.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/failure.h"
#include "components/components.h"
#include "platform/desktop.h"
#include "platform/file_owner.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace kasanemi {
namespace {

constexpr std::string_view kTempStem = "kasanemi_";

// Copies being read now; removed at the process's end when it comes during a conversion.
std::mutex g_copies_lock;
std::set<std::string>& live_copies() {
  static auto* copies = new std::set<std::string>;  // never destroyed: the end may come late
  return *copies;
}

void remove_live_copies() {
  std::lock_guard lock(g_copies_lock);
  for (const auto& copy : live_copies()) {
    std::error_code ec;
    fs::remove(path_from_utf8(copy), ec);
  }
  live_copies().clear();
}

// "kasanemi_<pid>_XXXXXX.pdf": the pid, or 0 for any other name.
int copy_owner(const std::string& name) {
  if (!name.starts_with(kTempStem) || !name.ends_with(".pdf")) return 0;
  const size_t end = name.find('_', kTempStem.size());
  if (end == std::string::npos || end == kTempStem.size() || end - kTempStem.size() > 9) return 0;
  int pid = 0;
  for (size_t i = kTempStem.size(); i < end; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  return pid;
}

}  // namespace

std::optional<std::string> pdf_bytes_from_page(std::string_view text) {
  if (starts_with_ascii_nocase(text, "data:")) {
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string header = to_lower_ascii(std::string(text.substr(5, comma - 5)));
    if (!header.ends_with(";base64")) return std::nullopt;
    text.remove_prefix(comma + 1);
  }
  // The URL-safe alphabet differs only in these two letters, which standard Base64 never uses.
  // Copied only then: the text may be a PDF of 200 MiB.
  if (text.find_first_of("-_") == std::string_view::npos) return base64_decode(text);
  std::string standard(text);
  for (char& c : standard) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  return base64_decode(standard);
}

OcrRequests::Flag OcrRequests::begin(std::string& id) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(_lock);
  if (id.empty()) {
    do id = "ocr-" + std::to_string(++_made);
    while (_running.count(id));
  }
  auto& slot = _running[id];
  if (slot) *slot = true;
  slot = flag;
  return flag;
}

void OcrRequests::end(const std::string& id, const Flag& flag) {
  std::lock_guard lock(_lock);
  const auto found = _running.find(id);
  if (found != _running.end() && found->second == flag) _running.erase(found);
}

bool OcrRequests::cancel(const std::string& id) {
  std::lock_guard lock(_lock);
  if (id.empty()) {
    for (auto& [name, flag] : _running) *flag = true;
    return !_running.empty();
  }
  const auto found = _running.find(id);
  if (found == _running.end()) return false;
  *found->second = true;
  return true;
}

void OcrRequests::hold_component(const std::shared_ptr<PdfOcr>& ocr) {
  std::lock_guard lock(_lock);
  if (!_component) _component = ocr;
}

std::shared_ptr<PdfOcr> OcrRequests::component() {
  std::lock_guard lock(_lock);
  return _component;
}

OcrRequests& ocr_requests() {
  static auto* requests = new OcrRequests;  // conversions may still run while the program ends
  return *requests;
}

TempPdf::TempPdf(const std::string& bytes) {
  std::string error;
  const std::string prefix = std::string(kTempStem) + std::to_string(platform::process_id()) + "_";
  // Registered before it exists, so that no moment is left in which an exit would miss it.
  std::lock_guard lock(g_copies_lock);
  _path = platform::write_temp_file(prefix, ".pdf", bytes, error);
  if (_path.empty()) throw Failure("OSError", "PDF を一時ファイルに書けませんでした。" + error);
  live_copies().insert(_path);
}

TempPdf::~TempPdf() {
  std::error_code ec;
  fs::remove(path_from_utf8(_path), ec);
  std::lock_guard lock(g_copies_lock);
  live_copies().erase(_path);
}

void remove_ocr_leftovers() {
  std::error_code ec;
  bool page_folders = false;
  for (fs::directory_iterator it(path_from_utf8(platform::temp_folder()), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = utf8_from_path(it->path().filename());
    if (name.starts_with("kasanemi_ocr_")) page_folders = true;
    const int pid = copy_owner(name);
    if (pid <= 0 || pid == platform::process_id() || !platform::process_gone(pid)) continue;
    // In a shared temporary folder a dead pid may be another user's: their files stay.
    if (!platform::owned_by_current_user(utf8_from_path(it->path()))) continue;
    std::error_code ignored;
    if (it->is_regular_file(ignored) && !it->is_symlink(ignored)) fs::remove(it->path(), ignored);
  }
  // Opening the reader loads its libraries: only when there may be page folders to sweep.
  if (!page_folders) return;
  try {
    if (auto ocr = import_pdf_ocr()) ocr->remove_leftovers();
  } catch (...) {
    // A sweep that cannot run leaves the files for the next start.
  }
}

void end_ocr_conversions() {
  // Ended first, the workers read no more from the copies.
  if (const auto ocr = ocr_requests().component()) ocr->end_conversions();
  remove_live_copies();
}

}  // namespace kasanemi
