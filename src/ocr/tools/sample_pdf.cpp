/*
 * Turns a layout text into pages and writes pages out as PDFs by two routes. Normally cairo
 * produces the PDF; files that need /Rotate, encryption or an empty page tree are assembled object
 * by object with PdfWriter. On both routes a picture page is first drawn upright and, where
 * needed, turned by whole quarters. It is then either painted onto the cairo page or reduced to
 * grey bytes for an image stream. The drawing helpers return new cairo surfaces that the caller
 * must destroy. PdfWriter collects the whole file in memory and writes it to disk only in its last
 * step.
 */
#include "ocr/tools/sample_pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace kasanemi::samples {
namespace {

constexpr const char* kFont = "Noto Sans CJK JP";

// Points are 1/72 inch, so an A4 width of 595.28 at 200 dpi gives 1653.6, rounded to 1654 pixels.
// The floor of 1 keeps a tiny page from asking for an empty surface.
int pixels(double points, double dpi) { return std::max(1, static_cast<int>(std::lround(points * dpi / 72))); }

// The page's lines as text, in points, onto a PDF page.
void write_text(cairo_t* cr, const SamplePage& page) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  for (const auto& line : page.lines) {
    PangoFontDescription* font = pango_font_description_from_string(kFont);
    // A cairo PDF surface measures in points, so the size goes in without a dpi factor;
    // PANGO_SCALE converts it to Pango's own units.
    pango_font_description_set_absolute_size(font, line.size * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, line.text.c_str(), -1);
    cairo_move_to(cr, line.x, line.y);
    pango_cairo_show_layout(cr, layout);
  }
  // The one layout serves all lines of the page and is released once, after the last.
  g_object_unref(layout);
}

// The page's text drawn black on white, upright.
cairo_surface_t* draw_page(const SamplePage& page, double dpi) {
  cairo_surface_t* image =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, pixels(page.width, dpi), pixels(page.height, dpi));
  // Cairo reports a failed creation through the surface's status, not through a null pointer, so
  // it has to be asked before drawing.
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(std::string("cairo: ") + cairo_status_to_string(cairo_surface_status(image)));
  cairo_t* cr = cairo_create(image);
  // A new RGB24 surface starts out black, so the white paper has to be painted before any text.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  for (const auto& line : page.lines) {
    PangoFontDescription* font = pango_font_description_from_string(kFont);
    // The surface counts in pixels, so points are scaled by dpi / 72: 12 points at 200 dpi become
    // 33.3 pixels.
    pango_font_description_set_absolute_size(font, line.size * dpi / 72 * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    // Each line moves and may rotate the coordinate system; the save and the restore below keep
    // that from carrying over to the next line.
    cairo_save(cr);
    if (line.vertical) {
      // Turned a quarter clockwise with eastward gravity, Japanese glyphs stand upright and the
      // line runs downwards; the line's height becomes the column's width, to the left.
      pango_context_set_base_gravity(pango_layout_get_context(layout), PANGO_GRAVITY_EAST);
      pango_context_set_gravity_hint(pango_layout_get_context(layout), PANGO_GRAVITY_HINT_STRONG);
      pango_layout_set_text(layout, line.text.c_str(), -1);
      PangoRectangle extent{};
      // Measured only after font, gravity and text are set, since the height found here decides
      // how far the column is shifted.
      pango_layout_get_pixel_extents(layout, nullptr, &extent);
      // After the clockwise quarter turn the layout's downward axis points left, so the column
      // spreads leftwards from its origin. Starting one line height further right puts its left
      // edge at line.x.
      cairo_translate(cr, line.x * dpi / 72 + extent.height, line.y * dpi / 72);
      cairo_rotate(cr, std::numbers::pi / 2);
    } else {
      // The layout and its context are shared by all lines, so a horizontal line after a vertical
      // one must undo the eastward gravity.
      pango_context_set_base_gravity(pango_layout_get_context(layout), PANGO_GRAVITY_SOUTH);
      pango_context_set_gravity_hint(pango_layout_get_context(layout), PANGO_GRAVITY_HINT_NATURAL);
      pango_layout_set_text(layout, line.text.c_str(), -1);
      cairo_translate(cr, line.x * dpi / 72, line.y * dpi / 72);
    }
    // Brings the layout's context in line with the rotation just applied; it therefore has to come
    // after the transformation and before the drawing.
    pango_cairo_update_layout(cr, layout);
    cairo_move_to(cr, 0, 0);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
  }
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_flush(image);
  return image;
}

