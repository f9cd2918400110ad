/*
 * Builds the JSON detail the page gets for a drop. dropped_files_detail passes the leading items
 * to read_item, which returns either the content in Base64 or a refusal with a message, so one
 * refused file still leaves the other usable.
 */
#include "webview/dropped_files.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/base64.h"
#include "core/paths.h"

namespace kasanemi::webview {
namespace {

using Json = nlohmann::json;

Json refused(const std::string& name, const std::string& message) { return Json{{"name", name}, {"message", message}}; }

Json read_item(const DroppedItem& item) {
  if (item.path.empty()) return refused(item.label, "ファイルではないため開けません。パソコンの中のファイルをドロップしてください。");
  const std::filesystem::path path = path_from_utf8(item.path);
  const std::string name = utf8_from_path(path.filename());
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) return refused(name, "ファイルが見つかりません。");
  if (std::filesystem::is_directory(status)) return refused(name, "フォルダは比べられません。中のファイルをドロップしてください。");
  // Pipes and devices stop here: reading one could block or never end.
  if (!std::filesystem::is_regular_file(status)) return refused(name, "普通のファイルではないため開けません。");
  const auto size = std::filesystem::file_size(path, error);
  if (error) return refused(name, "ファイルを読めませんでした。");
  // Checked before reading, so that an oversized file is not loaded into memory. Exactly 100 MiB
  // passes and becomes about 133 MiB of Base64.
  if (size > kDroppedFileMaxBytes) {
    return refused(name, "ファイルが大きすぎてドロップでは開けません（100 MiB まで）。［左を開く…］［右を開く…］から選んでください。");
  }
  const auto bytes = read_file(item.path);
  if (!bytes) return refused(name, "ファイルを読めませんでした。読み取りの権限を確かめてください。");
  // size counts the bytes actually read, so it matches data even if the file changed after the
  // check above.
  return Json{{"name", name}, {"size", bytes->size()}, {"data", base64_encode(*bytes)}};
}

}  // namespace

std::string dropped_files_detail(const std::vector<DroppedItem>& items, int x, int width) {
  Json files = Json::array();
  for (std::size_t i = 0; i < items.size() && i < kDroppedFilesRead; ++i) files.push_back(read_item(items[i]));
  // The comparison guards an unsigned subtraction that would wrap for a single item; five items
  // give 3.
  const std::size_t more = items.size() > kDroppedFilesRead ? items.size() - kDroppedFilesRead : 0;
  // Names from the file system may hold bytes that are not UTF-8: replaced, not thrown.
  return Json{{"x", x}, {"width", width}, {"files", files}, {"more", more}}.dump(-1, ' ', false,
                                                                                   Json::error_handler_t::replace);
}

}  // namespace kasanemi::webview
