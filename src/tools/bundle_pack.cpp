// Makes a single-file package: copies an executable and appends the built-in files to it.
//   kasanemi_pack <executable> <output> <file>...
// Each file is stored under its own file name.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "core/bundle_archive.h"
#include "core/paths.h"
#include "platform/package.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: kasanemi_pack <executable> <output> <file>...\n";
    return 2;
  }
  const auto program = kasanemi::read_file(argv[1]);
  if (!program) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  std::vector<kasanemi::BundleFile> files;
  for (int i = 3; i < argc; ++i) {
    auto bytes = kasanemi::read_file(argv[i]);
    if (!bytes) {
      std::cerr << "cannot read " << argv[i] << "\n";
      return 1;
    }
    files.push_back({kasanemi::file_name(argv[i]), std::move(*bytes)});
  }
  // The copy records that it was packed, so it refuses to run should its tail be cut off.
  auto marked = kasanemi::mark_as_packed(std::move(*program));
  if (!marked) {
    std::cerr << argv[1] << " holds no single unset packing mark\n";
    return 1;
  }
  const std::string output = argv[2];
  const std::string temp = output + ".part";
  {
    std::ofstream out(kasanemi::path_from_utf8(temp), std::ios::binary | std::ios::trunc);
    out << *marked << kasanemi::write_bundle(files, kasanemi::platform::sha256);
    if (!out.flush()) {
      std::cerr << "cannot write " << temp << "\n";
      return 1;
    }
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::permissions(kasanemi::path_from_utf8(temp),
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec,
                  ec);
  fs::rename(kasanemi::path_from_utf8(temp), kasanemi::path_from_utf8(output));
  return 0;
}