// Quarter turns clockwise, reduced to 0..3.
int quarters(int degrees) {
  // Division and remainder keep the sign in C++, so 4 is added before the second remainder: -90
  // gives -1, then 3, and 450 gives 5, then 1.
  if (degrees % 90 != 0) throw std::runtime_error("turns go in quarters: " + std::to_string(degrees));
  return ((degrees / 90) % 4 + 4) % 4;
}

// A copy of the picture turned clockwise by whole quarters.
cairo_surface_t* turned(cairo_surface_t* image, int quarter) {
  // `quarter` must already be 0..3, as it indexes the shift table. The source surface stays the
  // caller's to destroy, and so does the returned one.
  const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
  const bool across = quarter % 2 == 1;
  cairo_surface_t* out =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, across ? height : width, across ? width : height);
  cairo_t* cr = cairo_create(out);
  // Rotation about the origin, then shifted back onto the surface.
  const double shift[4][2] = {{0, 0}, {double(height), 0}, {double(width), double(height)}, {0, double(width)}};
  // Cairo applies the later rotation to the drawing first. For one quarter a point (x, y) goes to
  // (-y, x), and the shift by the height makes that (height - y, x), so the top left corner lands
  // at the top right.
  cairo_translate(cr, shift[quarter][0], shift[quarter][1]);
  cairo_rotate(cr, quarter * std::numbers::pi / 2);
  cairo_set_source_surface(cr, image, 0, 0);
  // Whole quarters map pixels onto pixels, so nearest-neighbour sampling copies them without
  // blending neighbours.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(out);
  return out;
}

// The picture's first channel, row by row: the drawing is grey, so one channel says it all.
std::string grey_bytes(cairo_surface_t* image) {
  const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
  // Rows may be padded, so each one starts at a multiple of the stride and not of the width;
  // within a row an RGB24 pixel takes 4 bytes. The result has no padding, as the image streams
  // written from it expect.
  const int stride = cairo_image_surface_get_stride(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  std::string grey;
  grey.reserve(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) grey += static_cast<char>(data[y * stride + x * 4]);
  return grey;
}

// ---- a small PDF writer for what cairo cannot make ----

struct PdfWriter {
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  // Byte offset of object n at index n - 1, for the cross-reference table. Object numbers start at
  // 1 and must have no gaps by the time finish() runs, because every slot is listed there as an
  // object in use.
  std::vector<size_t> offsets;

  void object(int number, const std::string& body) {
    if (offsets.size() < static_cast<size_t>(number)) offsets.resize(number);
    // Taken before the object is appended, so it points at the first digit of its number.
    offsets[number - 1] = out.size();
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  void stream(int number, const std::string& dictionary, const std::string& data) {
    // /Length counts the data alone; the line break before "endstream" is not part of it.
    object(number, "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                       "\nendstream");
  }
  // Call it last and once, after all objects. Object 1 must be the catalog, since the trailer
  // names it as /Root.
  void finish(const std::string& trailer_extra, const std::string& path) {
    const size_t xref = out.size();
    // The table has one entry more than there are objects, because entry 0 is the head of the free
    // list; /Size below counts it too.
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
      char entry[24];
      // A cross-reference entry must be exactly 20 bytes, which the blank before the line break
      // completes: 10 digits, blank, 5 digits, blank, letter, blank, newline.
      std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
      out += entry;
    }
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R " + trailer_extra +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << out;
    if (!file) throw std::runtime_error("cannot write " + path);
  }
};

// Gives the 16 raw digest bytes, not hexadecimal text, because the results are used as keys and
// cut by byte count.
std::string md5(const std::string& data) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_MD5);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(data.data()), static_cast<gssize>(data.size()));
  std::array<guint8, 16> digest{};
  gsize length = digest.size();
  g_checksum_get_digest(sum, digest.data(), &length);
  g_checksum_free(sum);
  return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

