/*
 * Finds image references in answer text, resolves them to local files and turns those files into
 * data URIs. Text is cut at fence lines and then at code spans, and only what remains is searched
 * for Markdown images and img tags. Each reference goes through a callback whose empty answer
 * leaves it as written, so a picture that is missing, refused or unreadable does not disturb the
 * text. Files are judged by the extension of the resolved target and then by their first bytes.
 * The store's methods supply the base folder and keep reading within it or within the imported
 * file's folder.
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
#include "core/write_target.h"
#include "faq/icu_regex.h"
#include "faq/local_paths.h"
#include "faq/store.h"
#include "platform/file_access.h"

namespace kasanemi::faq {
namespace {

// Group 2 is the reference; groups 1 and 3 are put back around it. "![a](pic.png =200x)" gives
// "![a](", "pic.png" and " =200x)". An image with a quoted title does not match and stays as it
// is.
const Regex& markdown_image() {
  static const Regex pattern(R"((!\[[^\]]*\]\(\s*)([^)\s]+)((?:\s+=[^)]*)?\s*\)))", 0);
  return pattern;
}

// Group 3 is the reference, group 2 its opening quote or nothing, and group 4 must repeat group 2.
// In <img alt="src=x" src="a.png"> group 1 runs through the second src= and group 3 is a.png.
const Regex& html_image() {
  // Attribute by attribute up to src itself, so that data-src or a quoted value holding
  // "src=" is never taken for the picture the tag shows.
  static const Regex pattern(
      R"((<img\b(?:\s+(?!src\s*=)[^\s=>/"']+(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>"']+))?)*\s+src\s*=\s*))"
      R"(([\"']?)([^\"'\s>]+)(\2))",
      UREGEX_CASE_INSENSITIVE);
  return pattern;
}

// The closing run must repeat the opening backticks, and a span does not cross a line end.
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

// Works on text without fences. The img pass runs over the result of the Markdown pass, and code
// spans, the odd parts, are copied through before either.
std::string rewrite_block(std::string_view block, const std::function<std::string(const std::string&)>& map) {
  auto swap_ref = [&](const std::string& match, const std::string& ref, auto rebuild) {
    // An empty or unchanged answer returns the whole match, so spacing and quotes stay exactly as
    // typed.
    const std::string mapped = map(ref);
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
  // Query and fragment are cut before decoding, so an encoded %23 or %3F remains part of the file
  // name.
  const size_t cut = rest.find_first_of("?#");
  if (cut != std::string_view::npos) rest = rest.substr(0, cut);
  std::string host;
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    host = std::string(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  std::string path = percent_decode(rest);
  // "localhost" is this machine, as in a URL written by a browser.
  if (!host.empty() && to_lower_ascii(host) != "localhost") return normalise_path("//" + host + path);
  // A URL path puts a slash before the drive letter; "/C:/x" has to lose it to be a Windows path.
  const bool drive = path.size() >= 3 && path[0] == '/' && std::isalpha(static_cast<unsigned char>(path[1])) &&
                     path[2] == ':';
  if (drive) path.erase(0, 1);
  return normalise_path(path);
}

std::string image_type_of_content(std::string_view bytes) {
  // substr throws when the offset lies past the end, so the offset is capped and a short file
  // simply does not match.
  auto starts = [&](std::string_view head, size_t at = 0) { return bytes.substr(std::min(at, bytes.size())).starts_with(head); };
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("\xFF\xD8\xFF")) return "image/jpeg";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  if (starts("RIFF") && starts("WEBP", 8)) return "image/webp";
  // Two letters alone could open an ordinary text, so a minimum length is asked for as well.
  if (starts("BM") && bytes.size() >= 26) return "image/bmp";
  // The length is given because a plain literal would end at its first NUL, become empty and match
  // every file.
  if (starts(std::string_view("\0\0\1\0", 4)) && bytes.size() >= 22) return "image/x-icon";
  // SVG is text: an svg element near the start, after an optional declaration or comment.
  std::string_view text = bytes.substr(0, 4096);
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const size_t first = text.find_first_not_of(" \t\r\n");
  // Only the first 4096 bytes are searched, so an svg element that starts after a longer comment
  // is not recognised. A NUL rules the content out as text.
  if (first != std::string_view::npos && text[first] == '<' && text.find('\0') == std::string_view::npos &&
      text.find("<svg") != std::string_view::npos)
    return "image/svg+xml";
  return {};
}

namespace {

// image_data for a path already resolved. A link is judged by what it points at: the
// target's extension names it and the target's first bytes must be a picture.
Json image_at(const std::string& path, std::string_view shown) {
  // Names the resolved path, or the reference as it was given when nothing could be resolved from
  // it.
  auto not_found = [&] {
    return Json{{"ok", false}, {"message", "画像が見つかりません: " + std::string(path.empty() ? shown : path)}};
  };
  if (path.empty()) return not_found();
  std::error_code error;
  // canonical fails for a path that does not exist, so missing files end here. A link "a.png" that
  // points at "notes.txt" is refused below for its ".txt" before its content is read.
  const std::filesystem::path target = std::filesystem::canonical(path_from_utf8(path), error);
  if (error || std::filesystem::is_directory(target, error)) return not_found();
  const std::string ext = to_lower_ascii(utf8_from_path(target.extension()));
  if (image_type(ext).empty()) return Json{{"ok", false}, {"message", "画像として扱えない拡張子です: " + ext}};
  const platform::FileBytes read = platform::read_regular_file(utf8_from_path(target), IMAGE_MAX);
  switch (read.outcome) {
    case platform::ReadOutcome::ok: break;
    case platform::ReadOutcome::not_regular: return not_found();
    case platform::ReadOutcome::unreadable: return Json{{"ok", false}, {"message", "画像を読めません: " + read.error}};
    case platform::ReadOutcome::too_large: {
      // The size is needed for the message only. When it cannot be read, IMAGE_MAX + 1 stands in
      // and is shown as 12.0.
      const std::uintmax_t size = std::filesystem::file_size(target, error);
      char mb[32];
      std::snprintf(mb, sizeof mb, "%.1f", static_cast<double>(error ? IMAGE_MAX + 1 : size) / 1048576.0);
      return Json{{"ok", false}, {"message", "画像が大きすぎます（" + std::string(mb) + "MB）: " + path}};
    }
  }
  // The media type comes from the content, so a JPEG named ".png" is delivered as image/jpeg. The
  // answer's path is the one asked for, not the link's target.
  const std::string type = image_type_of_content(read.bytes);
  if (type.empty()) return Json{{"ok", false}, {"message", "画像ではないファイルです: " + path}};
  return Json{{"ok", true}, {"path", path}, {"data", "data:" + type + ";base64," + base64_encode(read.bytes)}};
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

// A drive letter counts only with a separator after the colon: "C:/a.png" is absolute, "C:a.png"
// is not.
bool is_absolute_ref(std::string_view ref) {
  if (starts_with_ascii_nocase(ref, "file:")) return true;
  if (ref.size() >= 3 && std::isalpha(static_cast<unsigned char>(ref[0])) && ref[1] == ':' &&
      (ref[2] == '/' || ref[2] == '\\'))
    return true;
  return ref.starts_with("\\\\") || ref.starts_with("/");
}

std::string local_file(std::string_view ref, const std::string& base) {
  if (is_remote_ref(ref)) return {};
  if (is_absolute_ref(ref)) return path_from_url(ref);
  std::string rel(ref);
  // Backslashes are turned first so that ".\img\a.png" also loses its leading "./" and ends as
  // "img/a.png" under the base.
  for (char& c : rel)
    if (c == '\\') c = '/';
  if (rel.starts_with("./")) rel.erase(0, 2);
  // "~/", "$VAR/" and "%VAR%/" name places of their own: once expanded they replace the base.
  return normalise_path(path_join(base, expand_path(rel)));
}

// Sizes are compared first, so files of different length are told apart without being read. Two
// failed size queries could look equal, which is why both error codes are tested too.
bool same_content(const std::string& a, const std::string& b) {
  std::error_code error_a, error_b;
  if (std::filesystem::file_size(path_from_utf8(a), error_a) != std::filesystem::file_size(path_from_utf8(b), error_b) ||
      error_a || error_b)
    return false;
  std::string bytes_a, bytes_b, reason;
  return read_file(a, bytes_a, reason) && read_file(b, bytes_b, reason) && bytes_a == bytes_b;
}

// Every refusal comes back as empty text, which map_images takes as keeping the reference. The
// folder check comes before the read, so a link leading out of `within` is not opened.
std::string data_of(const std::string& path, const std::string& within) {
  if (path.empty() || !is_regular_file(path)) return {};
  if (!resolves_inside(path, within)) return {};
  try {
    const Json found = image_at(path, path);
    return found["ok"].get<bool>() ? found["data"].get<std::string>() : std::string();
  } catch (...) {
    return {};
  }
}

// Lines between fences are gathered into one block, so a tag spread over several lines is still
// found. Fence lines and the lines inside go through unchanged, and an unclosed fence covers the
// rest of the text. "a", "```", "b", "```" become four pieces, and only "a" is rewritten.
std::string map_images(std::string_view text, const std::function<std::string(const std::string&)>& map) {
  std::vector<std::string> pieces;  // fence lines and rewritten blocks, joined by LF at the end
  std::string block;
  // has_block tells a block made of one blank line, which must be kept, from no block at all.
  bool has_block = false, in_fence = false;
  auto flush = [&] {
    if (has_block) pieces.push_back(rewrite_block(block, map));
    block.clear();
    has_block = false;
  };
  size_t at = 0;
  while (true) {
    const size_t end = text.find('\n', at);
    const std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    const bool fence = is_fence(line);
    if (in_fence || fence) {
      flush();
      pieces.emplace_back(line);
      if (fence) in_fence = !in_fence;
    } else {
      if (has_block) block += '\n';
      block += line;
      has_block = true;
    }
    // Text ending in LF yields one last empty line before this stops, so the join restores the
    // final LF.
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

// Pictures are taken only from inside the base folder; other references stay as written. An empty
// `base_in` means the store's image folder.
std::string Store::embed_images(std::string_view text, const std::string& base_in) const {
  const std::string base = base_in.empty() ? image_base() : base_in;
  return map_images(text, [&](const std::string& ref) { return data_of(local_file(ref, base), base); });
}

// Empty and remote references resolve to an empty path, skip the folder check and get image_at's
// not-found answer.
Json Store::image_for(std::string_view ref) const {
  try {
    const std::string given = trim(ref);
    const std::string base = image_base();
    const std::string path = given.empty() ? std::string() : local_file(given, base);
    // The screen shows the FAQ's own pictures; whatever else the page names stays unread.
    if (!path.empty() && !resolves_inside(path, base))
      return Json{{"ok", false}, {"message", "画像フォルダの外にある画像は読みません: " + path}};
    return image_at(path, ref);
  } catch (const std::exception& e) {
    return Json{{"ok", false}, {"message", "画像を読めません: " + std::string(e.what())}};
  }
}

// Embeds a relative picture lying beside the imported file unless the image folder already holds
// the same bytes under that reference. With "img/a.png" in both places, equal files keep the
// reference and different ones turn it into a data URI. With none beside the file, the reference
// stays.
std::string Store::adopt_images(std::string_view text, const std::string& md_folder) const {
  const std::string base = image_base();
  return map_images(text, [&](const std::string& ref) -> std::string {
    if (is_remote_ref(ref) || is_absolute_ref(ref)) return {};
    const std::string in_images = local_file(ref, base), beside = local_file(ref, md_folder);
    if (in_images == beside) return {};  // expanded to one place whatever the base
    if (!is_regular_file(beside)) return {};
    // A same-named picture in the image folder stays, and the answer keeps the one it came with.
    if (is_regular_file(in_images) && same_content(in_images, beside)) return {};
    return data_of(beside, md_folder);
  });
}

}  // namespace kasanemi::faq
