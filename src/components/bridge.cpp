#include "components/bridge.h"

#include <algorithm>

namespace kasanemi {

bool Bridge::add(BridgeMethod method) {
  if (has(method.name)) return false;
  _methods.push_back(std::move(method));
  return true;
}

bool Bridge::has(const std::string& name) const {
  return std::any_of(_methods.begin(), _methods.end(), [&](const BridgeMethod& m) { return m.name == name; });
}

std::vector<std::string> Bridge::public_methods() const {
  std::vector<std::string> names;
  for (const auto& m : _methods)
    if (!m.name.starts_with('_')) names.push_back(m.name);
  return names;
}

std::string Bridge::call(const std::string& name, const std::string& args_json) const {
  auto it = std::find_if(_methods.begin(), _methods.end(), [&](const BridgeMethod& m) { return m.name == name; });
  if (it == _methods.end() || name.starts_with('_')) throw Failure("AttributeError", "no method " + name);
  const Json given = Json::parse(args_json);
  if (!given.is_array()) throw Failure("TypeError", "arguments must be an array");
  if (given.size() > it->params.size())
    throw Failure("TypeError", name + " takes " + std::to_string(it->params.size()) + " arguments");
  std::vector<Json> args;
  for (size_t i = 0; i < it->params.size(); ++i) {
    if (i < given.size()) {
      args.push_back(given[i]);
    } else if (it->params[i].fallback) {
      args.push_back(*it->params[i].fallback);
    } else {
      throw Failure("TypeError", name + " needs " + it->params[i].name);
    }
  }
  if (it->run_text) return it->run_text(args);
  return it->run(args).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kasanemi