// The key must not be empty, since its length is a divisor below. The output is as long as the
// input, and the same call with the same key turns it back.
std::string rc4(const std::string& key, const std::string& data) {
  std::array<std::uint8_t, 256> s{};
  for (int i = 0; i < 256; ++i) s[i] = static_cast<std::uint8_t>(i);
  // Key schedule: the key bytes, repeated as often as needed, decide how the 256 entries are
  // shuffled.
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + static_cast<std::uint8_t>(key[i % key.size()])) & 0xFF;
    std::swap(s[i], s[j]);
  }
  std::string out = data;
  // Each data byte is XORed with one byte of the key stream, while the table goes on changing.
  for (size_t n = 0, i = 0, j = 0; n < out.size(); ++n) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    out[n] = static_cast<char>(static_cast<std::uint8_t>(out[n]) ^ s[(s[i] + s[j]) & 0xFF]);
  }
  return out;
}

// Writes bytes as a PDF hexadecimal string, so binary values need no escaping: 0x28 0xBF becomes
// <28BF>. The loop variable is unsigned so that the shift of a high byte gives a valid index.
std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string text = "<";
  for (unsigned char c : bytes) text += {digits[c >> 4], digits[c & 15]};
  return text + ">";
}

// The password padded or cut to 32 bytes with the standard filler.
std::string padded(const std::string& password) {
  static const unsigned char filler[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                           0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                           0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};
  // A password of 3 bytes is followed by the first 29 filler bytes; an empty one gives the whole
  // filler, and one of 32 bytes or more gets none.
  std::string out = password.substr(0, 32);
  out.append(reinterpret_cast<const char*>(filler), 32 - out.size());
  return out;
}

}  // namespace

namespace {

// Page size in points of a page as one reads it, turned clockwise by quarters.
std::pair<double, double> turned_size(const SamplePage& page, int quarter) {
  return quarter % 2 == 1 ? std::pair{page.height, page.width} : std::pair{page.width, page.height};
}

// Cairo cannot set /Rotate, so pages that carry one are written by hand, pictures uncompressed.
void write_rotated_pdf(const std::string& path, const std::vector<SamplePage>& pages, double dpi) {
  PdfWriter pdf;
  std::string kids;
  // Each page takes three object numbers from 3 on: the page, its content stream and its picture.
  // Two pages therefore have the kids 3 and 6, and the numbering here must match the one in the
  // loop below.
  for (size_t n = 0; n < pages.size(); ++n) kids += std::to_string(3 + 3 * n) + " 0 R ";
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  for (size_t n = 0; n < pages.size(); ++n) {
    const SamplePage& page = pages[n];
    // The viewer will add `rotate`, so the picture is stored turned by the difference. With turn 0
    // and rotate 90 that is -90, or 3 quarters, and the viewer's quarter brings it upright.
    const int quarter = quarters(page.turn - page.rotate);
    cairo_surface_t* upright = draw_page(page, dpi);
    cairo_surface_t* stored = turned(upright, quarter);
    cairo_surface_destroy(upright);
    const int width = cairo_image_surface_get_width(stored), height = cairo_image_surface_get_height(stored);
    // The bytes are copied out, so the surface can be destroyed before the objects are written.
    const std::string grey = grey_bytes(stored);
    cairo_surface_destroy(stored);
    // The MediaBox describes the page before /Rotate is applied, so it follows the stored
    // picture's orientation and not the one that is read.
    const auto [w, h] = turned_size(page, quarter);
    const int number = static_cast<int>(3 + 3 * n);
    char box[96];
    // A PDF image fills the unit square; this matrix stretches it over the page whatever its pixel
    // count.
    std::snprintf(box, sizeof box, "%.2f 0 0 %.2f 0 0 cm", w, h);
    pdf.object(number, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " + std::to_string(h) +
                           "] /Rotate " + std::to_string(quarters(page.rotate) * 90) +
                           " /Resources << /XObject << /Im1 " + std::to_string(number + 2) +
                           " 0 R >> >> /Contents " + std::to_string(number + 1) + " 0 R >>");
    pdf.stream(number + 1, "", std::string("q ") + box + " /Im1 Do Q");
    pdf.stream(number + 2,
               "/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                   std::to_string(height) + " /ColorSpace /DeviceGray /BitsPerComponent 8",
               grey);
  }
  pdf.finish("", path);
}

}  // namespace

