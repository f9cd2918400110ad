// Loader of the FAQ from its module. The page's FAQ methods are offered from the start; the
// module is opened, set up and seeded only when the FAQ is first needed, by a page call or by
// the launcher once the window shows. A build whose FAQ module is missing has no FAQ.
#include <mutex>

#include "core/paths.h"
#include "faq/page_methods.h"
#include "html_app/components/component_module.h"

namespace kasanemi {
namespace {

class FaqFromModule final : public Faq {
 public:
  void setup(const FaqSetup& setup) override {
    std::lock_guard guard(_lock);
    _setup = setup;
  }

  void attach(Bridge& bridge) override {
    for (BridgeMethod method : faq::page_methods()) {
      const std::string name = method.name;
      method.run_text = [this, name](const std::vector<Json>& args) { return call(name, args); };
      method.run = [this, name](const std::vector<Json>& args) { return Json::parse(call(name, args)); };
      bridge.add(std::move(method));
    }
  }

  void seed_if_new() override {
    if (Faq* faq = loaded()) faq->seed_if_new();
  }

 private:
  // The component from the module, set up and with its methods on the inner bridge; null when
  // the module could not be loaded. Concurrent first callers wait for the one that loads.
  Faq* loaded() {
    std::call_once(_loading, [this] {
      const ComponentParts& parts = open_component_module("faq");
      if (!parts.faq) {
        _error = parts.error;
        return;
      }
      FaqSetup setup;
      {
        std::lock_guard guard(_lock);
        setup = _setup;
      }
      parts.faq->setup(setup);
      parts.faq->attach(_inner);
      _faq = parts.faq;
    });
    return _faq.get();
  }

  std::string call(const std::string& name, const std::vector<Json>& args) {
    if (!loaded()) {
      const Json failure = {{"ok", false}, {"message", "FAQ を読み込めませんでした。" + _error}};
      return failure.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    return _inner.call(name, args);
  }

  std::mutex _lock;
  FaqSetup _setup;
  std::once_flag _loading;
  std::shared_ptr<Faq> _faq;
  std::string _error;
  Bridge _inner;
};

}  // namespace

std::shared_ptr<Faq> import_faq() {
  if (!is_regular_file(component_module_path("faq"))) return nullptr;
  static const auto faq = std::make_shared<FaqFromModule>();
  return faq;
}

}  // namespace kasanemi
