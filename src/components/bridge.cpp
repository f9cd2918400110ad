#include "components/bridge.h"

#include <algorithm>
#include <future>
#include <typeinfo>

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

const BridgeMethod& Bridge::arguments_for(const std::string& name, const std::string& args_json,
                                          std::vector<Json>& args) const {
  auto it = std::find_if(_methods.begin(), _methods.end(), [&](const BridgeMethod& m) { return m.name == name; });
  if (it == _methods.end() || name.starts_with('_')) throw Failure("AttributeError", "no method " + name);
  Json given = Json::parse(args_json);
  if (!given.is_array()) throw Failure("TypeError", "arguments must be an array");
  if (given.size() > it->params.size())
    throw Failure("TypeError", name + " takes " + std::to_string(it->params.size()) + " arguments");
  // Moved, not copied: an argument may be a PDF of 200 MiB as Base64.
  for (size_t i = 0; i < it->params.size(); ++i) {
    if (i < given.size()) {
      args.push_back(std::move(given[i]));
    } else if (it->params[i].fallback) {
      args.push_back(*it->params[i].fallback);
    } else {
      throw Failure("TypeError", name + " needs " + it->params[i].name);
    }
  }
  return *it;
}

std::string Bridge::call(const std::string& name, const std::string& args_json) const {
  std::vector<Json> args;
  const BridgeMethod& method = arguments_for(name, args_json, args);
  if (method.run_later) {
    std::promise<std::string> result;
    auto answered = result.get_future();
    method.run_later(args, [&result](std::string text) { result.set_value(std::move(text)); });
    args.clear();
    return answered.get();
  }
  if (method.run_text) return method.run_text(args);
  return method.run(args).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void Bridge::call_later(const std::string& name, const std::string& args_json, BridgeAnswer answer) const {
  std::vector<Json> args;
  const BridgeMethod& method = arguments_for(name, args_json, args);
  if (method.run_later) return method.run_later(args, std::move(answer));
  answer(method.run_text ? method.run_text(args) : method.run(args).dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace kasanemi