void write_image_pdf(const std::string& path, const std::vector<SamplePage>& pages, double dpi) {
  // A single page with an effective rotation sends the whole document to the hand-written route. A
  // full turn such as 360 reduces to 0 and does not count.
  if (std::any_of(pages.begin(), pages.end(), [](const SamplePage& page) { return quarters(page.rotate) != 0; }))
    return write_rotated_pdf(path, pages, dpi);
  // Cairo wants a size when the surface is created, so an empty list borrows the default page's.
  const SamplePage first = pages.empty() ? SamplePage{} : pages.front();
  const auto [first_width, first_height] = turned_size(first, quarters(first.turn));
  cairo_surface_t* pdf = cairo_pdf_surface_create(path.c_str(), first_width, first_height);
  cairo_t* cr = cairo_create(pdf);
  for (const auto& page : pages) {
    const int quarter = quarters(page.turn);
    const auto [width, height] = turned_size(page, quarter);
    // The size has to be set before anything is drawn on the page it applies to.
    cairo_pdf_surface_set_size(pdf, width, height);
    if (page.text_layer) {
      write_text(cr, page);
      cairo_show_page(cr);
      continue;
    }
    // Cairo's pictures end at 32,767 pixels a side; very large pages get a coarser one.
    const double page_dpi = std::min(dpi, 32767 * 72 / std::max(page.width, page.height));
    cairo_surface_t* upright = draw_page(page, page_dpi);
    cairo_surface_t* image = turned(upright, quarter);
    cairo_surface_destroy(upright);
    cairo_save(cr);
    // Scales by the real pixel counts, so the picture covers the page exactly although its sides
    // were rounded: 595.28 points over 1654 pixels is about 0.36 a pixel.
    cairo_scale(cr, width / cairo_image_surface_get_width(image), height / cairo_image_surface_get_height(image));
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_show_page(cr);
    cairo_surface_destroy(image);
  }
  cairo_destroy(cr);
  // Finishing completes the PDF, so output errors can still arise here. The status is read after
  // it and before the surface is destroyed.
  cairo_surface_finish(pdf);
  const cairo_status_t status = cairo_surface_status(pdf);
  cairo_surface_destroy(pdf);
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(std::string("cairo: ") + cairo_status_to_string(status));
}

