// Scanned-PDF OCR: seconds a page and character accuracy on a dense generated A4 Japanese page
// drawn at 200 dpi, next to the tesseract command line on the same page image. Prints a table;
// takes no part in pass or fail.
//   bench_ocr [pages per conversion, default 8] [rounds, default 3]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/paths.h"
#include "core/text.h"
#include "ocr/bmp.h"
#include "ocr/pdf_ocr.h"
#include "ocr/tools/sample_pdf.h"
#include "ocr_pages.h"

namespace fs = std::filesystem;
using namespace kasanemi;

namespace {

struct Timing {
  double wall = 0;  // seconds
  double cpu = 0;   // seconds of this process, all threads
};

Timing timed(const std::function<void()>& work) {
  const auto wall = std::chrono::steady_clock::now();
  const std::clock_t cpu = std::clock();
  work();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(),
          double(std::clock() - cpu) / CLOCKS_PER_SEC};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Code points with every blank and line break taken out: the command line puts blanks between
// the engine's words, the pipeline joins Japanese without them.
std::u32string content(const std::string& text) {
  std::u32string out;
  for (char32_t c : to_utf32(text))
    if (c != U' ' && c != U'\n' && c != U'\t' && c != U'\u3000' && c != U'\f') out += c;
  return out;
}

double accuracy(const std::string& truth, const std::string& got) {
  const std::u32string a = content(truth), b = content(got);
  std::vector<size_t> previous(b.size() + 1), current(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= b.size(); ++j)
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] != b[j - 1])});
    std::swap(previous, current);
  }
  return a.empty() ? 1 : 1.0 - double(previous[b.size()]) / double(a.size());
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const fs::path dir = fs::temp_directory_path() / ("kasanemi_ocr_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);

  const auto page = ocr_fixtures::dense_japanese_page();
  std::vector<std::string> truth_lines;
  for (const auto& line : page.lines) truth_lines.push_back(line.text);
  const std::string truth = joined(truth_lines);
  const std::string one = (dir / "one.pdf").string(), many = (dir / "many.pdf").string();
  samples::write_image_pdf(one, samples::parse_layout(ocr_fixtures::layout_of({page})));
  samples::write_image_pdf(many, samples::parse_layout(ocr_fixtures::layout_of(std::vector(pages, page))));
  // The page image exactly as the pipeline hands it to the engine.
  const std::string image = (dir / "page.bmp").string();
  {
    auto document = poppler_renderer()->open(one);
    save_bmp(document->render(0, page_scale(document->page_size(0), DPI, 32767)), image);
  }
  // KASANEMI_BENCH_KEEP=<folder> keeps the page image there, drawn at 200 dpi and coarser, to
  // try engine settings by hand, with the whole PDF the pipeline reads.
  if (const char* keep = std::getenv("KASANEMI_BENCH_KEEP")) {
    std::error_code ec;
    fs::copy_file(many, fs::path(keep) / "many.pdf", fs::copy_options::overwrite_existing, ec);
    auto document = poppler_renderer()->open(one);
    for (const double dpi : {200.0, 150.0, 133.0, 100.0})
      save_bmp(document->render(0, page_scale(document->page_size(0), dpi, 32767)),
               (fs::path(keep) / ("page_" + std::to_string(int(dpi)) + ".bmp")).string());
  }

  auto ocr = in_process_pdf_ocr();
  // KASANEMI_BENCH_DPI=<dpi> has the pipeline draw its pages at another resolution.
  const double dpi = std::getenv("KASANEMI_BENCH_DPI") ? std::atof(std::getenv("KASANEMI_BENCH_DPI")) : DPI;
  std::printf("OCR benchmark: %s\n", ocr->state().c_str());
  std::printf("dense A4 page: %zu lines, %zu characters; %d pages a conversion, %d rounds, %u cores\n",
              truth_lines.size(), content(truth).size(), pages, rounds, std::thread::hardware_concurrency());
  if (std::ifstream load("/proc/loadavg"); load) {
    std::string average;
    std::getline(load, average);
    std::printf("load average before: %s\n", average.c_str());
  }

  // First conversion of the process: engines are loaded on the way.
  OcrPages first;
  const Timing cold = timed([&] { first = ocr->pdf_to_pages(one, MAX_PAGES, dpi); });
  std::vector<std::string> ours;
  for (const auto& line : ocr->pages_to_lines(first)) ours.push_back(line.substr(line.find('\t') + 1));
  int right = 0;
  for (size_t i = 0; i < truth_lines.size(); ++i) right += i < ours.size() && ours[i] == truth_lines[i];

  const std::string cli = "tesseract '" + image + "' '" + (dir / "cli").string() + "' -l jpn >/dev/null 2>&1";
  const std::string cli_single = "OMP_THREAD_LIMIT=1 " + cli;
  std::vector<double> warm_wall, warm_cpu, cli_wall, cli_single_wall, cli_pair_wall;
  for (int round = 0; round < rounds; ++round) {
    const Timing warm = timed([&] { ocr->pdf_to_pages(many, MAX_PAGES, dpi); });
    warm_wall.push_back(warm.wall / pages);
    warm_cpu.push_back(warm.cpu / pages);
    cli_wall.push_back(timed([&] { (void)std::system(cli.c_str()); }).wall);
    cli_single_wall.push_back(timed([&] { (void)std::system(cli_single.c_str()); }).wall);
    // One process a page, as many at once as there are cores: the command line's throughput.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    cli_pair_wall.push_back(timed([&] {
                              std::vector<std::thread> runs;
                              for (unsigned k = 0; k < cores; ++k)
                                runs.emplace_back([&, k] {
                                  const std::string command = "OMP_THREAD_LIMIT=1 tesseract '" + image + "' '" +
                                                              (dir / ("cli" + std::to_string(k))).string() +
                                                              "' -l jpn >/dev/null 2>&1";
                                  (void)std::system(command.c_str());
                                });
                              for (auto& run : runs) run.join();
                            }).wall /
                            cores);
  }
  const double cli_accuracy = accuracy(truth, read_file((dir / "cli.txt").string()).value_or(""));

  std::printf("\n%-58s %10s %10s\n", "", "s/page", "accuracy");
  std::printf("%-58s %10.2f %9.2f%%\n", "pipeline, first page of the process (engine start)", cold.wall,
              100 * accuracy(truth, joined(ours)));
  std::printf("%-58s %10.2f %9.2f%%\n", "pipeline, warm, pages in parallel (median)", median(warm_wall),
              100 * accuracy(truth, joined(ours)));
  std::printf("%-58s %10.2f\n", "  CPU seconds a page, all threads", median(warm_cpu));
  std::printf("%-58s %10.2f %9.2f%%\n", "tesseract command line, one page, own threads", median(cli_wall),
              100 * cli_accuracy);
  std::printf("%-58s %10.2f\n", "tesseract command line, one page, OMP_THREAD_LIMIT=1", median(cli_single_wall));
  std::printf("%-58s %10.2f\n", "tesseract command line, one process a core at once", median(cli_pair_wall));
  std::printf("\nlines of the page read exactly right by the pipeline: %d of %zu\n", right, truth_lines.size());
  for (size_t i = 0; i < truth_lines.size(); ++i)
    if (i >= ours.size() || ours[i] != truth_lines[i])
      std::printf("  expected %s\n  got      %s\n", truth_lines[i].c_str(), i < ours.size() ? ours[i].c_str() : "");
  fs::remove_all(dir);
  return 0;
}
