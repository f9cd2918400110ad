// FAQ store timings: listing and searching 10,000 entries (as the screen gets them, JSON
// text, and as a record), importing a 1,000-entry Markdown file. Prints a table; never fails
// a build.
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "faq/store.h"

namespace fs = std::filesystem;
using kasanemi::faq::Store;

namespace {

// Builds a Markdown import file of count entries, each with a category line, a numbered list and a
// table. Categories cycle through twelve numbers by i % 12: of 10,000 entries, 834 carry 分類3 (i =
// 3, 15, … 9999).
std::string entries_md(int count, const std::string& tag) {
  std::string md = "# ベンチマーク\n\n";
  for (int i = 0; i < count; ++i) {
    // The text " の" right after the number closes it off, so a search for "質問 9999 の" fits a
    // single heading of the 10,000.
    md += "## " + tag + " 質問 " + std::to_string(i) + " の答えは？\n";
    md += "分類: 分類" + std::to_string(i % 12) + "\n\n";
    // 比べる stands in every answer; the wide search in main relies on it.
    md += "回答 " + std::to_string(i) + "。手順は次のとおりです。\n\n1. 開く\n2. 比べる\n3. 保存する\n\n";
    md += "| 項目 | 値 |\n|---|---|\n| 番号 | " + std::to_string(i) + " |\n\n";
  }
  return md;
}

// The clock sums the time of all threads of the process, so a body that runs on several threads
// can show more processor time than wall time.
double cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Median wall time, median and least processor time of the runs: on a shared machine the
// processor time says what the work itself costs, and the least of it what it costs when no
// neighbour slows the machine down.
struct Timing {
  double wall, cpu, best;
};

// Needs at least one run, as the results are indexed unchecked. The two lists are sorted apart, so
// median wall and median cpu may come from different runs. With 11 runs the median is index 5, the
// sixth smallest; with one run cpu and best are the same number.
Timing median_ms(int runs, const std::function<void()>& body) {
  std::vector<double> wall, cpu;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_ms();
    body();
    cpu.push_back(cpu_ms() - cpu_start);
    wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  return {wall[wall.size() / 2], cpu[cpu.size() / 2], cpu.front()};
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("kasanemi_faq_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path big = dir / "big.md", small = dir / "small.md";
  // The unnamed stream is closed at the end of the statement, so the file is complete before the
  // import reads it.
  std::ofstream(big) << entries_md(10000, "大");
  std::ofstream(small) << entries_md(1000, "小");

  Store store;
  store.setup({.db_path = (dir / "big.db").string(), .here = dir.string()});
  // Run once, because a second import would meet a store that already holds the entries.
  const Timing import_big = median_ms(1, [&] { store.import_md(big.string()); });
  size_t hits = 0;
  const Timing list_all = median_ms(11, [&] { hits = store.list_items()["items"].size(); });
  // Copied at once, since the searches below write their own counts into hits.
  const size_t all = hits;
  size_t bytes = 0;
  const Timing list_text = median_ms(11, [&] { bytes = store.list_json().size(); });
  const Timing search = median_ms(11, [&] { hits = store.list_items("質問 9999 の")["items"].size(); });
  const size_t searched = hits;
  const Timing search_wide = median_ms(11, [&] { hits = store.list_items("比べる")["items"].size(); });
  const size_t wide = hits;
  const Timing by_category = median_ms(11, [&] { hits = store.list_items("", "分類3")["items"].size(); });
  const size_t category = hits;

  int round = 0;
  // Each run takes the next database name, small0.db to small4.db, so no import meets the entries
  // of an earlier one. Creating and setting up the store is part of the measured time.
  const Timing import_small = median_ms(5, [&] {
    Store fresh;
    fresh.setup({.db_path = (dir / ("small" + std::to_string(round++) + ".db")).string(), .here = dir.string()});
    fresh.import_md(small.string());
  });

  // The target is printed as text beside the result and compared with nothing.
  auto row = [](const char* what, Timing t, size_t items, const char* target) {
    std::printf("%-44s %9.1f %9.1f %9.1f %8zu %8s\n", what, t.wall, t.cpu, t.best, items, target);
  };
  std::printf("%-44s %9s %9s %9s %8s %8s\n", "FAQ operation", "wall ms", "cpu ms", "least", "items", "target");
  // The text listing yields a byte count only, so the item count comes from the record listing.
  row("list all of 10,000 as the screen gets it", list_text, all, "15");
  row("list all of 10,000 as a record", list_all, all, "-");
  row("search of 10,000, one hit", search, searched, "20");
  row("search of 10,000, every entry hit", search_wide, wide, "-");
  row("category of 10,000", by_category, category, "20");
  row("import 1,000-entry file into a new store", import_small, 1000, "300");
  row("import 10,000-entry file (once)", import_big, 10000, "-");
  std::printf("(the screen's listing of 10,000 is %zu bytes of JSON)\n", bytes);
  fs::remove_all(dir);
  return 0;
}
