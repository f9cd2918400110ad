/*
 * Finds picture references in Markdown and HTML, resolves them to local files and turns those
 * files into data: URLs. One walk over the text skips fenced blocks and code spans and asks a
 * callback for each picture's new reference; embedding and adopting are that walk with different
 * callbacks. A relative reference is joined to a base folder, and the file found is checked for
 * type and size before it is encoded. Failures end as a JSON record, or as an empty string where
 * the reference is to stay as written.
 */
#include "faq/images.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/base64.h"
#include "core/paths.h"
#include "core/text.h"
#include "faq/icu_regex.h"
#include "faq/local_paths.h"
#include "faq/store.h"

namespace kasanemi::faq {
namespace {

// Three groups let the reference be swapped with the rest kept: "![a](p.png =200x)" splits into
// "![a](", "p.png" and " =200x)". A reference holding a blank or ")" is not matched.
const Regex& markdown_image() {
  static const Regex pattern(R"((!\[[^\]]*\]\(\s*)([^)\s]+)((?:\s+=[^)]*)?\s*\)))", 0);
  return pattern;
}

// Group 1 is the tag up to and including "src=", group 2 the quote if there is one, group 3 the
// reference, and group 4 the same quote again. The rest of the tag lies outside the match and is
// left untouched.
const Regex& html_image() {
  // Attribute by attribute up to src itself, so that data-src or a quoted value holding
  // "src=" is never taken for the picture the tag shows.
  static const Regex pattern(
      R"((<img\b(?:\s+(?!src\s*=)[^\s=>/"']+(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>"']+))?)*\s+src\s*=\s*))"
      R"(([\"']?)([^\"'\s>]+)(\2))",
      UREGEX_CASE_INSENSITIVE);
  return pattern;
}

// A run of backticks closed by an equal run on the same line, with no backtick in between.
const Regex& code_span() {
  static const Regex pattern(R"((`+)[^`\n]*?\1)", 0);
  return pattern;
}

const Regex& remote_ref() {
  static const Regex pattern(R"(^(data:|https?:|mailto:))", UREGEX_CASE_INSENSITIVE);
  return pattern;
}

bool is_fence(std::string_view line) {
  const std::string rest = trim(line);  // only the start matters; trailing blanks are harmless
  return rest.starts_with("```") || rest.starts_with("~~~");
}

std::string rewrite_block(std::string_view block, const std::function<std::string(const std::string&)>& map) {
  auto swap_ref = [&](const std::string& match, const std::string& ref, auto rebuild) {
    const std::string mapped = map(ref);
    // An empty or unchanged answer keeps the match byte for byte, so callbacks return an empty
    // string for "leave it alone".
    return mapped.empty() || mapped == ref ? match : rebuild(mapped);
  };
  std::string out;
  const auto parts = code_span().split_around(block);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i % 2) {  // a code span
      out += parts[i];
      continue;
    }
    std::string text = markdown_image().replace_each(parts[i], [&](const std::vector<std::string>& g) {
      return swap_ref(g[0], g[2], [&](const std::string& ref) { return g[1] + ref + g[3]; });
    });
    out += html_image().replace_each(text, [&](const std::vector<std::string>& g) {
      return swap_ref(g[0], g[3], [&](const std::string& ref) { return g[1] + g[2] + ref + g[4]; });
    });
  }
  return out;
}

}  // namespace

// Expects the extension in lower case with its dot; an empty result means the file is not accepted
// as a picture.
std::string image_type(std::string_view extension) {
  static const std::pair<const char*, const char*> types[] = {
      {".png", "image/png"},   {".jpg", "image/jpeg"},  {".jpeg", "image/jpeg"},    {".gif", "image/gif"},
      {".webp", "image/webp"}, {".bmp", "image/bmp"},   {".svg", "image/svg+xml"}, {".ico", "image/x-icon"}};
  for (const auto& [ext, type] : types)
    if (extension == ext) return type;
  return {};
}

