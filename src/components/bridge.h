#pragma once
// The one object whose methods the page calls. Methods are registered in a table, in the
// order they are declared; a component can add its own, but never replace one that exists.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"

namespace kasanemi {

struct BridgeParam {
  std::string name;
  std::optional<Json> fallback;  // none: the page must pass it
};

// Takes a method's result as JSON text; from any thread, once.
using BridgeAnswer = std::function<void(std::string result)>;

struct BridgeMethod {
  std::string name;
  std::vector<BridgeParam> params;
  std::function<Json(const std::vector<Json>& args)> run;
  // When set, used instead of `run`: the result already written as JSON text, for a long
  // answer that need not become a tree of values first.
  std::function<std::string(const std::vector<Json>& args)> run_text{};
  // When set, used instead of both: the method answers later, from any thread, so that a long
  // call hands its work on and frees the thread it arrived on. It must answer exactly once.
  std::function<void(const std::vector<Json>& args, BridgeAnswer answer)> run_later{};
};

class Bridge {
 public:
  // False when the name is taken: what the bridge already has wins.
  bool add(BridgeMethod method);
  bool has(const std::string& name) const;
  // Names the page may call, in declaration order (names beginning with "_" are private).
  std::vector<std::string> public_methods() const;
  // The arguments as the page gave them, already read; missing ones take their defaults.
  // Returns the result as JSON text. Throws for an unknown method or missing argument (the
  // page's promise rejects).
  std::string call(const std::string& name, std::vector<Json> args) const;
  // The arguments as JSON text (an array), read here once and handed to the call above.
  std::string call(const std::string& name, const std::string& args_json) const;
  // The same, the result handed to `answer` (at once, or later for a method that answers
  // later). Throws as call() does, before anything is answered.
  void call_later(const std::string& name, std::vector<Json> args, BridgeAnswer answer) const;
  void call_later(const std::string& name, const std::string& args_json, BridgeAnswer answer) const;

 private:
  // The arguments in JSON text (an array) as values, each read once; throws as call() does.
  std::vector<Json> read_arguments(const std::string& name, const std::string& args_json) const;
  // The method the page may call by that name; throws AttributeError for any other.
  const BridgeMethod& method_named(const std::string& name) const;
  // The method, with its defaults added to `args`; throws as call() does.
  const BridgeMethod& arguments_for(const std::string& name, std::vector<Json>& args) const;

  std::vector<BridgeMethod> _methods;
};

}  // namespace kasanemi
