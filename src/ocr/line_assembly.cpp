// Reading order from the boxes of the engine's words, whatever engine found them: the page is
// cut into bands of lines that overlap in height; a run of bands with a clear gutter and prose on
// both sides is a set of columns, read one after the other; any other band is read as rows, the
// pieces of a row (a form's label and its value, a table's cells) joined left to right.
#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <utility>

#include "core/text.h"
#include "ocr/ocr_engine.h"

namespace kasanemi {
namespace {

// Words further apart than this many line heights belong to different cells or columns.
constexpr double kPieceGap = 1.5;
// The narrowest gutter between columns, in median line heights.
constexpr double kGutter = 1.0;
// Lines of prose run this many line heights long at least (a line's box is taller than its
// glyphs, so a few more Japanese characters); labels, cells and amounts are shorter.
constexpr double kProseLength = 7;
// Two pieces share a band or a row when they overlap by this share of the lower one's height.
constexpr double kOverlap = 0.4;

struct Box {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  double width() const { return right - left; }
  double height() const { return bottom - top; }
};

// What the order is made of: a piece of a horizontal line, or a whole block (a vertical one, or
// a column of prose the engine found) whose lines are already in their order.
struct Unit {
  Box box;
  std::vector<std::string> texts;
  bool vertical = false;
  bool whole = false;
  // A column of prose: its pieces, read on their own, line by line.
  std::vector<Unit> parts;
};

// The middle value (the upper one of an even count); `fallback` for none, or for a middle size
// of 0 when `sizes`.
double median(std::vector<double> values, double fallback, bool sizes = true) {
  if (values.empty()) return fallback;
  std::sort(values.begin(), values.end());
  const double middle = values[values.size() / 2];
  return middle > 0 || !sizes ? middle : fallback;
}

// The words turned by `angle` (radians) about the origin, so that the lines of a page scanned
// askew lie level. An upright box round a slanting word is taller than the word by its width
// times the slope; that much goes (a run of Japanese is often one long word).
OcrLine levelled(const OcrLine& line, double angle) {
  if (angle == 0) return line;
  const double c = std::cos(angle), s = std::sin(angle), slope = std::abs(std::tan(angle));
  OcrLine out = line;
  for (auto& word : out) {
    const double x = word.x + word.width / 2, y = word.y + word.height / 2;
    const double height = std::max(word.height - word.width * slope, word.height / 3);
    word.x = x * c - y * s - word.width / 2;
    word.y = x * s + y * c - height / 2;
    word.height = height;
  }
  return out;
}

void grow(Box& box, const Box& other) {
  box.left = std::min(box.left, other.left);
  box.top = std::min(box.top, other.top);
  box.right = std::max(box.right, other.right);
  box.bottom = std::max(box.bottom, other.bottom);
}

Box box_of(const std::vector<OcrWord>& words) {
  auto word_box = [](const OcrWord& w) { return Box{w.x, w.y, w.x + w.width, w.y + w.height}; };
  Box box = word_box(words.front());
  for (const auto& w : words) grow(box, word_box(w));
  return box;
}

// A horizontal line cut where its words stand far apart.
void add_pieces(const OcrLine& line, std::vector<Unit>& units) {
  std::vector<OcrWord> words;
  for (const auto& w : line)
    if (!w.text.empty()) words.push_back(w);
  if (words.empty()) return;
  std::stable_sort(words.begin(), words.end(), [](const OcrWord& a, const OcrWord& b) { return a.x < b.x; });
  const double height = box_of(words).height();
  std::vector<OcrWord> piece;
  auto close = [&] {
    if (piece.empty()) return;
    units.push_back({box_of(piece), {join_words(piece)}, false, false, {}});
    piece.clear();
  };
  for (const auto& w : words) {
    if (!piece.empty() && w.x - (piece.back().x + piece.back().width) > kPieceGap * std::max(height, 1.0)) close();
    piece.push_back(w);
  }
  close();
}

// A vertical block, whole: its lines as columns from the right, top to bottom within a column;
// the columns are fixed bands (`band` wide), halves to the even neighbour.
Unit vertical_block(const std::vector<OcrLine>& lines, double band) {
  struct Column {
    Box box;
    std::string text;
  };
  std::vector<Column> columns;
  for (const auto& line : lines)
    if (!line.empty()) columns.push_back({box_of(line), join_words(line)});
  auto key = [band](const Column& c) { return std::pair{std::nearbyint(-c.box.right / band), c.box.top}; };
  std::stable_sort(columns.begin(), columns.end(), [&](const Column& a, const Column& b) { return key(a) < key(b); });
  Unit unit{columns.front().box, {}, true, true, {}};
  for (auto& c : columns) {
    grow(unit.box, c.box);
    unit.texts.push_back(std::move(c.text));
  }
  return unit;
}

bool overlapping(const Box& a, const Box& b) {
  const double shared = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return shared > 0 && shared >= kOverlap * std::min(a.height(), b.height());
}

// Units in runs that overlap in height, top to bottom.
std::vector<std::vector<Unit>> bands_of(std::vector<Unit> units) {
  std::stable_sort(units.begin(), units.end(), [](const Unit& a, const Unit& b) { return a.box.top < b.box.top; });
  std::vector<std::vector<Unit>> bands;
  double bottom = 0;
  for (auto& unit : units) {
    if (bands.empty() || unit.box.top >= bottom - kOverlap * unit.box.height()) {
      bands.emplace_back();
      bottom = unit.box.bottom;
    } else {
      bottom = std::max(bottom, unit.box.bottom);
    }
    bands.back().push_back(std::move(unit));
  }
  return bands;
}

bool has_vertical(const std::vector<Unit>& band) {
  return std::any_of(band.begin(), band.end(), [](const Unit& u) { return u.vertical; });
}

bool has_whole(const std::vector<Unit>& band) {
  return std::any_of(band.begin(), band.end(), [](const Unit& u) { return u.whole; });
}

// The stretches between `from` and `to` that no unit of the band covers.
std::vector<std::pair<double, double>> free_stretches(const std::vector<Unit>& band, double from, double to) {
  std::vector<std::pair<double, double>> covered;
  for (const auto& u : band) covered.emplace_back(u.box.left, u.box.right);
  std::sort(covered.begin(), covered.end());
  std::vector<std::pair<double, double>> free;
  double at = from;
  for (const auto& [left, right] : covered) {
    if (left > at) free.emplace_back(at, std::min(left, to));
    at = std::max(at, right);
  }
  if (at < to) free.emplace_back(at, to);
  return free;
}

// Prose has short lines too (a paragraph's last); its longer ones, the upper quarter, decide.
bool prose(const std::vector<const Unit*>& side) {
  if (side.empty()) return false;
  std::vector<double> lengths;
  for (const Unit* u : side) lengths.push_back(u->box.width() / std::max(u->box.height(), 1.0));
  std::sort(lengths.begin(), lengths.end());
  return lengths[lengths.size() * 3 / 4] >= kProseLength;
}

struct Columns {
  size_t end = 0;  // the band after the run
  double gutter = 0;  // the middle of the gutter
};

// A run of bands from `first` with a gutter that keeps prose apart on both sides.
std::optional<Columns> columns_from(const std::vector<std::vector<Unit>>& bands, size_t first, double em) {
  const auto& start = bands[first];
  if (has_vertical(start) || start.size() < 2) return std::nullopt;
  double from = start.front().box.left, to = start.front().box.right;
  for (const auto& u : start) from = std::min(from, u.box.left), to = std::max(to, u.box.right);
  for (auto [gap_left, gap_right] : free_stretches(start, from, to)) {
    if (gap_right - gap_left < kGutter * em) continue;
    size_t end = first, both = 0;
    std::vector<const Unit*> left, right;
    for (; end < bands.size() && !has_vertical(bands[end]); ++end) {
      // The gutter narrowed to what this band leaves free too.
      std::optional<std::pair<double, double>> kept;
      for (const auto& [l, r] : free_stretches(bands[end], gap_left - 1, gap_right + 1)) {
        const double a = std::max(l, gap_left), b = std::min(r, gap_right);
        if (b - a >= kGutter * em / 2 && (!kept || b - a > kept->second - kept->first)) kept = std::pair{a, b};
      }
      if (!kept) break;
      std::tie(gap_left, gap_right) = *kept;
      bool on_left = false, on_right = false;
      for (const auto& u : bands[end]) {
        const bool is_left = u.box.right <= gap_left;
        auto& side = is_left ? left : right;
        if (u.parts.empty()) side.push_back(&u);
        for (const auto& part : u.parts) side.push_back(&part);
        (is_left ? on_left : on_right) = true;
      }
      both += on_left && on_right;
    }
    if (both >= 2 && prose(left) && prose(right)) return Columns{end, (gap_left + gap_right) / 2};
  }
  return std::nullopt;
}

void read_units(std::vector<Unit> units, double em, double row_band, bool join_rows, std::vector<std::string>& out);

// A band read as rows: pieces that overlap in height make one row, left to right. Whole blocks
// in it are read one after the other: from the right where one is vertical, else from the left.
void read_rows(std::vector<Unit> band, double em, double row_band, bool join_rows, std::vector<std::string>& out) {
  if (has_vertical(band)) {
    std::stable_sort(band.begin(), band.end(), [](const Unit& a, const Unit& b) { return a.box.right > b.box.right; });
    for (auto& u : band) {
      if (!u.parts.empty()) read_units(std::move(u.parts), em, row_band, false, out);
      for (auto& text : u.texts) out.push_back(std::move(text));
    }
    return;
  }
  if (has_whole(band)) {
    // Prose the engine found beside pieces of its own: all of it read as lines.
    std::vector<Unit> lines;
    for (auto& u : band) {
      if (u.parts.empty()) lines.push_back(std::move(u));
      for (auto& part : u.parts) lines.push_back(std::move(part));
    }
    return read_units(std::move(lines), em, row_band, false, out);
  }
  if (!join_rows) {
    // Lines of prose stay lines: fixed rows from the top, left to right within a row.
    auto key = [row_band](const Unit& u) { return std::pair{std::nearbyint(u.box.top / row_band), u.box.left}; };
    std::stable_sort(band.begin(), band.end(), [&](const Unit& a, const Unit& b) { return key(a) < key(b); });
    for (auto& u : band) out.push_back(std::move(u.texts.front()));
    return;
  }
  std::vector<std::vector<Unit>> rows;
  for (auto& u : band) {  // top to bottom already
    auto row = std::find_if(rows.begin(), rows.end(), [&u](const std::vector<Unit>& r) {
      return std::any_of(r.begin(), r.end(), [&u](const Unit& v) { return overlapping(u.box, v.box); });
    });
    if (row == rows.end())
      rows.push_back({std::move(u)});
    else
      row->push_back(std::move(u));
  }
  for (auto& row : rows) {
    std::stable_sort(row.begin(), row.end(), [](const Unit& a, const Unit& b) { return a.box.left < b.box.left; });
    std::vector<std::string> texts;
    for (auto& u : row) texts.push_back(std::move(u.texts.front()));
    out.push_back(join(texts, " "));
  }
}

void read_units(std::vector<Unit> units, double em, double row_band, bool join_rows, std::vector<std::string>& out) {
  if (units.empty()) return;
  auto bands = bands_of(std::move(units));
  for (size_t b = 0; b < bands.size();) {
    if (const auto columns = columns_from(bands, b, em)) {
      std::vector<Unit> left, right;
      for (; b < columns->end; ++b)
        for (auto& u : bands[b]) (u.box.right <= columns->gutter ? left : right).push_back(std::move(u));
      read_units(std::move(left), em, row_band, join_rows, out);
      read_units(std::move(right), em, row_band, join_rows, out);
    } else {
      read_rows(std::move(bands[b]), em, row_band, join_rows, out);
      ++b;
    }
  }
}

}  // namespace

std::vector<std::string> lines_in_order(const std::vector<OcrBlock>& blocks) {
  std::vector<double> skews, heights, widths;
  for (const auto& block : blocks)
    if (!block.lines.empty() && !block.vertical) skews.push_back(block.skew);
  const double skew = median(skews, 0, false);

  std::vector<std::vector<OcrLine>> lines(blocks.size());
  for (size_t b = 0; b < blocks.size(); ++b)
    for (const auto& line : blocks[b].lines) {
      if (line.empty()) continue;
      lines[b].push_back(levelled(line, skew));
      const Box box = box_of(lines[b].back());
      if (blocks[b].vertical)
        widths.push_back(box.width());
      else
        heights.push_back(box.height());
    }
  const double em = median(heights, 10), row_band = 0.6 * em, column_band = 0.6 * median(widths, 10);

  // Where the engine laid out the page in several blocks, a block of prose lines is a column it
  // found, kept whole; the pieces of the other blocks (labels, values, cells) meet in rows.
  const size_t laid_out = std::count_if(lines.begin(), lines.end(), [](const auto& l) { return !l.empty(); });
  std::vector<Unit> units;
  for (size_t b = 0; b < blocks.size(); ++b) {
    if (lines[b].empty()) continue;
    if (blocks[b].vertical) {
      units.push_back(vertical_block(lines[b], column_band));
      continue;
    }
    // Judged by its pieces: a row of label and value is one line to the engine, but no prose.
    Unit column{box_of(lines[b].front()), {}, false, true, {}};
    for (const auto& line : lines[b]) add_pieces(line, column.parts);
    std::vector<double> lengths;
    for (const auto& part : column.parts) lengths.push_back(part.box.width() / std::max(part.box.height(), 1.0));
    if (laid_out > 1 && column.parts.size() >= 2 && median(lengths, 0) >= kProseLength) {
      for (const auto& part : column.parts) grow(column.box, part.box);
      units.push_back(std::move(column));
      continue;
    }
    for (auto& part : column.parts) units.push_back(std::move(part));
  }
  std::vector<std::string> out;
  read_units(std::move(units), em, row_band, true, out);
  return out;
}

std::vector<std::string> lines_in_order(const std::vector<OcrLine>& lines) {
  return lines_in_order(std::vector<OcrBlock>{{lines, false}});
}

}  // namespace kasanemi