std::string path_from_url(std::string_view text_in) {
  const std::string text = trim(text_in);
  if (text.empty()) return {};
  if (!starts_with_ascii_nocase(text, "file:")) return normalise_path(expand_path(text));
  std::string_view rest = std::string_view(text).substr(5);
  const size_t cut = rest.find_first_of("?#");
  if (cut != std::string_view::npos) rest = rest.substr(0, cut);
  std::string host;
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    // "//host/share/p.png" gives host "host" and rest "/share/p.png", while "///C:/p.png" gives an
    // empty host and "/C:/p.png". Without a slash, everything is host.
    host = std::string(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  std::string path = percent_decode(rest);
  // "localhost" is this machine, as in a URL written by a browser.
  if (!host.empty() && to_lower_ascii(host) != "localhost") return normalise_path("//" + host + path);
  // The slash before a drive letter belongs to the URL, not the path: "/C:/p.png" becomes
  // "C:/p.png".
  const bool drive = path.size() >= 3 && path[0] == '/' && std::isalpha(static_cast<unsigned char>(path[1])) &&
                     path[2] == ':';
  if (drive) path.erase(0, 1);
  return normalise_path(path);
}

namespace {

// image_data for a path already resolved.
Json image_at(const std::string& path, std::string_view shown) {
  if (path.empty() || !is_regular_file(path))
    return Json{{"ok", false}, {"message", "画像が見つかりません: " + std::string(path.empty() ? shown : path)}};
  const std::string ext = to_lower_ascii(utf8_from_path(path_from_utf8(path).extension()));
  const std::string type = image_type(ext);
  if (type.empty()) return Json{{"ok", false}, {"message", "画像として扱えない拡張子です: " + ext}};
  std::error_code error;
  // The size is asked for before reading, so a picture known to be over the limit is not loaded
  // into memory. If the size cannot be had, the read below decides.
  const std::uintmax_t size = std::filesystem::file_size(path_from_utf8(path), error);
  if (!error && size > IMAGE_MAX) {
    char mb[32];
    std::snprintf(mb, sizeof mb, "%.1f", static_cast<double>(size) / 1048576.0);
    return Json{{"ok", false}, {"message", "画像が大きすぎます（" + std::string(mb) + "MB）: " + path}};
  }
  std::string bytes, reason;
  if (!read_file(path, bytes, reason)) return Json{{"ok", false}, {"message", "画像を読めません: " + reason}};
  return Json{{"ok", true}, {"path", path}, {"data", "data:" + type + ";base64," + base64_encode(bytes)}};
}

}  // namespace

Json image_data(std::string_view path_or_url) {
  try {
    return image_at(path_from_url(path_or_url), path_or_url);
  } catch (const std::exception& e) {
    return Json{{"ok", false}, {"message", "画像を読めません: " + std::string(e.what())}};
  }
}

bool is_remote_ref(std::string_view ref) { return remote_ref().find(ref); }

// Drive, UNC and POSIX forms count as absolute on every system, whatever std::filesystem there
// would say. "C:p.png", with no slash after the colon, does not.
bool is_absolute_ref(std::string_view ref) {
  if (starts_with_ascii_nocase(ref, "file:")) return true;
  if (ref.size() >= 3 && std::isalpha(static_cast<unsigned char>(ref[0])) && ref[1] == ':' &&
      (ref[2] == '/' || ref[2] == '\\'))
    return true;
  return ref.starts_with("\\\\") || ref.starts_with("/");
}

std::string local_file(std::string_view ref, const std::string& base) {
  // An empty result means there is no local file to look for.
  if (is_remote_ref(ref)) return {};
  if (is_absolute_ref(ref)) return path_from_url(ref);
  std::string rel(ref);
  // Slashes are turned before the "./" test, so ".\img\a.png" also loses its prefix and is joined
  // to the base as "img/a.png".
  for (char& c : rel)
    if (c == '\\') c = '/';
  if (rel.starts_with("./")) rel.erase(0, 2);
  // "~/", "$VAR/" and "%VAR%/" name places of their own: once expanded they replace the base.
  return normalise_path(path_join(base, expand_path(rel)));
}

bool same_content(const std::string& a, const std::string& b) {
  std::error_code error_a, error_b;
  // Files of different sizes are told apart without reading them. The error checks are needed
  // because two failed calls return the same value and would look equal.
  if (std::filesystem::file_size(path_from_utf8(a), error_a) != std::filesystem::file_size(path_from_utf8(b), error_b) ||
      error_a || error_b)
    return false;
  std::string bytes_a, bytes_b, reason;
  return read_file(a, bytes_a, reason) && read_file(b, bytes_b, reason) && bytes_a == bytes_b;
}

// The picture's data: URL, or an empty string on any failure, which map_images takes as "keep the
// reference".
std::string data_of(const std::string& path) {
  if (path.empty() || !is_regular_file(path)) return {};
  try {
    const Json found = image_at(path, path);
    return found["ok"].get<bool>() ? found["data"].get<std::string>() : std::string();
  } catch (...) {
    return {};
  }
}

std::string map_images(std::string_view text, const std::function<std::string(const std::string&)>& map) {
  std::vector<std::string> pieces;  // fence lines and rewritten blocks, joined by LF at the end
  std::string block;
  bool has_block = false, in_fence = false;
  auto flush = [&] {
    // `has_block` is kept apart from the block's text because a lone blank line is an empty block
    // that must still become a piece, or its line break would be lost when joining.
    if (has_block) pieces.push_back(rewrite_block(block, map));
    block.clear();
    has_block = false;
  };
  size_t at = 0;
  while (true) {
    const size_t end = text.find('\n', at);
    const std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    const bool fence = is_fence(line);
    // Fence lines and the lines between them pass through unchanged, and a fence never closed
    // keeps the rest of the text as it is. Other lines gather into one block, so an img tag spread
    // over several lines can still match.
    if (in_fence || fence) {
      flush();
      pieces.emplace_back(line);
      if (fence) in_fence = !in_fence;
    } else {
      if (has_block) block += '\n';
      block += line;
      has_block = true;
    }
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  flush();
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i) out += '\n';
    out += pieces[i];
  }
  return out;
}

