// The WebView2 shell on the real WebView2Loader.dll with no runtime behind it (Wine has none),
// and on an environment that fails as a blocked or damaged runtime does: a run shows its
// window, learns that the browser cannot start, and ends with the failing step and the
// system's reason with its code, as a refused profile when the profile was a kept one (so the
// launcher retries with a throw-away one) and as an engine failure otherwise (the launcher
// tells the user), without a closed event and without leaving its throw-away profile folder
// behind. What needs no browser answers without one.
#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include <windows.h>

#include <WebView2.h>

#include "test_files.h"
#include "core/paths.h"
#include "platform/desktop.h"
#include "platform/platform.h"
#include "webview/webview2/loader.h"
#include "webview/webview2/make_shell.h"

namespace kasanemi::webview::webview2 {
namespace {

namespace fs = std::filesystem;

TEST(Webview2Shell, WithoutARuntimeARunEndsWithTheReasonAndLeavesNothingBehind) {
  const LoaderState& loader = loader_state(KASANEMI_BINARY_DIR);
  ASSERT_NE(loader.create_environment, nullptr) << loader.failure;
  if (loader.runtime_found) GTEST_SKIP() << "a WebView2 runtime is installed here";

  testing::ScratchFolder folder("プロファイル");
  auto shell = make_shell(loader.create_environment);
  EXPECT_EQ(shell->version(), "WebView2 ");
  EXPECT_FALSE(shell->has_window());
  WindowOptions options;
  options.title = "試験";
  options.url = "file:///C:/nowhere/kasa_nemi_v22.html";
  options.min_width = 760;
  options.min_height = 480;
  Window& window = shell->create_window(options);
  int closed = 0;
  int loaded = 0;
  window.on_closed([&] { ++closed; });
  window.on_loaded([&] { ++loaded; });

  const RunResult kept = shell->run({true, folder.str()});
  EXPECT_EQ(kept.outcome, RunResult::Outcome::profile_rejected);
  EXPECT_EQ(kept.error_kind, "WebView2Error");
  EXPECT_TRUE(kept.error.starts_with("WebView2 の環境を作れません: ")) << kept.error;
  EXPECT_TRUE(kept.error.ends_with("(0x80070002)")) << kept.error;
  EXPECT_FALSE(kept.runtime_too_old);

  const RunResult throwaway = shell->run({false, {}});
  EXPECT_EQ(throwaway.outcome, RunResult::Outcome::engine_failed);
  EXPECT_EQ(throwaway.error_kind, "WebView2Error");
  EXPECT_TRUE(throwaway.error.starts_with("WebView2 の環境を作れません: ")) << throwaway.error;

  EXPECT_EQ(closed, 0);
  EXPECT_EQ(loaded, 0);
  EXPECT_FALSE(shell->has_window());
  // The kept profile's folder is the user's; the throw-away one is gone.
  EXPECT_TRUE(fs::is_directory(folder.path()));
  const std::string throwaway_folder =
      path_join(platform::temp_folder(), "kasanemi-webview2-" + std::to_string(platform::process_id()));
  EXPECT_FALSE(fs::exists(path_from_utf8(throwaway_folder))) << throwaway_folder;

  // Without a browser: no picture, no dialog, and page events go nowhere.
  bool answered = false;
  shell->snapshot_view([&](std::optional<Pixels> pixels) {
    answered = true;
    EXPECT_FALSE(pixels);
  });
  EXPECT_TRUE(answered);
  shell->page_event("kasanemi-test", R"({"a":1})");
  EXPECT_FALSE(shell->open_files_dialog("開く", {}, false));
}

// An environment that cannot be made, as a runtime blocked by policy or an unwritable %TEMP%
// answers: the code comes through the completion, from the message loop, after the call.
HRESULT environment_code = S_OK;
ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* waiting = nullptr;

void CALLBACK answer_later(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  auto* completed = std::exchange(waiting, nullptr);
  completed->Invoke(environment_code, nullptr);
  completed->Release();
}

HRESULT STDAPICALLTYPE failing_environment(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) {
  completed->AddRef();
  waiting = completed;
  SetTimer(nullptr, 0, 10, answer_later);
  return S_OK;
}

TEST(Webview2Shell, AnEnvironmentThatFailsGivesItsStepReasonAndCode) {
  const struct {
    HRESULT code;
    const char* tail;  // the system's text in brackets with the code, or the code alone
  } cases[] = {
      {E_ACCESSDENIED, " (0x80070005)"},
      {HRESULT_FROM_WIN32(ERROR_DISK_FULL), " (0x80070070)"},
      {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), " (0x80070003)"},
      {static_cast<HRESULT>(0xA0001234), ": 0xA0001234"},  // no text for it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    environment_code = c.code;
    testing::ScratchFolder folder("プロファイル");
    auto shell = make_shell(failing_environment);
    WindowOptions options;
    options.title = "試験";
    options.url = "file:///C:/nowhere/kasa_nemi_v22.html";
    Window& window = shell->create_window(options);
    int closed = 0;
    window.on_closed([&] { ++closed; });
    for (const bool keep : {true, false}) {
      const RunResult result = shell->run({keep, keep ? folder.str() : std::string()});
      EXPECT_EQ(result.outcome, keep ? RunResult::Outcome::profile_rejected : RunResult::Outcome::engine_failed);
      EXPECT_EQ(result.error_kind, "WebView2Error");
      EXPECT_TRUE(result.error.starts_with("WebView2 の環境を作れません: ")) << result.error;
      EXPECT_TRUE(result.error.ends_with(c.tail)) << result.error;
      EXPECT_FALSE(result.runtime_too_old);
    }
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(waiting, nullptr);
  }
}

}  // namespace
}  // namespace kasanemi::webview::webview2
