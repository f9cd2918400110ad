#pragma once
// CSV as spreadsheets on office desktops read it: fields quoted only when they must be.
#include <string>
#include <string_view>
#include <vector>

namespace kasanemi {

// One field: enclosed in double quotes (inner quotes doubled) when it holds ",", '"', CR or LF.
std::string csv_cell(std::string_view text);

// Rows of fields; quoted fields may span lines; CR LF, LF and CR end a row.
std::vector<std::vector<std::string>> parse_csv(std::string_view text);

}  // namespace kasanemi
