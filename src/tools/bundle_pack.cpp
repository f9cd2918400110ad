// Makes a single-file package: copies an executable and appends the built-in files to it.
//   kasanemi_pack <executable> <output> <file>...
// Each file is stored under its own file name.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/bundle_archive.h"
#include "platform/package.h"

namespace {

bool read_file(const std::filesystem::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  bytes = out.str();
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: kasanemi_pack <executable> <output> <file>...\n";
    return 2;
  }
  std::string program;
  if (!read_file(argv[1], program)) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  std::vector<kasanemi::BundleFile> files;
  for (int i = 3; i < argc; ++i) {
    kasanemi::BundleFile file{std::filesystem::path(argv[i]).filename().string(), {}};
    if (!read_file(argv[i], file.bytes)) {
      std::cerr << "cannot read " << argv[i] << "\n";
      return 1;
    }
    files.push_back(std::move(file));
  }
  const std::string output = argv[2];
  const std::string temp = output + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << program << kasanemi::write_bundle(files, kasanemi::platform::sha256);
    if (!out.flush()) {
      std::cerr << "cannot write " << temp << "\n";
      return 1;
    }
  }
  ::chmod(temp.c_str(), 0755);
  std::filesystem::rename(temp, output);
  return 0;
}
