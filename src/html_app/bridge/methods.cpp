#include "html_app/bridge/methods.h"

#include "html_app/bridge/payload.h"

namespace kasanemi {
namespace {

// The page's ms count from its own time origin; once that is known they become moments on
// the launcher's scale, otherwise the call's own time stands in.
std::optional<Moment> page_moment(const App& app, const Json& ms) {
  auto origin = app.values.time_origin();
  if (!origin || !ms.is_number()) return std::nullopt;
  return moment_from_epoch_ms(*origin + ms.get<double>());
}

void remember_loads(App& app, const std::string& name, const Json& data) {
  if (!data.is_object()) return;
  auto side_of = [&] { return data.contains("側") ? value_text(data["側"]) : std::string(); };
  std::lock_guard lock(app.loads.lock);
  if (name == "読込解析完了") {
    const std::string side = side_of();
    Json& loads = app.loads._LOADS[side];
    if (!loads.is_object()) loads = Json::object();
    for (const auto& [key, value] : data.items()) loads[key] = value;
    const std::string file = data.contains("ファイル") ? value_text(data["ファイル"]) : std::string();
    if (!file.empty()) app.loads._TARGETS[side == "左" ? 0 : 1] = file;
  } else if (name == "ファイル読込開始") {
    Json& loads = app.loads._LOADS[side_of()];
    if (!loads.is_object()) loads = Json::object();
    loads["KB"] = data.contains("KB") ? data["KB"] : Json("");
  }
}

Json log(App& app, const std::vector<Json>& args) {
  try {
    const std::string name = value_text(args[0]);
    const Json data = _payload(args[2]);
    app.measurement.log_event(name, _readable(data), page_moment(app, args[1]));
    remember_loads(app, name, data);
    if (name == "比較完了" && data.is_object()) app.log_files.write_compare_row(app, data);
    if (name == "画面表示完了") app.log_files.flush_log(app);
  } catch (...) {
    // The page's report must never fail the page.
  }
  return "ok";
}

}  // namespace

void define_bridge(App& app) {
  app.bridge.add({"log", {{"name", std::nullopt}, {"ms", Json()}, {"detail", Json("")}},
                  [&app](const std::vector<Json>& a) { return log(app, a); }});
}

}  // namespace kasanemi
