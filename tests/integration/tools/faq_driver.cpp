// Another user of a shared FAQ: one call of the screen's bridge methods on the database, made
// when the test says go, so that several of these collide for real.
//   faq_driver <database> <go-file> <method> <arguments as a JSON array>
// Says READY once its store is open, waits for <go-file> to exist, then prints the answer.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "core/paths.h"
#include "faq/api.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  using namespace kasanemi;
  try {
    faq::Store store;
    store.setup({.db_path = argv[1], .seed_path = "なし"});
    faq::FaqApi api(store);
    Bridge bridge;
    api.attach(bridge);
    store.list_items();
    std::puts("READY");
    std::fflush(stdout);
    const auto go = path_from_utf8(argv[2]);
    for (int waited = 0; !std::filesystem::exists(go); ++waited) {
      if (waited > 30000) return 3;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::string answer = bridge.call(argv[3], argv[4]);
    std::printf("%s\n", answer.c_str());
    std::fflush(stdout);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
