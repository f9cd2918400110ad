// The WebView2 loader DLL travels among the built-in files of both packages (_internal, the
// unpacked folder), not beside the executable: the shell finds it there.
#include <gtest/gtest.h>

#include <filesystem>

#include "test_files.h"
#include "core/paths.h"
#include "webview/shell.h"
#include "webview/webview2/loader.h"

namespace kasanemi {
namespace {

namespace fs = std::filesystem;

TEST(WindowsLoader, FoundAmongTheBuiltInFiles) {
  const fs::path built = path_from_utf8(KASANEMI_BINARY_DIR) / "WebView2Loader.dll";
  if (!fs::is_regular_file(built)) GTEST_SKIP() << "the build has no WebView2 SDK";
  // This test program has no loader beside it; the bundle folder is the only place.
  testing::ScratchFolder bundle("内蔵");
  fs::copy_file(built, bundle.path() / "WebView2Loader.dll");
  webview::set_bundle_folder(bundle.str());
  const auto& state = webview::webview2::loader_state();
  // Loaded: either the runtime answered, or the loader itself said it found none.
  EXPECT_TRUE(state.runtime_found || state.failure.starts_with("WebView2 ランタイムが見つかりません")) << state.failure;
}

}  // namespace
}  // namespace kasanemi
