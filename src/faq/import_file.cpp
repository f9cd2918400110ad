/*
 * Reads a file to be imported and returns either its bytes or a message saying why it was refused.
 * Every file must be a regular one within the size limit. A file of origin `named` must also pass
 * checks on extension and owner before the read, and on its content after it. The content has to
 * decode as text and hold no line that looks like a password or key setting.
 */
#include "faq/import_file.h"

#include <filesystem>
#include <system_error>

#include "core/codec.h"
#include "core/paths.h"
#include "core/text.h"
#include "platform/file_access.h"

namespace kasanemi::faq {
namespace {

namespace fs = std::filesystem;

ImportFile refused(std::string message) { return ImportFile{false, {}, std::move(message)}; }

bool is_text(const std::string& bytes) {
  // NUL is itself decodable, so it has to be ruled out before the encodings are tried.
  if (bytes.find('\0') != std::string::npos) return false;
  for (Encoding encoding : {Encoding::utf8_sig, Encoding::cp932, Encoding::euc_jp})
    if (decode(bytes, encoding)) return true;
  return false;
}

bool holds_a_secret(const std::string& bytes) {
  const std::string text = decode_utf8_lossy(bytes);
  // Splitting at either CR or LF gives an empty line inside each CRLF, which never counts as a
  // setting.
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    if (sets_a_secret(std::string_view(text).substr(at, end - at))) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

// "API_KEY = x" gives the key "api_key" and is reported; "The password is: x" has spaces before
// the colon and is not.
bool sets_a_secret(std::string_view line) {
  const std::string text = trim(line);
  size_t cut = text.find_first_of("=:");
  // The full-width colon takes several bytes in UTF-8, so it is searched for as a whole;
  // find_first_of would stop at any one of its bytes. The earliest separator wins.
  const size_t wide = text.find("：");
  if (wide != std::string::npos && (cut == std::string::npos || wide < cut)) cut = wide;
  if (cut == std::string::npos || cut == 0) return false;
  const std::string key = to_lower_ascii(trim(std::string_view(text).substr(0, cut)));
  // A key is one word: an answer's sentence that happens to hold a colon is no setting.
  if (key.find_first_of(" \t") != std::string::npos) return false;
  for (const char* marker : {"password", "passwd", "secret", "token", "apikey", "api_key", "パスワード"})
    if (key.find(marker) != std::string::npos) return true;
  return false;
}

ImportFile read_import_file(const std::string& path, FileOrigin origin) {
  if (origin == FileOrigin::named) {
    // What a link points at is what would be read, so its name and owner are the target's.
    std::error_code error;
    const fs::path target = fs::canonical(path_from_utf8(path), error);
    if (error) return refused("読み込めません: " + error.message() + ": " + path);
    const std::string extension = to_lower_ascii(utf8_from_path(target.extension()));
    if (extension != ".md" && extension != ".markdown" && extension != ".txt")
      return refused("取り込めるのは Markdown かテキストのファイル（.md・.markdown・.txt）だけです: " + path);
    if (!platform::owned_by_current_user(utf8_from_path(target)))
      return refused("ほかの利用者のファイルは取り込めません: " + path);
  }
  // The limit is applied by the read itself, so the content checks below work on at most
  // IMPORT_MAX bytes.
  platform::FileBytes read = platform::read_regular_file(path, IMPORT_MAX);
  switch (read.outcome) {
    case platform::ReadOutcome::ok: break;
    case platform::ReadOutcome::unreadable: return refused("読み込めません: " + read.error + ": " + path);
    case platform::ReadOutcome::not_regular: return refused("読み込めません: ふつうのファイルではありません: " + path);
    case platform::ReadOutcome::too_large:
      return refused("読み込めません: 大きすぎます（" + std::to_string(IMPORT_MAX / (1024 * 1024)) + "MB まで）: " + path);
  }
  if (origin == FileOrigin::named) {
    if (!is_text(read.bytes)) return refused("テキストのファイルではないので取り込みません: " + path);
    if (holds_a_secret(read.bytes))
      return refused("パスワードなどの秘密が書かれているようなので取り込みません: " + path);
  }
  return ImportFile{true, std::move(read.bytes), {}};
}

}  // namespace kasanemi::faq
