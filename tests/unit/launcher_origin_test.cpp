/*
 * Table-driven checks of how a launcher run is classified and which moment its timing is counted
 * from. The first two tests cover path comparison: packaging_kind tells a script, a one-folder
 * build and a one-file build apart, and same_path_loosely decides whether two spellings mean one
 * program. The third feeds choose_origin a wall-clock moment, the process's own start and its
 * parent, and expects both a moment and the text naming its source.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "html_app/measure/origin.h"

namespace kasanemi {
namespace {

// A packaged run counts as one-folder when the bundle is the launcher's folder itself or the
// _internal folder directly inside it, whatever the letter case, slash direction or trailing
// slash. "/opt/application" and "/opt/app_internal" must not match "/opt/app", so a bare prefix
// test would fail here. Unpackaged runs are scripts wherever the bundle lies.
TEST(LauncherOrigin, PackagingKind) {
  const struct {
    bool packaged;
    std::string bundle;
    std::string here;
    std::string expected;
  } cases[] = {
      {false, "/opt/app/_internal", "/opt/app", "スクリプト"},
      {false, "/tmp/_MEI1234", "/opt/app", "スクリプト"},
      {true, "/opt/app", "/opt/app", "1フォルダ版"},
      {true, "/opt/app/_internal", "/opt/app", "1フォルダ版"},
      {true, "/opt/app/_internal/", "/opt/app/", "1フォルダ版"},
      {true, "C:\\Apps\\KasaNemi\\_internal", "c:/apps/kasanemi", "1フォルダ版"},
      {true, "C:\\Apps\\カサネミ", "c:/APPS/カサネミ/", "1フォルダ版"},
      {true, "/tmp/_MEI1234", "/opt/app", "1ファイル版"},
      {true, "/opt/app/_internal/deeper", "/opt/app", "1ファイル版"},
      {true, "/opt", "/opt/app", "1ファイル版"},
      {true, "/opt/application", "/opt/app", "1ファイル版"},
      {true, "/opt/app_internal", "/opt/app", "1ファイル版"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(packaging_kind(c.packaged, c.bundle, c.here), c.expected)
        << c.packaged << " " << c.bundle << " | " << c.here;
}

TEST(LauncherOrigin, SamePathLoosely) {
  const struct {
    std::string a;
    std::string b;
    bool same;
  } cases[] = {
      {"C:\\Apps\\KasaNemi.exe", "c:/apps/kasanemi.EXE", true},
      {"/opt/app/", "/opt/app", true},
      {"/opt/app/x.exe", "/opt/app/y.exe", false},
      {"/opt/app", "/opt/app2", false},
  };
  // Both argument orders are tried because the comparison has to be symmetric.
  for (const auto& c : cases) {
    EXPECT_EQ(same_path_loosely(c.a, c.b), c.same) << c.a << " | " << c.b;
    EXPECT_EQ(same_path_loosely(c.b, c.a), c.same) << c.b << " | " << c.a;
  }
}

// The parent's start is used only for a packaged run whose parent has the same executable and did
// not start later. With own at 5'000'000, a parent at 3'000'000 gives 3'000'000, while one at
// 6'000'000 is ignored and 5'000'000 stays.
TEST(LauncherOrigin, ChoosesZeroMoment) {
  const Moment wall0{1'000'000};
  const Moment own{5'000'000};
  const Moment before{3'000'000};
  const Moment after{6'000'000};
  const std::string exe = "C:\\Apps\\カサネミ\\KasaNemi.exe";
  const std::string same_exe = "c:/apps/カサネミ/kasanemi.EXE";
  constexpr const char* kRuntime = "ランタイム開始時刻（プロセス生成時刻を取得できず）";
  constexpr const char* kParent = "起動元プロセス生成時刻（展開を含む）";
  constexpr const char* kOwn = "プロセス生成時刻";
  using Parent = platform::ParentProcess;

  // The wall clock is the fallback for an unknown own start, even when a matching parent is given.
  const struct {
    const char* label;
    std::optional<Moment> own_start;
    std::optional<Parent> parent;
    bool packaged;
    std::string own_exe;
    Moment moment;
    std::string kind;
  } cases[] = {
      {"own start unknown", std::nullopt, Parent{"kasanemi.exe", same_exe, before}, true, exe, wall0, kRuntime},
      {"unpacking parent", own, Parent{"kasanemi.exe", same_exe, before}, true, exe, before, kParent},
      {"parent created at the same moment", own, Parent{"kasanemi.exe", same_exe, own}, true, exe, own, kParent},
      {"parent created later", own, Parent{"kasanemi.exe", same_exe, after}, true, exe, own, kOwn},
      {"not packaged", own, Parent{"kasanemi.exe", same_exe, before}, false, exe, own, kOwn},
      {"other parent program", own, Parent{"explorer.exe", "C:\\Windows\\explorer.exe", before}, true, exe, own,
       kOwn},
      {"parent start unknown", own, Parent{"kasanemi.exe", same_exe, std::nullopt}, true, exe, own, kOwn},
      // Two unreadable paths are not the same program.
      {"parent image unreadable", own, Parent{"", "", before}, true, "", own, kOwn},
      {"no parent", own, std::nullopt, true, exe, own, kOwn},
  };
  for (const auto& c : cases) {
    const Origin origin = choose_origin(wall0, c.own_start, c.parent, c.packaged, c.own_exe);
    EXPECT_EQ(origin.moment.us, c.moment.us) << c.label;
    EXPECT_EQ(origin.kind, c.kind) << c.label;
  }
}

}  // namespace
}  // namespace kasanemi
