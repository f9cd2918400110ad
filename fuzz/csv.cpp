// CSV: any text parses; any field written as a cell reads back as itself.
#include <cstdint>
#include <string>

#include "core/csv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto rows = kasanemi::parse_csv(text);
  // A row of cells written out is read back as the same one row.
  for (std::size_t i = 0; i < rows.size() && i < 8; ++i) {
    std::string written;
    for (std::size_t j = 0; j < rows[i].size(); ++j) written += (j ? "," : "") + kasanemi::csv_cell(rows[i][j]);
    written += "\r\n";
    const auto again = kasanemi::parse_csv(written);
    const bool one_empty_field = rows[i].size() == 1 && rows[i][0].empty();
    if (!one_empty_field && (again.size() != 1 || again[0] != rows[i])) __builtin_trap();
  }
  const auto single = kasanemi::parse_csv(kasanemi::csv_cell(text) + "\r\n");
  if (!text.empty() && (single.size() != 1 || single[0].size() != 1 || single[0][0] != text)) __builtin_trap();
  return 0;
}
