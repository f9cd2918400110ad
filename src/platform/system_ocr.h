#pragma once
// The operating system's own text recognition, where it has one: which languages it reads, the
// largest picture it takes, and the words it sees in a picture file, as lines with their boxes.
// What the words are for (reading order, noise, texts for users) is the caller's business.
//
// Threading: any thread, several calls at once. The system's classes are bound once per process
// on first use; a failure to bind is kept and never tried again.
// Failures: nothing throws. A system without such recognition answers as one where binding
// failed: system_ocr_unavailable() says why, the other calls give their empty answers.
#include <string>
#include <vector>

namespace kasanemi::platform {

// Why the system's recognition cannot be reached ("{class} を用意する: {system's message}");
// empty when it can.
std::string system_ocr_unavailable();

// The language tags (BCP 47) the system can recognise; empty when unbound or they cannot be
// listed.
std::vector<std::string> system_ocr_languages();

// The longest picture side in pixels the system takes; 0 when it cannot tell.
int system_ocr_max_dimension();

// A word as the system sees it: its box in pixels of the picture, origin top left.
struct RecognisedWord {
  std::string text;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// One line's words in the system's order.
using RecognisedLine = std::vector<RecognisedWord>;

struct SystemOcrReading {
  std::vector<RecognisedLine> lines;  // in the system's order
  // Empty when the picture was read; else what was being done and the system's message.
  std::string error;
  // The picture was opened, but no engine could be had for the language or the user's own.
  bool no_engine = false;
};

// The lines in the picture file at `path`, read with `language`, or with the user's own
// languages where the system has no engine for it. The file is free again when this returns
// (a caller may write the next picture over it at once).
SystemOcrReading system_ocr_read(const std::string& path, const std::string& language);

}  // namespace kasanemi::platform
