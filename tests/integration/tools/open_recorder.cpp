// Stands in for the program a file type is associated with: appends each argument as one line
// to the file that KASANEMI_OPEN_RECORD names, then ends.
//   open_recorder <arguments…>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const char* record = std::getenv("KASANEMI_OPEN_RECORD");
  if (!record) return 2;
  std::FILE* out = std::fopen(record, "ab");
  if (!out) return 1;
  for (int i = 1; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
  return std::fclose(out) == 0 ? 0 : 1;
}
