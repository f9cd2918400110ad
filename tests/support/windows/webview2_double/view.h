#pragma once
// One WebView: a page target of the browser with its own DevTools session. The controller
// (ICoreWebView2Controller) holds the view; the view (ICoreWebView2_4) holds the browser.
#include "objects.h"

namespace kasanemi::webview2_double {

class WebView;

// What the browser keeps of each view: where its events go, and whether it still lives.
struct ViewLink {
  WebView* view = nullptr;
  std::string target;
  std::string session;
};

class Browser : public std::enable_shared_from_this<Browser> {
 public:
  std::wstring user_data_folder;  // as the host application gave it
  std::string host_profile;       // the profile Chromium keeps, a host path
  std::unique_ptr<HostProgram> program;
  std::shared_ptr<DevTools> tools;
  Environment* environment = nullptr;  // while it lives
  std::vector<ViewLink> views;
  std::map<std::string, std::function<void(const Json&)>> downloads;  // by Chromium's id
  bool exited = false;
  bool closing = false;  // every view was closed: the browser ends normally
  std::function<bool()> process_gone;  // the host has seen Chromium's process end

  void route(const std::string& method, const Json& params, const std::string& session);
  void process_ended(int status);
  void view_closed(WebView* view);
  WebView* view_of_target(const std::string& target) const;
};

// Makes a view in a fresh page target; `done` gets the controller or the failure.
void create_view(const std::shared_ptr<Browser>& browser, Environment* environment, HWND parent,
                 std::function<void(HRESULT, ICoreWebView2Controller*)> done);

}  // namespace kasanemi::webview2_double
