/*
 * Pins two answers the link code derives from the text of a link: whether its name is that of a
 * program, and which kind of target it is. Literal strings go in and the returned flag, kind or
 * target is compared.
 */
#include <gtest/gtest.h>

#include <string>

#include "faq/links.h"

namespace kasanemi::faq {
namespace {

// The last dot of the last path part decides: "folder.exe/readme.md" and "archive.exe.txt" are no
// programs, nor is "bat" without a dot. Trailing dots and spaces are ignored, so "setup.bat . ."
// still counts.
TEST(FaqLinks, ProgramsAreKnownByTheirNameAsWindowsReadsIt) {
  const struct {
    const char* path;
    bool program;
  } cases[] = {
      {"C:/share/setup.bat", true},     {"//host/share/SETUP.EXE", true}, {"a/b/Run.Ps1", true},
      {"x.cmd", true},                  {"x.com", true},                  {"x.vbs", true},
      {"x.js", true},                   {"x.wsf", true},                  {"x.msi", true},
      {"x.scr", true},                  {"手順.lnk", true},               {"setup.bat.", true},
      {"setup.bat . .", true},          {"start.sh", true},               {"app.desktop", true},
      {"manual.pdf", false},            {"notes.txt", false},             {"folder.exe/readme.md", false},
      {"bat", false},                   {"x.batch", false},               {"", false},
      {"archive.exe.txt", false},       {"picture.PNG", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_program_name(c.path), c.program) << c.path;
}

TEST(FaqLinks, NetworkPathsAreToldApartWithoutTouchingThem) {
  EXPECT_EQ(link_target("//host/share/a.pdf", "/base").kind, LinkKind::network);
  EXPECT_EQ(link_target("\\\\host\\share\\a.pdf", "/base").target, "//host/share/a.pdf");
  EXPECT_EQ(link_target("FILE://host/share/a.pdf", "/base").kind, LinkKind::network);
  EXPECT_NE(link_target("file:///tmp", "/base").kind, LinkKind::network);
  EXPECT_EQ(link_target("MAILTO:a@example.invalid", "/base").kind, LinkKind::web);
  EXPECT_EQ(link_target(" \t", "/base").kind, LinkKind::empty);
  EXPECT_FALSE(is_network_path("///x"));
  EXPECT_FALSE(is_network_path("/x"));
}

}  // namespace
}  // namespace kasanemi::faq
