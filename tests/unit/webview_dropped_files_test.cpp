/*
 * Writes real files to a scratch folder, hands them to dropped_files_detail as dropped items, and
 * checks the JSON that comes back. A file that can be read carries its name, size and base64
 * bytes, while a refused one carries a message and no data. Files must be on disk before detail()
 * is called, because the bytes are read during that call.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "core/base64.h"
#include "core/paths.h"
#include "test_files.h"
#include "webview/dropped_files.h"

namespace kasanemi::webview {
namespace {

using Json = nlohmann::json;

// The position 612 and width 1000 are fixed here, and the first test expects the same two numbers
// back as "x" and "width".
Json detail(const std::vector<DroppedItem>& items) { return Json::parse(dropped_files_detail(items, 612, 1000)); }

// Written through the UTF-8 seam, as the paths the shell hands over are UTF-8.
void put(const std::string& path, const std::string& bytes) { testing::write_file(path_from_utf8(path), bytes); }

TEST(DroppedFiles, ReadableFilesComeWithTheirBytesAndTheDropPosition) {
  testing::ScratchFolder folder;
  // The length is given because the third byte is NUL: without it the string would stop after two
  // bytes.
  const std::string bytes("\x82\xa0\x00\xff\n", 5);
  put(folder.sub("左の資料.txt"), bytes);
  put(folder.sub("empty.csv"), "");
  const auto d = detail({{folder / "左の資料.txt", "file:///x"}, {folder / "empty.csv", "file:///y"}});
  EXPECT_EQ(d["x"], 612);
  EXPECT_EQ(d["width"], 1000);
  EXPECT_EQ(d["more"], 0);
  ASSERT_EQ(d["files"].size(), 2u);
  EXPECT_EQ(d["files"][0]["name"], "左の資料.txt");
  EXPECT_EQ(d["files"][0]["size"], 5);
  // A failed decode becomes "?", which differs from the bytes and so fails the check instead of
  // throwing.
  EXPECT_EQ(base64_decode(d["files"][0]["data"].get<std::string>()).value_or("?"), bytes);
  EXPECT_EQ(d["files"][1]["name"], "empty.csv");
  EXPECT_EQ(d["files"][1]["data"], "");
}

TEST(DroppedFiles, WhatCannotBeReadIsNamedWithAMessageAndNothingElse) {
  testing::ScratchFolder folder;
  put(folder.sub("sub/inner.txt"), "x");
  const struct {
    DroppedItem item;
    std::string name;
    std::string message_start;
  } cases[] = {
      {{folder / "sub", "file:///sub"}, "sub", "フォルダは比べられません"},
      {{folder / "gone.txt", "file:///gone.txt"}, "gone.txt", "ファイルが見つかりません"},
      {{"", "https://example.com/a.txt"}, "https://example.com/a.txt", "ファイルではないため開けません"},
  };
  // The last case has no path, so its URL stands in as the name.
  for (const auto& c : cases) {
    const auto d = detail({c.item});
    ASSERT_EQ(d["files"].size(), 1u) << c.name;
    const auto& file = d["files"][0];
    EXPECT_EQ(file["name"], c.name);
    EXPECT_FALSE(file.contains("data")) << c.name;
    EXPECT_EQ(file["message"].get<std::string>().rfind(c.message_start, 0), 0u) << file["message"];
  }
}

TEST(DroppedFiles, OnlyTheFirstTwoAreReadAndTooLargeOnesAreRefused) {
  testing::ScratchFolder folder;
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) put(folder.sub(name), name);
  // Four items with two read leave 4 - 2 = 2 for "more".
  const auto d = detail({{folder / "a.txt", ""}, {folder / "b.txt", ""}, {folder / "c.txt", ""}, {folder / "d.txt", ""}});
  ASSERT_EQ(d["files"].size(), 2u);
  EXPECT_EQ(d["files"][1]["name"], "b.txt");
  EXPECT_EQ(d["more"], 2);

  // A sparse file: as large as it says without taking the disk space.
  const std::string big = folder / "big.pdf";
  put(big, "");
  // One byte over the limit is the smallest size that must be refused.
  std::filesystem::resize_file(path_from_utf8(big), kDroppedFileMaxBytes + 1);
  const auto refused = detail({{big, ""}});
  EXPECT_FALSE(refused["files"][0].contains("data"));
  EXPECT_NE(refused["files"][0]["message"].get<std::string>().find("100 MiB"), std::string::npos);
}

}  // namespace
}  // namespace kasanemi::webview
