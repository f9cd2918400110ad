#pragma once
// The OCR adapter: the only code that talks to an OCR engine. It reads an image file, puts the
// recognised lines into reading order and tells users, in Japanese, whether recognition can run
// here. Everything else reaches OCR through OcrAdapter, so another engine can take its place.
//
// Threading: every operation may be called from any thread, several at once. The engine's
// binding is obtained once per process; recognition keeps one engine per calling thread.
// Failures are thrown as Failure with the text for users as the message.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kasanemi {

// A word as the engine reports it: its text and its box in pixels, origin top left.
struct OcrWord {
  std::string text;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  // How sure the engine is of the word, 0 to 100; below zero when it does not say.
  double confidence = -1;
};

// One line as the engine reports it: its words in the engine's order.
using OcrLine = std::vector<OcrWord>;

// The words of one line as one text: one blank only between two ASCII characters, and never
// before closing punctuation or a percent sign or after an opening bracket or a dollar sign.
std::string join_words(const std::vector<OcrWord>& words);

// A block of the page as the engine lays it out (a column, a heading, a caption): its lines in
// the engine's order.
struct OcrBlock {
  std::vector<OcrLine> lines;
  // Lines set top to bottom that follow each other from right to left, as Japanese columns.
  bool vertical = false;
  // Radians the block's lines lie askew (a sheet fed in crooked): turning its boxes by this
  // about the page's origin sets them level.
  double skew = 0;
};

// The texts of the lines in reading order, from the words' boxes alone (any engine's): the
// boxes are set level by the blocks' median skew; a line is cut where its words stand more than
// 1.5 line heights apart. The pieces are read in bands, top to bottom, of pieces overlapping in
// height. A run of bands with a gutter (at least a median line height wide) and prose on both
// sides (pieces eight line heights long, as a rule) is a set of columns: the left one is read
// to its end before the right one. Any other band is read as rows: the pieces of a row, left to
// right, make one line, apart by a blank (a form's label and value, a table's cells). A
// vertical block is read as columns from the right (bands 0.6 times the median column width),
// top to bottom within a column, and vertical blocks in a band from the right.
std::vector<std::string> lines_in_order(const std::vector<OcrBlock>& blocks);
// The same for a page the engine sees as one block.
std::vector<std::string> lines_in_order(const std::vector<OcrLine>& lines);

// The blocks without what is no text: words that are only bars (a table's rules), lines the
// engine is hardly sure of (below 30), lines mostly of symbols it doubts (below 70), and on a page
// set mostly in vertical columns, horizontal lines of one or two characters or below 60 (bits of
// columns and specks read across). Confidence below zero (an engine that gives none) spares a line.
std::vector<OcrBlock> without_noise(std::vector<OcrBlock> blocks);

// The words' confidence averaged with each word weighing by its length in characters; below
// zero when no word carries one.
int confidence_of(const std::vector<OcrBlock>& blocks);

// What reading one image gives.
struct OcrText {
  std::string text;  // lines in reading order joined by "\n"
  // The engine's mean confidence in the words it kept, 0 to 100; below zero when it gives none.
  int confidence = -1;
  // The resolution the engine read the image at, dots per inch; 0 when it does not say.
  double dpi = 0;
};

class OcrAdapter {
 public:
  virtual ~OcrAdapter() = default;

  // Language tags (BCP 47) the engine can recognise here; empty without a binding.
  virtual std::vector<std::string> languages() = 0;
  // The first tag beginning with "ja", if any.
  std::optional<std::string> japanese_tag();
  // One line for the about report.
  std::string state();
  bool available();
  // Why recognition is impossible, for users; empty when it is possible.
  std::string unavailable_reason();
  // Longest image side in pixels the engine accepts; 4000 when it cannot be told.
  virtual int max_dimension() = 0;
  // Recognised text of an image file, lines in reading order joined by "\n". Without a tag,
  // the Japanese one.
  virtual std::string image_to_text(const std::string& path, const std::optional<std::string>& tag = std::nullopt) = 0;
  // The same for an image drawn or scanned at `dpi` dots per inch (0 when not known), with the
  // engine's confidence where it has one. Engines that take no resolution read as above.
  virtual OcrText read_image(const std::string& path, double /*dpi*/, const std::optional<std::string>& tag = std::nullopt) {
    return {image_to_text(path, tag), -1, 0};
  }

 protected:
  // Short name of the binding in use, or no value when none could be had.
  virtual std::optional<std::string> binding() = 0;
  // "{kind}: {description}" of the failed attempt to bind; empty when none failed.
  virtual std::string load_error() = 0;
};

// The names users see for what this build reads with, and its hint for adding Japanese.
struct OcrEngineNames {
  std::string component;      // the adapter, as the about report names a missing one: "ocr_tesseract"
  std::string engine;         // "Tesseract": "{engine} の文字認識（ja）"
  std::string renderer;       // the PDF renderer: "Poppler"
  std::string renderer_install;  // the command that installs it; empty where it is part of the system
  std::string japanese_hint;  // where Japanese recognition can be added
};
const OcrEngineNames& ocr_engine_names();

// This build's adapter, one per process.
std::shared_ptr<OcrAdapter> system_ocr_adapter();

// The adapter over Tesseract, one per process.
std::shared_ptr<OcrAdapter> tesseract_adapter();

// Frees what the adapter keeps for the calling thread, if anything.
void release_thread_engine();

}  // namespace kasanemi
