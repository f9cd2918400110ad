/*
 * Decides which moment counts as a launch's 0 ms and which package kind is running. find_origin
 * gathers the process facts and passes them to choose_origin, which reads nothing from the system
 * itself. Both the package kind and the parent check compare paths through normalised, so spelling
 * differences do not change the answer.
 */
#include "html_app/measure/origin.h"

#include <algorithm>
#include <filesystem>

#include "core/text.h"
#include "html_app/measure/events.h"
#include "core/paths.h"

namespace kasanemi {
namespace {

std::string normalised(const std::string& path) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return fold_case(p);
}

}  // namespace

bool same_path_loosely(const std::string& a, const std::string& b) { return normalised(a) == normalised(b); }

std::string packaging_kind(bool packaged, const std::string& bundle, const std::string& here) {
  if (!packaged) return kPackagingScript;
  // Stripped trailing slashes matter here, since parent_path of "c:/app/_internal/" would be the
  // folder itself. With bundle "C:\App\_internal" and here "c:/app/", both sides become "c:/app".
  const std::string parent = utf8_from_path(path_from_utf8(normalised(bundle)).parent_path());
  if (normalised(bundle) == normalised(here) || parent == normalised(here)) return kPackagingFolder;
  return kPackagingOneFile;
}

Origin choose_origin(Moment wall0, const std::optional<Moment>& own_start,
                     const std::optional<platform::ParentProcess>& parent, bool packaged,
                     const std::string& own_executable) {
  if (!own_start) return {wall0, "ランタイム開始時刻（プロセス生成時刻を取得できず）"};
  // A parent created after this process cannot have started it, so its time is ignored.
  if (packaged && parent && parent->created && !parent->image_path.empty() &&
      same_path_loosely(parent->image_path, own_executable) && *parent->created <= *own_start)
    return {*parent->created, "起動元プロセス生成時刻（展開を含む）"};
  return {*own_start, "プロセス生成時刻"};
}

Origin find_origin(Measurement& measurement, bool packaged, const std::string& own_executable,
                   std::optional<Moment>& self_start) {
  const auto own = platform::own_process_start();
  if (!own.created) measurement.note_api("プロセス生成時刻を取得できませんでした: " + own.failure);
  self_start = own.created;
  std::optional<platform::ParentProcess> parent;
  // Without an own start time choose_origin falls back to wall0, so the parent is not looked up.
  if (own.created) parent = platform::parent_process();
  return choose_origin(measurement.clock().wall0, own.created, parent, packaged, own_executable);
}

}  // namespace kasanemi
