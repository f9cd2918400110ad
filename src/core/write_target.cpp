/*
 * Checks where a file may be written and puts the bytes there by way of a temporary neighbour.
 * check_write_target resolves the given path, holds the rules against the result and returns that
 * resolved path, which is the one to write to. write_file_replacing fills a temporary file and
 * renames it over the target; write_new_file uses it to fill a file of its own, then gives that
 * file the wanted name. The remaining functions answer questions about folders and links, and
 * failures come back as return values and texts.
 */
#include "core/write_target.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "core/paths.h"

namespace kasanemi {

namespace fs = std::filesystem;

namespace {

std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Absolute, every link that exists resolved, "." and ".." gone.
fs::path resolved(const fs::path& path, std::error_code& error) {
  const fs::path absolute = fs::absolute(path, error);
  if (error) return {};
  // weakly_canonical accepts a path whose last parts do not exist yet, as is usual for a file
  // about to be created.
  fs::path out = fs::weakly_canonical(absolute, error);
  return error ? fs::path() : out;
}

bool same_file(const fs::path& a, const fs::path& b) {
  // Equal paths count as the same file even when nothing exists there yet.
  if (a == b) return true;
  std::error_code error;
  // equivalent compares the files themselves, so a hard link under another name is recognised too.
  // It needs existing files, hence the two tests before it.
  return fs::exists(a, error) && fs::exists(b, error) && fs::equivalent(a, b, error) && !error;
}

// Compares whole path parts, not characters: "/a/bc" is not inside "/a/b". A path equal to the
// folder counts as inside.
bool inside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

WriteTarget refused(std::string message) { return WriteTarget{false, {}, std::move(message)}; }

}  // namespace

WriteTarget check_write_target(std::string_view path_in, const WriteTargetRules& rules) {
  const std::string shown(path_in);
  if (path_in.empty()) return refused("書き出し先が指定されていません");
  std::error_code error;
  const fs::path target = resolved(path_from_utf8(shown), error);
  if (error || target.empty()) return refused("書き出し先を確かめられません: " + shown + ": " + error.message());

  // The extension of what is really written: a link named "x.md" onto "faq.db" is "faq.db".
  const std::string extension = lower_ascii(utf8_from_path(target.extension()));
  // An empty list of extensions accepts every file name.
  bool accepted = rules.extensions.empty();
  for (const auto& wanted : rules.extensions) accepted = accepted || extension == wanted;
  if (!accepted) {
    std::string list;
    for (const auto& wanted : rules.extensions) list += (list.empty() ? "" : "・") + wanted;
    return refused("書き出し先は " + list + " のファイルにしてください: " + shown);
  }
  if (fs::is_directory(target, error)) return refused("フォルダには書き出せません: " + shown);

  for (const auto& kept : rules.kept_files) {
    if (kept.empty()) continue;
    std::error_code ignored;
    // Kept files are resolved the same way as the target, so a link on either side does not hide a
    // match.
    const fs::path file = resolved(path_from_utf8(kept), ignored);
    if (!ignored && same_file(target, file))
      return refused("FAQ のデータベースやアプリ自身のファイルには書き出せません: " + shown);
  }
  const bool exists = fs::exists(target, error);
  for (const auto& kept : rules.kept_folders) {
    if (kept.empty() || !exists) continue;
    std::error_code ignored;
    const fs::path folder = resolved(path_from_utf8(kept), ignored);
    if (!ignored && inside(target, folder))
      return refused("アプリのフォルダにある既存のファイルは置き換えられません。別の名前を選んでください: " + shown);
  }
  // The resolved path is handed back so that the write goes to the place the rules were applied
  // to.
  return WriteTarget{true, utf8_from_path(target), {}};
}

bool write_file_replacing(const std::string& path, std::string_view bytes, std::string& error) {
  const fs::path target = path_from_utf8(path);
  std::random_device seed;
  std::FILE* file = nullptr;
  fs::path temp;
  // A random name that is not taken; every C library the program is built with opens "wb".
  for (int attempt = 0; attempt < 16 && !file; ++attempt) {
    // The temporary file sits in the target's own folder because a rename cannot cross file
    // systems. For "faq.md" the name looks like ".faq.md.123.tmp".
    temp = target.parent_path() / path_from_utf8("." + utf8_from_path(target.filename()) + "." + std::to_string(seed()) + ".tmp");
    std::error_code taken;
    // symlink_status looks at the link itself, so a link that points nowhere also counts as a
    // taken name.
    if (fs::exists(fs::symlink_status(temp, taken))) continue;
    file = std::fopen(utf8_from_path(temp).c_str(), "wb");
    if (!file) break;
  }
  if (!file) {
    error = std::string(std::strerror(errno)) + ": " + path;
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // code keeps the first failure. Buffered bytes may reach the disk only at the flush or the
  // close, so a full disk can show up there after fwrite succeeded; both results are checked
  // before the rename.
  int code = written ? 0 : errno;
  if (std::fflush(file) != 0 && !code) code = errno;
  if (std::fclose(file) != 0 && !code) code = errno;
  std::error_code removed;
  if (!written || code) {
    fs::remove(temp, removed);
    // EIO stands in when the write came up short but errno held nothing.
    error = std::string(std::strerror(code ? code : EIO)) + ": " + path;
    return false;
  }
  std::error_code renamed;
  fs::rename(temp, target, renamed);
  if (renamed) {
    fs::remove(temp, removed);
    error = renamed.message() + ": " + path;
    return false;
  }
  return true;
}

bool write_new_file(const std::string& path, std::string_view bytes, std::string& error, bool& exists) {
  exists = false;
  const fs::path target = path_from_utf8(path);
  std::error_code ec;
  // An early answer that saves writing the bytes; the name can still be taken later, which the
  // link step below notices.
  if (fs::exists(fs::symlink_status(target, ec))) {
    exists = true;
    error = "同じ名前のファイルがすでにあります: " + path;
    return false;
  }
  // Written under a temporary name first, so that a failed write never leaves half a file.
  const std::string temp = utf8_from_path(target.parent_path() / path_from_utf8("." + utf8_from_path(target.filename()) + ".new"));
  std::string temp_path;
  {
    std::random_device seed;
    temp_path = temp + std::to_string(seed()) + ".tmp";
  }
  // This goes through a second temporary name: the bytes are renamed onto temp_path first, and
  // only a complete file is linked in.
  if (!write_file_replacing(temp_path, bytes, error)) return false;
  std::error_code linked;
  // A hard link is made only under a free name; where the file system has none, a rename
  // after one more look is the fallback.
  fs::create_hard_link(path_from_utf8(temp_path), target, linked);
  if (linked && !fs::exists(fs::symlink_status(target, ec))) {
    // The same variable then holds the result of the rename, so the test further down sees
    // whichever step came last.
    linked.clear();
    fs::rename(path_from_utf8(temp_path), target, linked);
  }
  std::error_code removed;
  // After a link this drops only the extra name and the target keeps the content. After a rename
  // the name is already gone and nothing happens.
  fs::remove(path_from_utf8(temp_path), removed);
  if (linked) {
    // Looks again so that a name taken during the write is reported as existing, not as a system
    // error.
    exists = fs::exists(fs::symlink_status(target, ec));
    error = exists ? "同じ名前のファイルがすでにあります: " + path : linked.message() + ": " + path;
    return false;
  }
  return true;
}

bool resolves_inside(std::string_view path, std::string_view folder) {
  std::error_code error;
  const fs::path p = resolved(path_from_utf8(path), error);
  if (error || p.empty()) return false;
  // The folder is resolved as well; a link in only one of the two paths would make their parts
  // differ.
  const fs::path f = resolved(path_from_utf8(folder), error);
  if (error || f.empty()) return false;
  return inside(p, f);
}

std::string linked_folder_on_the_way(std::string_view path, const std::vector<std::string>& kept_prefixes) {
  std::error_code error;
  // Only "." and ".." are removed here. Resolving the path would remove the very links this
  // function looks for.
  const fs::path absolute = fs::absolute(path_from_utf8(path), error).lexically_normal();
  if (error) return {};
  std::vector<fs::path> kept;
  for (const auto& k : kept_prefixes)
    if (!k.empty()) kept.push_back(fs::absolute(path_from_utf8(k), error).lexically_normal());
  fs::path so_far;
  // The last part of the path is not examined, only the folders above it.
  const fs::path folder = absolute.parent_path();
  for (const auto& part : folder) {
    so_far /= part;
    bool system_layout = false;
    // The order of arguments matters: this asks whether the kept folder lies in so_far. With
    // "/home/u" kept and "/home/u/a/b.md" given, "/", "/home" and "/home/u" are passed over and
    // "/home/u/a" is examined.
    for (const auto& k : kept) system_layout = system_layout || inside(k, so_far);
    if (system_layout) continue;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(so_far, ec))) return utf8_from_path(so_far);
  }
  return {};
}

}  // namespace kasanemi
