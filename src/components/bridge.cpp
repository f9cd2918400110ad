/*
 * Looks up page-callable methods by name in a list, checks and completes their arguments, and runs
 * them. JSON text is first parsed into values, then takes the same path as a call that already has
 * values. Of a method's three possible bodies, run_later is tried first, then run_text, then run.
 * Failures in lookup or arguments are thrown before any body runs.
 */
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

// The reference points into _methods, so it holds only until the next add(), which may move the
// elements.
const BridgeMethod& Bridge::method_named(const std::string& name) const {
  auto it = std::find_if(_methods.begin(), _methods.end(), [&](const BridgeMethod& m) { return m.name == name; });
  // A private name gets the same error as an unknown one.
  if (it == _methods.end() || name.starts_with('_')) throw Failure("AttributeError", "no method " + name);
  return *it;
}

const BridgeMethod& Bridge::arguments_for(const std::string& name, std::vector<Json>& args) const {
  const BridgeMethod& method = method_named(name);
  const auto& params = method.params;
  if (args.size() > params.size())
    throw Failure("TypeError", name + " takes " + std::to_string(params.size()) + " arguments");
  // Defaults fill only the tail: with three parameters and one argument given, positions 1 and 2
  // are filled, and a gap without a fallback throws.
  for (size_t i = args.size(); i < params.size(); ++i) {
    if (!params[i].fallback) throw Failure("TypeError", name + " needs " + params[i].name);
    args.push_back(*params[i].fallback);
  }
  return method;
}

std::vector<Json> Bridge::read_arguments(const std::string& name, const std::string& args_json) const {
  method_named(name);  // an unknown method is told before arguments it would not read
  Json given = Json::parse(args_json);
  if (!given.is_array()) throw Failure("TypeError", "arguments must be an array");
  // Moved, not copied: an argument may be a PDF of 200 MiB as Base64.
  std::vector<Json> args;
  args.reserve(given.size());
  for (auto& arg : given) args.push_back(std::move(arg));
  return args;
}

std::string Bridge::call(const std::string& name, const std::string& args_json) const {
  return call(name, read_arguments(name, args_json));
}

void Bridge::call_later(const std::string& name, const std::string& args_json, BridgeAnswer answer) const {
  call_later(name, read_arguments(name, args_json), std::move(answer));
}

std::string Bridge::call(const std::string& name, std::vector<Json> args) const {
  const BridgeMethod& method = arguments_for(name, args);
  if (method.run_later) {
    std::promise<std::string> result;
    auto answered = result.get_future();
    // Capturing result by reference works because this frame stays in get() until the answer
    // comes. A second answer would make set_value throw.
    method.run_later(args, [&result](std::string text) { result.set_value(std::move(text)); });
    // Frees large arguments during the wait, so run_later must have copied or moved on what it
    // needs before it returns.
    args.clear();
    return answered.get();
  }
  if (method.run_text) return method.run_text(args);
  // Invalid UTF-8 in a string is replaced instead of making dump throw.
  return method.run(args).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void Bridge::call_later(const std::string& name, std::vector<Json> args, BridgeAnswer answer) const {
  const BridgeMethod& method = arguments_for(name, args);
  // Here args ends with this call, so work that goes on later needs its own copy.
  if (method.run_later) return method.run_later(args, std::move(answer));
  answer(method.run_text ? method.run_text(args) : method.run(args).dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace kasanemi
