#pragma once
// A failure told in two parts: the message for users, and what a library said (the detail),
// which goes to the log and to support but never in front of users.
#include <string>

#include "html_app/bridge/bridge.h"

namespace kasanemi {

class DetailedFailure : public Failure {
 public:
  DetailedFailure(std::string kind, const std::string& message, std::string detail)
      : Failure(std::move(kind), message), _detail(std::move(detail)) {}
  const std::string& detail() const { return _detail; }

 private:
  std::string _detail;
};

// The detail of an error, or empty text when it has none.
inline std::string detail_of(const std::exception& error) {
  const auto* detailed = dynamic_cast<const DetailedFailure*>(&error);
  return detailed ? detailed->detail() : std::string();
}

}  // namespace kasanemi
