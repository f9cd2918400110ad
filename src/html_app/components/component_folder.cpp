#include <mutex>

#include "components/components.h"

namespace kasanemi {
namespace {

std::mutex folder_lock;
std::string folder_value;

}  // namespace

void set_component_folder(const std::string& folder) {
  std::lock_guard guard(folder_lock);
  folder_value = folder;
}

std::string component_folder() {
  std::lock_guard guard(folder_lock);
  return folder_value;
}

}  // namespace kasanemi
