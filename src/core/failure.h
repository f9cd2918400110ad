#pragma once
// The error record every layer shares: a failure with a short, stable kind name ("IOError",
// "ValueError", ...), optionally with what a library said, and the one way to write it out.
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace kasanemi {

using Json = nlohmann::ordered_json;

class Failure : public std::runtime_error {
 public:
  Failure(std::string kind, const std::string& message) : std::runtime_error(message), _kind(std::move(kind)) {}
  const std::string& kind() const { return _kind; }

 private:
  std::string _kind;
};

// A failure told in two parts: the message for users, and what a library said (the detail),
// which goes to the log and to support but never in front of users.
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

// "{kind}: {message}" for any error, as the page and the log show it.
std::string error_text(const std::exception& error);
std::string error_kind(const std::exception& error);

}  // namespace kasanemi
