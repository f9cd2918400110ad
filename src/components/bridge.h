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

struct BridgeMethod {
  std::string name;
  std::vector<BridgeParam> params;
  std::function<Json(const std::vector<Json>& args)> run;
  // When set, used instead of `run`: the result already written as JSON text, for a long
  // answer that need not become a tree of values first.
  std::function<std::string(const std::vector<Json>& args)> run_text{};
};

class Bridge {
 public:
  // False when the name is taken: what the bridge already has wins.
  bool add(BridgeMethod method);
  bool has(const std::string& name) const;
  // Names the page may call, in declaration order (names beginning with "_" are private).
  std::vector<std::string> public_methods() const;
  // Arguments as a JSON array; missing ones take their defaults. Returns the result as JSON
  // text. Throws for an unknown method or missing argument (the page's promise rejects).
  std::string call(const std::string& name, const std::string& args_json) const;

 private:
  std::vector<BridgeMethod> _methods;
};

}  // namespace kasanemi
