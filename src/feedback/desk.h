#pragma once
// The feedback desk as the launcher sees it: one process-wide object that keeps the host's
// identity and the settings record as last read, each replaced as a whole under a lock.
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "feedback/settings.h"
#include "components/components.h"

namespace kasanemi::feedback {

struct Identity {
  std::string app;
  std::string version;
  std::string screen;
  std::vector<std::pair<std::string, std::string>> extra;
};

class Desk final : public FeedbackDesk {
 public:
  Desk();

  void setup(const FeedbackSetup& setup) override;
  Json info() override;
  Json capture(const std::string& mode) override;
  Json send(const Json& payload) override;
  std::string config_path() override;

  // The cached record; read when there is none, or always when `force`.
  std::shared_ptr<const Config> current_config(bool force = false);
  std::shared_ptr<const Config> reload_config() { return current_config(true); }

  // Name and version that reports carry.
  std::string app_name();
  std::string app_version();

  Identity identity() const;
  WindowHost* host() const;

 private:
  mutable std::mutex _lock;
  Identity _id;
  std::string _here;
  std::string _bundle;
  WindowHost* _host = nullptr;
  std::shared_ptr<const Config> _config;
};

}  // namespace kasanemi::feedback
