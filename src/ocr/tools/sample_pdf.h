#pragma once
// Scanned-looking PDFs made on the spot, to try OCR on a machine and to test it: text is drawn
// with a Japanese font into a grey picture, and the picture is each page's only content, so
// the PDF has no text layer.
#include <string>
#include <vector>

namespace kasanemi::samples {

struct TextLine {
  double x = 0;  // left edge, points from the page's left
  double y = 0;  // top of the line box, points from the page's top
  double size = 12;  // points
  std::string text;
  // Written top to bottom, as Japanese is set in columns; x is then the column's left edge.
  bool vertical = false;
};

struct SamplePage {
  double width = 595.28;  // A4 in points, of the page as one reads it
  double height = 841.89;
  std::vector<TextLine> lines;
  // Degrees (a multiple of 90) by which the picture lies turned clockwise in the PDF, as a sheet
  // fed into the scanner sideways or upside down.
  int turn = 0;
  // The page's /Rotate (a multiple of 90): the picture is stored turned the other way, so a
  // viewer that honours the entry shows it as one reads it.
  int rotate = 0;
  bool text_layer = false;  // drawn as real text instead of a picture
};

// Pages from a layout text, one item a line: "page W H [turn T] [rotate R]" starts a page of
// W × H points, "text X Y SIZE TEXT" puts a line of text on it, "vtext X Y SIZE TEXT" a
// vertical one; "textpage W H" starts a page whose lines are real text, as a PDF printed from
// a document has. Throws std::runtime_error.
std::vector<SamplePage> parse_layout(const std::string& layout);

// Writes the pages, each drawn as a grey picture at `dpi`. Throws std::runtime_error.
void write_image_pdf(const std::string& path, const std::vector<SamplePage>& pages, double dpi = 200);

// A one-page picture PDF encrypted with the standard security handler (RC4, 40-bit): it opens
// only with `user_password`. Throws std::runtime_error.
void write_protected_pdf(const std::string& path, const std::string& user_password, const std::string& owner_password);

// A well-formed PDF whose page tree is empty.
void write_pageless_pdf(const std::string& path);

}  // namespace kasanemi::samples
