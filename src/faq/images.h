#pragma once
// Image references in answers: Markdown images and HTML <img> tags. Relative references
// count from the image folder; references inside code spans and fenced blocks are never
// touched.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/failure.h"

namespace kasanemi::faq {

inline constexpr std::uintmax_t IMAGE_MAX = 12582912;

// The media type of an accepted image extension (".png", lower case), or empty text.
std::string image_type(std::string_view extension);

// A file URL or a plain path as a local path ("~" and variables expanded, normalised);
// empty text for empty input.
std::string path_from_url(std::string_view text);

// {ok, path, data} with a data URI, or {ok false, message}. Never throws.
Json image_data(std::string_view path_or_url);

bool is_remote_ref(std::string_view ref);
bool is_absolute_ref(std::string_view ref);

// The local file a reference names: absolute ones and file URLs as they are; relative ones
// with "~", $VAR and %VAR% expanded, against `base` unless that made them absolute. Empty for
// remote references. The screen, export and import all resolve through this.
std::string local_file(std::string_view ref, const std::string& base);

// Whether two files hold the same bytes; false when either cannot be read.
bool same_content(const std::string& a, const std::string& b);

// The data URI of an existing accepted image inside `within` (links resolved), or empty text.
std::string data_of(const std::string& path, const std::string& within);

// The media type a picture's first bytes show (PNG, JPEG, GIF, WebP, BMP, ICO, SVG), or
// empty text for anything else.
std::string image_type_of_content(std::string_view bytes);

// Every image reference outside code passed through `map`; an empty or equal answer keeps it.
std::string map_images(std::string_view text, const std::function<std::string(const std::string&)>& map);

}  // namespace kasanemi::faq
