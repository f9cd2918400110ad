/*
 * Turns a feedback report into a folder of its own on disk, with pictures and text inside, and
 * deletes old folders of that kind. store_report picks a name that starts with the local time,
 * makes the folder, decodes and writes the pictures under two size limits, then asks the caller
 * for the body and writes it last. If the folder or the text cannot be written, the caller gets a
 * result without a folder instead. prune relies on the same naming: sorting by name is sorting by
 * age. Nothing is kept in memory between calls; the folder names are the only record.
 */
#include "feedback/store.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/base64.h"
#include "core/dates.h"
#include "core/paths.h"
#include "core/text.h"
#include "feedback/compose.h"
#include "platform/file_access.h"
#include "platform/local_dates.h"
#include "platform/platform.h"

namespace kasanemi::feedback {
namespace {

namespace fs = std::filesystem;

// Both path separators are in the set, so a name cleaned with it is a single path component.
// replace_reserved and folder_kind share it.
constexpr std::string_view kReserved = "\\/:*?\"<>|";
// A NUL would cut a path short; it is treated like the other reserved characters.
constexpr std::string_view kControl("\r\n\t\0", 4);

// A variable that is set but empty gives an empty string, not "no value", so a reference to it
// disappears from the text instead of staying as written.
std::optional<std::string> env_value(const std::string& name) {
  if (name.empty()) return std::nullopt;
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

// The hyphen counts as part of a name: "$APP-logs" looks up "APP-logs", while "${APP}-logs" looks
// up "APP". Bytes of non-ASCII characters end a name.
bool is_var_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Prefers a plain ASCII name: "My App" becomes "My_App". A name with no usable ASCII, such as
// "報告", shrinks to "_" and then to nothing, and takes the wider path at the end, which keeps it as
// it is.
std::string folder_name_of(const std::string& app) {
  std::string plain;
  bool in_run = false;
  for (char c : app) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '.' || c == '-';
    if (keep) {
      plain += c;
      in_run = false;
    } else if (!in_run) {
      plain += '_';
      in_run = true;
    }
  }
  plain = strip_chars(plain, "_");
  // "." and ".." would name a folder other than the one meant.
  if (!plain.empty() && plain != "." && plain != "..") return plain;
  // Dots are stripped here too, so ".." ends up empty and becomes "app".
  std::string wide = strip_chars(replace_reserved(app, std::string_view("\r\n\t", 3)), " ._");
  return wide.empty() ? "app" : wide;
}

// A report copy: only the user reads it (the report folder is private as well).
bool write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  std::string not_private;
  // Done while the file is still empty, before the report's bytes go in.
  platform::make_private(utf8_from_path(path), not_private);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Buffered bytes may reach the disk only on closing, so a full disk can show up here; the stream
  // is tested after this, not after the write.
  out.close();
  if (out) return true;
  std::error_code ec;
  fs::remove(path, ec);  // nothing half-written stays behind
  return false;
}

// The last resort of decode_image, when neither the record nor the data names a type. "photo.JPG"
// gives image/jpeg; a missing or unknown extension gives image/png, in line with the default name
// "image.png".
std::string mime_for_name(const std::string& name) {
  const auto dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : to_lower(name.substr(dot));
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".gif") return "image/gif";
  if (ext == ".bmp") return "image/bmp";
  if (ext == ".webp") return "image/webp";
  return "image/png";
}

// A folder of its own under `root`: the name, or the name with "_2", "_3", … when a report
// of the same kind in the same second already has it. Empty when none can be made.
fs::path new_folder(const fs::path& root, const std::string& name) {
  for (int n = 1; n <= 1000; ++n) {
    const fs::path candidate = root / path_from_utf8(n == 1 ? name : name + "_" + std::to_string(n));
    std::error_code ec;
    // True only for the call that really made the folder, so two reports saved at the same moment
    // cannot end up sharing one. False means either "already there" or "failed", which the check
    // below tells apart.
    if (fs::create_directory(candidate, ec)) {
      // Made private before anything is written into it: a report holds the user's text.
      std::string not_private;
      platform::make_private(utf8_from_path(candidate), not_private);
      return candidate;
    }
    std::error_code exists_ec;
    if (!fs::exists(candidate, exists_ec)) return {};  // not taken, yet not made: unwritable
  }
  return {};
}