std::string Store::embed_images(std::string_view text, const std::string& base_in) const {
  const std::string base = base_in.empty() ? image_base() : base_in;
  return map_images(text, [&](const std::string& ref) { return data_of(local_file(ref, base)); });
}

Json Store::image_for(std::string_view ref) const {
  try {
    const std::string given = trim(ref);
    // An empty reference would resolve to the image folder itself, so it goes on as an empty path
    // and gets the "not found" answer.
    return image_at(given.empty() ? std::string() : local_file(given, image_base()), ref);
  } catch (const std::exception& e) {
    return Json{{"ok", false}, {"message", "画像を読めません: " + std::string(e.what())}};
  }
}

// Keeps a text showing its own pictures after it leaves `md_folder`. For "img/a.png", the file
// beside the Markdown is embedded, unless the image folder already holds an equal file under that
// relative path.
std::string Store::adopt_images(std::string_view text, const std::string& md_folder) const {
  const std::string base = image_base();
  return map_images(text, [&](const std::string& ref) -> std::string {
    // These mean the same place wherever the text is kept, so they need no change.
    if (is_remote_ref(ref) || is_absolute_ref(ref)) return {};
    const std::string in_images = local_file(ref, base), beside = local_file(ref, md_folder);
    if (in_images == beside) return {};  // expanded to one place whatever the base
    // With no picture beside the Markdown there is nothing to embed, and the reference is left to
    // the image folder.
    if (!is_regular_file(beside)) return {};
    // A same-named picture in the image folder stays, and the answer keeps the one it came with.
    if (is_regular_file(in_images) && same_content(in_images, beside)) return {};
    return data_of(beside);
  });
}

}  // namespace kasanemi::faq
