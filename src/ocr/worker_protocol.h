#pragma once
// What the launcher and its PDF worker process say to each other over the worker's pipes.
// Every message is one frame: [kind: 1 byte][length: u32 LE][JSON text of that length].
//   request  'Q' {pdf, max_pages, dpi, images, draw_only}      launcher → worker
//   progress 'P' {done, total}                                 worker → launcher, page order
//   result   'R' {ok: true, pages, readings, notes, total, cut, engine}
//             or {ok: false, kind, message, detail}            worker → launcher, last
// The worker is no more trusted than the file it reads: a frame that breaks these rules ends it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "components/components.h"

namespace kasanemi {

enum class FrameKind : char { request = 'Q', progress = 'P', result = 'R' };

// Longest JSON text a frame may carry: a hundred pages of text with room to spare.
constexpr std::size_t kMaxFrameBytes = 64u * 1024u * 1024u;
constexpr std::size_t kFrameHeaderBytes = 5;

std::string frame(FrameKind kind, const Json& body);

struct Frame {
  FrameKind kind;
  Json body;
};

// Takes bytes as they come and hands out whole frames.
class FrameReader {
 public:
  void feed(std::string_view bytes) { _buffer.append(bytes); }
  // The next whole frame, or no value until more bytes come. Sets broken() (and gives no value)
  // for an unknown kind, an oversized length or text that is not a JSON object.
  std::optional<Frame> next();
  bool broken() const { return _broken; }

 private:
  std::string _buffer;
  bool _broken = false;
};

// Length of a frame's JSON text from its header; no value for an unknown kind or an
// oversized length.
std::optional<std::size_t> frame_length(std::string_view header);

// A whole-number field of a progress frame ("done", "total"); 0 when it is not one.
int progress_field(const Json& progress, const char* key);

// The conversion's result as the worker sends it, and back.
Json pages_record(const OcrPages& pages);
OcrPages pages_from_record(const Json& record);

// What the worker is asked to read.
struct PdfRequest {
  std::string pdf;     // path of the PDF
  int max_pages = 0;
  double dpi = 0;
  std::string images;  // the folder its page images go into
  bool draw_only = false;  // draw the pages but leave them unread (for trying many files fast)
};
Json request_record(const PdfRequest& request);
// Throws Failure("ValueError") for a record without a path.
PdfRequest request_from_record(const Json& record);

}  // namespace kasanemi
