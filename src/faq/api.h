#pragma once
// The FAQ screen's methods on the page bridge, and the component the launcher loads.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "components/components.h"
#include "faq/page_methods.h"
#include "faq/store.h"

namespace kasanemi::faq {

// How links leave the window; tests replace them.
struct Opener {
  std::function<bool(const std::string& url, std::string& error)> url;
  std::function<bool(const std::string& path, std::string& error)> path;
  // A file shown in its folder, never opened.
  std::function<bool(const std::string& path, std::string& error)> reveal;
};

class FaqApi {
 public:
  explicit FaqApi(const Store& store);

  void set_host(WindowHost* host) { _host = host; }
  void set_opener(Opener opener) { _opener = std::move(opener); }
  // Runs before the work of every method (set once, before attach).
  void set_before_call(std::function<void()> before) { _before_call = std::move(before); }

  Json ui_html() const;
  // A file, folder or network link answers `ask` with its full target until `confirmed`.
  Json open(const Json& url, const Json& confirmed = Json(false)) const;
  Json import_file(const Json& path, const Json& overwrite) const;
  // `backup`: the name of a backup to export instead of the database.
  Json export_file(const Json& q, const Json& category, const Json& path, const Json& backup = Json()) const;

  // Adds the screen's methods (faq/page_methods.h); a name the bridge already has keeps its method.
  void attach(Bridge& bridge) const;

 private:
  const Store& _store;
  void before_call() const;
  Json run(PageMethod method, const std::vector<Json>& args) const;

  WindowHost* _host = nullptr;
  Opener _opener;
  std::function<void()> _before_call;
};

// The loaded component: one store and its screen methods per process.
class FaqComponent final : public Faq {
 public:
  FaqComponent();
  void setup(const FaqSetup& setup) override;
  void attach(Bridge& bridge) override;
  // Once per process; the screen's methods wait for it before their first answer.
  void seed_if_new() override;

  Store& store() { return _store; }
  FaqApi& api() { return _api; }

 private:
  Store _store;
  FaqApi _api;
  std::once_flag _seeded;
};

// The one component of the process: what the FAQ's module hands out, and what the launcher's
// loader (import_faq) yields where the FAQ is linked in. The launcher asks it at start-up and
// again before seeding.
std::shared_ptr<FaqComponent> component();

}  // namespace kasanemi::faq