std::string two_digits(std::size_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

// One pass from left to right: values go straight to the output and are not scanned again, so a
// "$" or "%" inside a value stays literal.
std::string expand_env_vars(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\'') {
      const auto close = text.find('\'', i + 1);
      if (close == std::string_view::npos) {
        out += text.substr(i);
        break;
      }
      // The quotes themselves are copied along with the text between them.
      out += text.substr(i, close - i + 1);
      i = close + 1;
    } else if (c == '%') {
      if (i + 1 < text.size() && text[i + 1] == '%') {
        out += '%';
        i += 2;
        continue;
      }
      // Without a closing "%" the whole rest is copied untouched, later references included: "50%
      // $HOME" comes out unchanged. An unclosed quote or "${" ends the scan the same way.
      const auto close = text.find('%', i + 1);
      if (close == std::string_view::npos) {
        out += text.substr(i);
        break;
      }
      const std::string name(text.substr(i + 1, close - i - 1));
      out += env_value(name).value_or("%" + name + "%");
      i = close + 1;
    } else if (c == '$') {
      if (i + 1 < text.size() && text[i + 1] == '$') {
        out += '$';
        i += 2;
      } else if (i + 1 < text.size() && text[i + 1] == '{') {
        const auto close = text.find('}', i + 2);
        if (close == std::string_view::npos) {
          out += text.substr(i);
          break;
        }
        const std::string name(text.substr(i + 2, close - i - 2));
        out += env_value(name).value_or("${" + name + "}");
        i = close + 1;
      } else {
        // A "$" with no name character after it leaves an empty name, which has no value, so the
        // "$" is written back.
        std::size_t end = i + 1;
        while (end < text.size() && is_var_char(text[end])) ++end;
        const std::string name(text.substr(i + 1, end - i - 1));
        out += env_value(name).value_or("$" + name);
        i = end;
      }
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

std::string report_save_dir(const Config& cfg, const std::string& app_name) {
  const std::string given = trim(setting(cfg, "save_dir"));
  if (!given.empty()) {
    std::error_code ec;
    // A relative setting is resolved against the process's current directory, so the result can
    // differ with where the program was started.
    const fs::path absolute = fs::absolute(path_from_utf8(expand_env_vars(given)), ec);
    return ec ? expand_env_vars(given) : utf8_from_path(absolute);
  }
  return utf8_from_path(path_from_utf8(platform::local_app_data_dir()) / path_from_utf8(folder_name_of(app_name)) / "feedback");
}

// "a:*b" becomes "a_b". Working byte by byte is fine for UTF-8, since the bytes of a multi-byte
// character are all above the ASCII range; `extra` must therefore hold ASCII characters only.
std::string replace_reserved(std::string_view text, std::string_view extra) {
  std::string out;
  bool in_run = false;
  for (char c : text) {
    if (kReserved.find(c) != std::string_view::npos || extra.find(c) != std::string_view::npos) {
      if (!in_run) out += '_';
      in_run = true;
    } else {
      out += c;
      in_run = false;
    }
  }
  return out;
}

// Works on code points, not bytes, so that wide white space such as U+3000 is recognised and
// dropped too.
std::string folder_kind(std::string_view kind) {
  std::u32string out;
  for (char32_t c : to_utf32(kind)) {
    // The range test has to come before the cast: U+013A cut down to one byte would be 0x3A, a
    // colon, and the letter would be lost.
    const bool reserved = c < 0x80 && kReserved.find(static_cast<char>(c)) != std::string_view::npos;
    if (!reserved && !u_isUWhiteSpace(static_cast<UChar32>(c)) && c != 0) out.push_back(c);
  }
  const std::string cleaned = to_utf8(out);
  return cleaned.empty() ? "報告" : cleaned;
}

// A full path is folded into one name: "C:\pics\a.png" becomes "C_pics_a.png".
std::string image_name(const Json& image) {
  std::string name = trim(text_of(image, "name"));
  if (name.empty()) name = "image.png";
  name = trim(replace_reserved(name, kControl));
  return name.empty() ? "image.png" : name;
}

// The type comes from the record's own field first, then from the data URL, then from the file
// extension. Empty bytes are not treated as a failure here; store_report checks for them.
std::optional<DecodedImage> decode_image(const Json& image) {
  if (!image.is_object()) return std::nullopt;
  DecodedImage decoded{image_name(image), {}, text_of(image, "mime")};
  const std::string text = text_of(image, "data");
  std::string_view data = text;
  if (data.starts_with("data:")) {
    // For "data:image/png;base64,AAAA" the search stops at index 14, the type is the 9 characters
    // from index 5, and 14 + 8 = 22 characters are dropped, leaving "AAAA".
    const auto end = data.find_first_of(";,", 5);
    if (end != std::string_view::npos && end > 5 && data.compare(end, 8, ";base64,") == 0) {
      if (decoded.mime.empty()) decoded.mime = std::string(data.substr(5, end - 5));
      data.remove_prefix(end + 8);
    }
  }
  // White space, like every other character outside the alphabet, is skipped by the decoder.
  auto bytes = base64_decode_whole_groups(data);
  if (!bytes) return std::nullopt;
  decoded.bytes = std::move(*bytes);
  if (decoded.mime.empty()) decoded.mime = mime_for_name(decoded.name);
  return decoded;
}

namespace {

// Expects lines that end in LF alone, as every LF gets a CR put before it.
std::string crlf_text(const std::string& text) {
  std::string crlf;
  crlf.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

// Every image of the payload left out for one reason (no copy to carry it).
ImageListing all_left_out(const Json& images, const std::string& why) {
  ImageListing listing;
  for (const Json& image : images) listing.left_out.emplace_back(image_name(image), why);
  return listing;
}

}  // namespace

Stored store_report(const std::string& save_dir, const std::string& kind, const Json& payload, const std::string& subject,
              const std::string& body) {
  // The listing is ignored, so the stored body is the given text whichever pictures were kept.
  // Capturing by reference is enough because the callback is used only during this call.
  return store_report(save_dir, kind, payload, subject, [&](const ImageListing&) { return body; });
}

Stored store_report(const std::string& save_dir, const std::string& kind, const Json& payload, const std::string& subject,
              const BodyFor& body_for) {
  // Stands in for a missing or malformed "images" entry, so the pointer is never null and the
  // loops below simply find nothing.
  static const Json no_images = Json::array();
  const Json* images = &no_images;
  if (payload.is_object() && payload.contains("images") && payload["images"].is_array()) images = &payload["images"];
  // Builds a fresh result with no folder, no files and every picture listed as left out. When the
  // text file fails, body_for has already run once, so it must bear being called twice for one
  // report.
  const auto copy_failed = [&] {
    Stored failed;
    failed.body = body_for(all_left_out(*images, "控えを残せなかったため添付していません"));
    failed.notes.push_back("控えを残せませんでした");
    return failed;
  };

  // The time must stay in front and keep its fixed width: is_report_folder_name recognises the
  // folder by it and prune sorts by it.
  const std::string base = format_local(system_now(), "%Y%m%d_%H%M%S") + "_" + folder_kind(kind);
  std::error_code ec;
  fs::create_directories(path_from_utf8(save_dir), ec);
  const fs::path folder = ec ? fs::path() : new_folder(path_from_utf8(save_dir), base);
  if (folder.empty()) return copy_failed();

  // The pictures go first, so that the body lists exactly the ones the copy (and so the
  // mail) carries, and says of the others why they were left out.
  Stored stored;
  ImageListing listing;
  std::size_t total = 0;
  // Counts every record, skipped ones included, so numbers in notes and file names match the order
  // in the payload: with the second picture unreadable, the files are "01_…" and "03_…". The
  // prefix also keeps pictures of equal name apart.
  std::size_t position = 0;
  bool over_total = false;
  for (const Json& image : *images) {
    ++position;
    // After the first picture that breaks the total, the rest are left out without decoding, even
    // ones small enough to fit; the single note written then speaks for all of them.
    if (over_total) {
      listing.left_out.emplace_back(image_name(image), "合計 20 MiB を超えるため外しました");
      continue;
    }
    auto decoded = decode_image(image);
    if (!decoded) {
      stored.notes.push_back("画像 " + std::to_string(position) + " を読み取れませんでした");
      listing.left_out.emplace_back(image_name(image), "画像のデータを読み取れなかったため外しました");
      continue;
    }
    if (decoded->bytes.empty()) {
      listing.left_out.emplace_back(decoded->name, "中身が空のため外しました");
      continue;
    }
    if (decoded->bytes.size() > MAX_ONE) {
      stored.notes.push_back(decoded->name + " は大きすぎるので外しました");
      listing.left_out.emplace_back(decoded->name, "1 枚 8 MiB を超えるため外しました");
      continue;
    }
    // Counts decoded bytes, not base64 text. After two pictures of 8 MiB, one of 5 MiB would make
    // 21 MiB and is left out, while one of exactly 4 MiB still fits.
    if (total + decoded->bytes.size() > MAX_TOTAL) {
      stored.notes.push_back(decoded->name + " 以降は合計が大きすぎるので外しました");
      listing.left_out.emplace_back(decoded->name, "合計 20 MiB を超えるため外しました");
      over_total = true;
      continue;
    }
    const fs::path path = folder / path_from_utf8(two_digits(position) + "_" + decoded->name);
    if (!write_file(path, decoded->bytes)) {
      stored.notes.push_back(decoded->name + " を控えに置けませんでした");
      listing.left_out.emplace_back(decoded->name, "控えに置けなかったため外しました");
      continue;
    }
    // Added only after a successful write, so a picture that failed does not use up the allowance.
    total += decoded->bytes.size();
    stored.files.push_back({utf8_from_path(path), decoded->name, decoded->mime});
    listing.attached.push_back(decoded->name);
  }
  stored.body = body_for(listing);
  if (!write_file(folder / path_from_utf8("本文.txt"), crlf_text(subject + "\n\n" + stored.body))) {
    // The folder was made just now for this report: nothing else is in it.
    fs::remove_all(folder, ec);
    // What was gathered in `stored` is dropped, since its file paths lead into the folder just
    // removed.
    return copy_failed();
  }
  // Set last, so a folder name in the result means that the text was written too.
  stored.folder = utf8_from_path(folder);
  return stored;
}

bool is_report_folder_name(std::string_view name) {
  // Eight digits, "_", six digits, "_" and at least one more character make 17. The length test
  // comes first because the fixed positions are read without further checks.
  if (name.size() < 17 || name[8] != '_' || name[15] != '_') return false;
  for (std::size_t i = 0; i < 15; ++i)
    if (i != 8 && (name[i] < '0' || name[i] > '9')) return false;
  return true;
}

void prune(const std::string& root, std::size_t keep, const std::string& spare) {
  std::vector<fs::path> folders;
  std::error_code ec;
  fs::directory_iterator it(path_from_utf8(root), ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    std::error_code kind_ec;
    // Only report folders count; whatever else the user keeps there is not ours.
    if (it->is_directory(kind_ec) && is_report_folder_name(utf8_from_path(it->path().filename()))) folders.push_back(it->path());
  }
  if (folders.size() <= keep) return;
  // Oldest first, because the names begin with the time; within the same second the rest of the
  // name decides.
  std::sort(folders.begin(), folders.end(),
            [](const fs::path& a, const fs::path& b) { return utf8_from_path(a.filename()) < utf8_from_path(b.filename()); });
  // With 33 folders and 30 to keep, indexes 0 to 2 are visited. Links and the spare folder use up
  // their turn without being deleted, so more than `keep` can remain.
  for (std::size_t i = 0; i + keep < folders.size(); ++i) {
    std::error_code link_ec;
    // A link to a folder counts, but what it points to is not ours to delete.
    if (fs::is_symlink(folders[i], link_ec)) continue;
    std::error_code same_ec;
    // Compares the folders on disk rather than the path texts, so a different spelling of the same
    // path still matches.
    if (!spare.empty() && fs::equivalent(folders[i], path_from_utf8(spare), same_ec)) continue;
    std::error_code remove_ec;
    // A folder that cannot be removed does not stop the others; whatever is left of it is found
    // again by the next call.
    fs::remove_all(folders[i], remove_ec);
  }
}

}  // namespace kasanemi::feedback
