/*
 * Turns requests, progress and results into framed bytes and back. Outgoing records are built as
 * JSON and frame() puts the header before them; incoming bytes gather in FrameReader until next()
 * can cut off a whole frame, whose fields the record readers then pick out. Those readers check a
 * field's type before using it and fall back to a default, so a wrong type costs that field and
 * not the message. The exception is a request without a path, which is refused.
 */
#include "ocr/worker_protocol.h"

#include <climits>
#include <cstdint>

namespace kasanemi {
namespace {

// Tests the raw byte before it is cast to FrameKind. A kind added to the enum must be added here
// too, or both sides reject its frames.
bool known_kind(char kind) {
  return kind == static_cast<char>(FrameKind::request) || kind == static_cast<char>(FrameKind::progress) ||
         kind == static_cast<char>(FrameKind::result);
}

std::string text_of(const Json& record, const char* key) {
  const auto found = record.find(key);
  return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A whole number in int's range, or the fallback for anything else (the worker is not trusted).
int whole_of(const Json& record, const char* key, int fallback) {
  const auto found = record.find(key);
  if (found == record.end() || !found->is_number_integer()) return fallback;
  const auto value = found->get<long long>();
  // Compared as long long before narrowing: 3000000000 gives the fallback, where a bare cast would
  // give some other number.
  return value < INT_MIN || value > INT_MAX ? fallback : static_cast<int>(value);
}

// Accepts whole numbers as well, so a dpi written as 200 reads the same as 200.0.
double real_of(const Json& record, const char* key, double fallback) {
  const auto found = record.find(key);
  return found != record.end() && found->is_number() ? found->get<double>() : fallback;
}

}  // namespace

int progress_field(const Json& progress, const char* key) { return whole_of(progress, key, 0); }

std::string frame(FrameKind kind, const Json& body) {
  // Text that is not valid UTF-8 gets replacement characters; the default error handler would
  // throw and lose the whole message.
  const std::string text = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  const auto length = static_cast<std::uint32_t>(text.size());
  std::string out;
  out.reserve(kFrameHeaderBytes + text.size());
  out += static_cast<char>(kind);
  // Lowest byte first, whatever the machine's own order: a length of 300 (0x012C) goes out as 2C
  // 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((length >> shift) & 0xff);
  out += text;
  return out;
}

std::optional<std::size_t> frame_length(std::string_view header) {
  if (header.size() < kFrameHeaderBytes || !known_kind(header[0])) return std::nullopt;
  std::uint32_t length = 0;
  // The step through unsigned char matters where char is signed: a byte of 0xC8 would otherwise
  // widen to a negative number and set all the higher bits. For 2C 01 00 00 this gives 44 + 256 =
  // 300.
  for (int i = 0; i < 4; ++i) length |= static_cast<std::uint32_t>(static_cast<unsigned char>(header[1 + i])) << (8 * i);
  if (length > kMaxFrameBytes) return std::nullopt;
  return length;
}

std::optional<Frame> FrameReader::next() {
  // Once broken, the reader stays broken, since after a bad frame there is no telling where the
  // next one starts.
  if (_broken || _buffer.size() < kFrameHeaderBytes) return std::nullopt;
  const auto length = frame_length(_buffer);
  if (!length) {
    _broken = true;
    return std::nullopt;
  }
  // The header stays in the buffer while the body is incomplete and is decoded again on the next
  // call.
  if (_buffer.size() < kFrameHeaderBytes + *length) return std::nullopt;
  // With exceptions turned off, bad JSON comes back as a discarded value, which the is_object()
  // test below catches.
  Json body = Json::parse(_buffer.begin() + kFrameHeaderBytes, _buffer.begin() + kFrameHeaderBytes + *length, nullptr,
                          false);
  // Must be read before the erase, which removes the header byte.
  const auto kind = static_cast<FrameKind>(_buffer[0]);
  _buffer.erase(0, kFrameHeaderBytes + *length);
  if (!body.is_object()) {
    _broken = true;
    return std::nullopt;
  }
  return Frame{kind, std::move(body)};
}

Json pages_record(const OcrPages& pages) {
  Json readings = Json::array();
  for (const PageReading& r : pages.readings)
    readings.push_back({{"by", r.by},
                        {"width", r.width},
                        {"height", r.height},
                        {"dpi", r.dpi},
                        {"wanted_dpi", r.wanted_dpi},
                        {"confidence", r.confidence}});
  return {{"ok", true},          {"pages", pages.pages}, {"readings", readings},      {"notes", pages.notes},
          {"total", pages.total}, {"cut", pages.cut},     {"engine", pages.engine}};
}

OcrPages pages_from_record(const Json& record) {
  OcrPages pages;
  const auto list = [&](const char* key) {
    const auto found = record.find(key);
    return found != record.end() && found->is_array() ? *found : Json::array();
  };
  // A page that is not text keeps its place as an empty string, so the pages after it do not move
  // up. A note that is not text is simply dropped.
  for (const Json& text : list("pages")) pages.pages.push_back(text.is_string() ? text.get<std::string>() : "");
  for (const Json& note : list("notes"))
    if (note.is_string()) pages.notes.push_back(note.get<std::string>());
  for (const Json& r : list("readings")) {
    if (!r.is_object()) continue;
    // Confidence falls back to -1 and not 0, which keeps an absent value apart from a real score
    // of 0.
    pages.readings.push_back({text_of(r, "by"), whole_of(r, "width", 0), whole_of(r, "height", 0), real_of(r, "dpi", 0),
                              real_of(r, "wanted_dpi", 0), whole_of(r, "confidence", -1)});
  }
  pages.total = whole_of(record, "total", 0);
  const auto cut = record.find("cut");
  pages.cut = cut != record.end() && cut->is_boolean() && cut->get<bool>();
  pages.engine = text_of(record, "engine");
  return pages;
}

Json request_record(const PdfRequest& request) {
  return {{"pdf", request.pdf},
          {"max_pages", request.max_pages},
          {"dpi", request.dpi},
          {"images", request.images},
          {"draw_only", request.draw_only}};
}

PdfRequest request_from_record(const Json& record) {
  PdfRequest request;
  request.pdf = text_of(record, "pdf");
  if (request.pdf.empty()) throw Failure("ValueError", "読み取る PDF が指定されていません。");
  // A limit or dpi that is absent or of the wrong type becomes 0, which the worker's answer()
  // replaces with its own default.
  request.max_pages = whole_of(record, "max_pages", 0);
  request.dpi = real_of(record, "dpi", 0);
  request.images = text_of(record, "images");
  const auto draw_only = record.find("draw_only");
  request.draw_only = draw_only != record.end() && draw_only->is_boolean() && draw_only->get<bool>();
  return request;
}

}  // namespace kasanemi
