#pragma once
// The tests' own line to the browser behind the WebView2 double, to act as the user does
// (keys, picked files) and to break the engine on purpose (a renderer crash). It reads the
// browser's DevTools endpoint from the notes the double writes for tests.
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kasanemi::testing {

class DevToolsClient {
 public:
  using Json = nlohmann::json;

  // The browser the double started last, waiting up to `seconds` for its notes (for one on
  // another port than `not_port`, after a browser was ended); null with a reason when none.
  static std::unique_ptr<DevToolsClient> connect(const std::filesystem::path& notes, int seconds, std::string& error,
                                                 int not_port = 0);
  int port() const { return _port; }
  // The browser's profile folder, a host path.
  const std::string& profile() const { return _profile; }
  ~DevToolsClient();

  // The call's result, or an object with "error".
  Json call(const std::string& method, Json params = Json::object(), const std::string& session = {}, int seconds = 30);
  // The next event of that name not yet taken, within `seconds`.
  std::optional<Json> wait_event(const std::string& method, int seconds);
  // A session on the page whose URL starts with `prefix`; empty when none shows in time.
  std::string attach_page(const std::string& prefix, int seconds);
  // The value of an expression in the page (promises awaited); null when it threw.
  Json evaluate(const std::string& session, const std::string& expression, int seconds = 30);
  // A key pressed and released in the page, as typed by a user: `modifiers` as the protocol
  // counts them (Alt 1, Ctrl 2, Meta 4, Shift 8).
  void press(const std::string& session, const std::string& key, int virtual_key, int modifiers);

  struct Line;

 private:
  DevToolsClient();
  // Shared with the reader thread, which may outlive the client until its socket lets go.
  std::shared_ptr<Line> _line;
  long long _next = 1;
  int _port = 0;
  std::string _profile;
};

}  // namespace kasanemi::testing
