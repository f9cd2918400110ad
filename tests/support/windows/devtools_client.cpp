/*
 * Drives a browser over its DevTools WebSocket with blocking calls from the test's thread. connect
 * polls the notes for an endpoint, opens the socket and starts a detached reader, which sorts
 * incoming messages into replies and events under one lock. call sends a numbered request and
 * sleeps until the reader queues the reply with that number; wait_event sleeps the same way for a
 * named event. attach_page, evaluate and press are built on call, and the session that attach_page
 * returns directs the other two at a page.
 */
#include "../devtools_client.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <fstream>

#include "webview2_double/devtools.h"

namespace kasanemi::testing {

// lock guards events, replies and gone, and changed is signalled when the reader alters one of
// them. The socket is used outside that lock, so a receive that blocks does not hold up a waiting
// caller.
struct DevToolsClient::Line {
  webview2_double::WebSocket socket;
  std::mutex lock;
  std::condition_variable changed;
  std::deque<Json> events;
  std::deque<Json> replies;
  bool gone = false;
};

DevToolsClient::DevToolsClient() : _line(std::make_shared<Line>()) {}

// Shutting the socket makes the reader's receive fail, which ends that thread; its own reference
// keeps Line alive until then.
DevToolsClient::~DevToolsClient() { _line->socket.shut(); }

std::unique_ptr<DevToolsClient> DevToolsClient::connect(const std::filesystem::path& notes, int seconds,
                                                        std::string& error, int not_port) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  Json browser;
  while (true) {
    std::ifstream file(notes / "browser.json");
    // A missing or half-written file parses to a discarded value instead of throwing, so the loop
    // tries again 100 ms later.
    browser = Json::parse(file, nullptr, false);
    // With not_port 9222, notes that still name 9222 are passed over until a new browser's notes
    // replace them.
    if (browser.is_object() && browser.contains("port") && browser["port"] != not_port) break;
    if (std::chrono::steady_clock::now() > until) {
      error = "the double wrote no browser.json in " + notes.string();
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::unique_ptr<DevToolsClient> client(new DevToolsClient());
  client->_port = browser["port"].get<int>();
  client->_profile = browser.value("profile", "");
  if (!client->_line->socket.connect(browser["port"].get<int>(), browser["path"].get<std::string>(), error))
    return nullptr;
  std::thread([line = client->_line] {
    std::string text;
    while (line->socket.receive(text)) {
      Json message = Json::parse(text, nullptr, false);
      std::lock_guard<std::mutex> hold(line->lock);
      if (message.contains("id")) {
        line->replies.push_back(std::move(message));
      } else {
        line->events.push_back(std::move(message));
      }
      line->changed.notify_all();
    }
    // gone is set under the lock, so a waiter cannot check it, miss the change and then sleep out
    // its whole time.
    std::lock_guard<std::mutex> hold(line->lock);
    line->gone = true;
    line->changed.notify_all();
  }).detach();
  return client;
}

DevToolsClient::Json DevToolsClient::call(const std::string& method, Json params, const std::string& session,
                                          int seconds) {
  const long long id = _next++;
  Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!session.empty()) message["sessionId"] = session;
  if (!_line->socket.send_text(message.dump())) return {{"error", "not connected"}};
  std::unique_lock<std::mutex> hold(_line->lock);
  Json reply;
  // The wait ends on the matching reply, on gone or at the timeout. gone counts as answered too,
  // so the null check below is what catches a lost connection.
  const bool answered = _line->changed.wait_for(hold, std::chrono::seconds(seconds), [&] {
    for (auto it = _line->replies.begin(); it != _line->replies.end(); ++it) {
      if ((*it)["id"] == id) {
        reply = std::move(*it);
        _line->replies.erase(it);
        return true;
      }
    }
    return _line->gone;
  });
  if (!answered || reply.is_null()) return {{"error", "no answer to " + method}};
  if (reply.contains("error")) return {{"error", reply["error"].value("message", "error")}};
  return reply.value("result", Json::object());
}

std::optional<DevToolsClient::Json> DevToolsClient::wait_event(const std::string& method, int seconds) {
  std::unique_lock<std::mutex> hold(_line->lock);
  Json found;
  _line->changed.wait_for(hold, std::chrono::seconds(seconds), [&] {
    // Takes the earliest match and leaves other events in order, so an event that arrived before
    // this call is still found.
    for (auto it = _line->events.begin(); it != _line->events.end(); ++it) {
      if (it->value("method", "") == method) {
        found = std::move(*it);
        _line->events.erase(it);
        return true;
      }
    }
    return _line->gone;
  });
  if (found.is_null()) return std::nullopt;
  return found.value("params", Json::object());
}

std::string DevToolsClient::attach_page(const std::string& prefix, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    const Json targets = call("Target.getTargets");
    for (const Json& target : targets.value("targetInfos", Json::array())) {
      if (target.value("type", "") != "page" || target.value("url", "").rfind(prefix, 0) != 0) continue;
      // With flatten, the page's traffic shares this one socket and is told apart by the sessionId
      // that call adds.
      const Json attached = call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}});
      if (attached.contains("sessionId")) return attached["sessionId"].get<std::string>();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return {};
}

DevToolsClient::Json DevToolsClient::evaluate(const std::string& session, const std::string& expression, int seconds) {
  const Json result =
      call("Runtime.evaluate", {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}}, session,
           seconds);
  // Null stands for a failed call and a thrown exception, and also for a result without a value,
  // such as undefined.
  if (result.contains("error") || result.contains("exceptionDetails")) return nullptr;
  return result["result"].value("value", Json());
}

void DevToolsClient::press(const std::string& session, const std::string& key, int virtual_key, int modifiers) {
  // A single letter becomes its physical key name, "a" giving "KeyA"; other names, such as
  // "Enter", serve as their own code.
  const std::string code =
      key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0]))
          ? std::string("Key") + static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])))
          : key;
  for (const char* type : {"rawKeyDown", "keyUp"}) {
    call("Input.dispatchKeyEvent",
         {{"type", type},
          {"modifiers", modifiers},
          {"key", key},
          {"code", code},
          {"windowsVirtualKeyCode", virtual_key}},
         session);
  }
}

}  // namespace kasanemi::testing
