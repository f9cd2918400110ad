#pragma once
// Local copies of reports: a folder per report with the subject and body as text and every
// retained image as a file, the newest 30 folders kept.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "feedback/settings.h"
#include "core/failure.h"

namespace kasanemi::feedback {

inline constexpr std::size_t MAX_ONE = 8388608;
inline constexpr std::size_t MAX_TOTAL = 20971520;
inline constexpr std::size_t KEEP_FOLDERS = 30;

struct DecodedImage {
  std::string name;  // cleaned: no path separator or other reserved character left
  std::string bytes;
  std::string mime;
};

struct StoredFile {
  std::string path;
  std::string name;  // without the position prefix
  std::string mime;
};

struct Stored {
  std::string folder;  // empty when the copy could not be written
  std::vector<StoredFile> files;
  std::vector<std::string> notes;
  std::string body;  // the body as stored, naming the pictures carried and those left out
};

// Which pictures a report carries, and each one left out with the reason.
struct ImageListing {
  std::vector<std::string> attached;
  std::vector<std::pair<std::string, std::string>> left_out;  // name, why
};
using BodyFor = std::function<std::string(const ImageListing&)>;

// $NAME, ${NAME} and %NAME% replaced from the environment; "$$" and "%%" escape; text in
// single quotes stays; an undefined name stays as written.
std::string expand_env_vars(std::string_view text);

// The folder of the local copies for these settings and this application name.
std::string report_save_dir(const Config& cfg, const std::string& app_name);

// Every run of reserved file-name characters (and of `extra`) replaced by one "_".
std::string replace_reserved(std::string_view text, std::string_view extra);

// Report folder name part from the kind: reserved characters and white space removed.
std::string folder_kind(std::string_view kind);

// No value when the data cannot be decoded.
std::optional<DecodedImage> decode_image(const Json& image);
// The cleaned name of an image record, as notes and file names use it.
std::string image_name(const Json& image);

// Writes the report into a new folder of its own ("_2", "_3", … when the name is taken): the
// pictures, then the body that `body_for` makes once it is known which of them are kept.
Stored store_report(const std::string& save_dir, const std::string& kind, const Json& payload, const std::string& subject,
              const BodyFor& body_for);
// The same with a body fixed beforehand.
Stored store_report(const std::string& save_dir, const std::string& kind, const Json& payload, const std::string& subject,
              const std::string& body);

// Whether a folder name is one the desk makes ("YYYYmmdd_HHMMSS_…").
bool is_report_folder_name(std::string_view name);

// Deletes the oldest report folders under `root` beyond `keep`; folders of other names and
// `spare` (the report just written) are never deleted.
void prune(const std::string& root, std::size_t keep = KEEP_FOLDERS, const std::string& spare = {});

}  // namespace kasanemi::feedback
