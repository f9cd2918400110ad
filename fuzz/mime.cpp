// The mail writer with outside text in every place: subject, addresses, body and file
// names. No line may pass 998 characters.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "feedback/mime.h"

namespace {
// Splits at CRLF pairs only, so a lone CR or LF counts as part of its line, and the pair itself is
// not counted in the 998.
void check_lines(const std::string& message) {
  std::size_t start = 0;
  while (start <= message.size()) {
    // Without a further CRLF the line runs to the end of the message; start then passes size() and
    // the loop stops.
    const std::size_t end = std::min(message.find("\r\n", start), message.size());
    if (end - start > 998) __builtin_trap();
    start = end + 2;
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  kasanemi::feedback::MailHeaders headers;
  headers.subject = in.ConsumeRandomLengthString(300);
  headers.from = in.ConsumeRandomLengthString(200);
  headers.to = in.ConsumeRandomLengthString(300);
  headers.cc = in.ConsumeRandomLengthString(200);
  headers.unsent = in.ConsumeBool();
  std::vector<kasanemi::feedback::Attachment> files;
  for (int i = in.ConsumeIntegralInRange(0, 2); i > 0; --i)
    files.push_back({in.ConsumeRandomLengthString(200), in.ConsumeRandomLengthString(40), in.ConsumeRandomLengthString(100)});
  // Takes all the input that is left, so it has to come after every other field has been drawn.
  const std::string body = in.ConsumeRemainingBytesAsString();
  check_lines(kasanemi::feedback::header_field("Subject", headers.subject));
  check_lines(kasanemi::feedback::header_field("To", headers.to, true));
  // The result is dropped: the call is there to run the address parser on the raw text.
  kasanemi::feedback::address_list(headers.to);
  check_lines(kasanemi::feedback::mime_message(headers, body, files));
  return 0;
}
