/*
 * Opens a component module on first request and keeps the outcome by name for the life of the
 * process. A missing file, a failed load, a refused interface and an exception from the entry
 * become text in the error field.
 */
#include "html_app/components/component_module.h"

#include <map>
#include <mutex>

#include "core/paths.h"
#include "platform/module.h"
#include "platform/platform.h"

namespace kasanemi {
namespace {

ComponentParts open_module(const std::string& name) {
  ComponentParts parts;
  const std::string path = component_module_path(name);
  const std::string file = file_name(path);
  if (!is_regular_file(path)) {
    parts.error = file + " が見つかりません: " + path;
    return parts;
  }
  std::string error;
  void* entry = platform::module_function(path, kComponentEntryName, error);
  if (!entry) {
    parts.error = file + " を読み込めません: " + error;
    return parts;
  }
  try {
    ProcessNotes notes;
    if (const auto output = platform::noted_standard_output()) {
      notes.standard_output_noted = true;
      notes.standard_output = *output;
    }
    if (!reinterpret_cast<ComponentEntry>(entry)(kComponentInterface, &notes, &parts)) {
      // The entry may have filled in some parts before refusing, so they are cleared.
      parts = {};
      parts.error = file + " はこの実行ファイルとは別の版です: " + path;
    }
  } catch (const std::exception& e) {
    parts = {};
    parts.error = file + " を始められません: " + error_text(e);
  }
  return parts;
}

}  // namespace

std::string component_module_path(const std::string& name) {
  return path_join(component_folder(), platform::module_file_name("kasanemi_" + name));
}

const ComponentParts& open_component_module(const std::string& name) {
  static std::mutex lock;
  static std::map<std::string, ComponentParts> opened;  // never shrinks: references stay valid
  // Held while the module opens, so two threads cannot open it twice; an entry must not call back
  // here.
  std::lock_guard guard(lock);
  auto it = opened.find(name);
  // Failures are kept too: a module put in place later is not tried again in this process.
  if (it == opened.end()) it = opened.emplace(name, open_module(name)).first;
  return it->second;
}

}  // namespace kasanemi