void write_protected_pdf(const std::string& path, const std::string& user_password, const std::string& owner_password) {
  SamplePage page{300, 100, {{20, 30, 20, "秘密の書類です"}}};
  const double dpi = 144;
  // At 144 dpi the 300 × 100 point page becomes 600 × 200 pixels.
  cairo_surface_t* image = draw_page(page, dpi);
  const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
  const std::string grey = grey_bytes(image);
  cairo_surface_destroy(image);

  // The standard security handler, revision 2: O hides the user password under the owner's,
  // the file key comes from the padded user password, O, the permissions and the file ID, U
  // proves the key, and each stream is encrypted with a key salted by its object number.
  const std::string id = md5(path + user_password);
  const std::int32_t permissions = -44;
  std::string p(4, '\0');
  // The permissions enter the key as four bytes, lowest first: -44 is 0xFFFFFFD4, so D4 FF FF FF.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((static_cast<std::uint32_t>(permissions) >> (8 * i)) & 0xFF);
  const std::string owner_entry = rc4(md5(padded(owner_password)).substr(0, 5), padded(user_password));
  // A reader repeats this calculation from the /O, /P and /ID it finds in the file, so exactly
  // these values must be written below, or the right password would not give the key. The first 5
  // bytes make the 40-bit key.
  const std::string key = md5(padded(user_password) + owner_entry + p + id).substr(0, 5);
  // A reader tests a password by encrypting the filler with the key it derived and comparing the
  // result with /U.
  const std::string user_entry = rc4(key, padded(""));
  auto encrypt = [&key](int object, const std::string& data) {
    // The 5 key bytes are followed by the object number in 3 bytes, lowest first, and the
    // generation in 2, always 0 here. Object 4 adds 04 00 00 00 00, and 10 bytes of the digest
    // become the RC4 key.
    std::string salt = key;
    salt += {static_cast<char>(object & 0xFF), static_cast<char>((object >> 8) & 0xFF),
             static_cast<char>((object >> 16) & 0xFF), '\0', '\0'};
    return rc4(md5(salt).substr(0, 10), data);
  };

  PdfWriter pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Resources << /XObject << /Im1 5 0 R >> >> "
                "/Contents 4 0 R >>");
  // The number given to encrypt must be the number of the object that holds the stream, as the
  // reader derives the stream's key from it.
  pdf.stream(4, "", encrypt(4, "q 300 0 0 100 0 0 cm /Im1 Do Q"));
  pdf.stream(5,
             "/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                 std::to_string(height) + " /ColorSpace /DeviceGray /BitsPerComponent 8",
             encrypt(5, grey));
  // The encryption dictionary's own strings stay unencrypted, because they are needed to work out
  // the key.
  pdf.object(6, "<< /Filter /Standard /V 1 /R 2 /O " + hex(owner_entry) + " /U " + hex(user_entry) + " /P " +
                    std::to_string(permissions) + " >>");
  pdf.finish("/Encrypt 6 0 R /ID [" + hex(id) + " " + hex(id) + "]", path);
}

void write_pageless_pdf(const std::string& path) {
  PdfWriter pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  pdf.finish("", path);
}

// Rows are handled in order, and a text row belongs to the latest page row before it. The first
// bad row ends the parsing with an exception that carries its number.
std::vector<SamplePage> parse_layout(const std::string& layout) {
  std::vector<SamplePage> pages;
  std::istringstream in(layout);
  std::string row;
  // Blank rows are counted as well, so the number in an error matches the line in the layout text.
  for (int number = 1; std::getline(in, row); ++number) {
    std::istringstream fields(row);
    std::string kind;
    if (!(fields >> kind)) continue;
    if (kind == "page" || kind == "textpage") {
      SamplePage page;
      page.text_layer = kind == "textpage";
      if (!(fields >> page.width >> page.height)) throw std::runtime_error("layout line " + std::to_string(number));
      // Options come in pairs of name and degrees, in any order and possibly none; a repeated one
      // replaces the earlier value. "page 300 100 turn 90" sets only `turn`.
      for (std::string option; fields >> option;) {
        int degrees = 0;
        if (!(fields >> degrees) || degrees % 90 != 0) throw std::runtime_error("layout line " + std::to_string(number));
        if (option == "turn")
          page.turn = degrees;
        else if (option == "rotate")
          page.rotate = degrees;
        else
          throw std::runtime_error("layout line " + std::to_string(number));
      }
      pages.push_back(page);
    } else if ((kind == "text" || kind == "vtext") && !pages.empty()) {
      TextLine line;
      line.vertical = kind == "vtext";
      if (!(fields >> line.x >> line.y >> line.size)) throw std::runtime_error("layout line " + std::to_string(number));
      // Only one character is dropped, so further blanks stay part of the text: with two blanks
      // after the size, the text begins with one.
      fields.get();  // the one blank before the text
      std::getline(fields, line.text);
      pages.back().lines.push_back(line);
    } else {
      // Reached by an unknown keyword and also by a text row that comes before any page.
      throw std::runtime_error("layout line " + std::to_string(number));
    }
  }
  return pages;
}

}  // namespace kasanemi::samples
