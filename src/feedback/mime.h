#pragma once
// The mail message as bytes: header fields folded at 78 columns with CR LF, text that is not
// ASCII as RFC 2047 encoded words, attachment names per RFC 2231, multipart/mixed with
// Base64 parts.
#include <string>
#include <string_view>
#include <vector>

namespace kasanemi::feedback {

struct Attachment {
  std::string name;
  std::string mime;
  std::string bytes;
};

struct MailHeaders {
  std::string subject;
  std::string from;  // left out when empty
  std::string to;
  std::string cc;    // left out when empty
  bool unsent = false;  // "X-Unsent: 1": a draft the mail program opens ready to send
};

// One header field, folded; lines joined with CR LF, no line end after the last one.
// `addresses`: the value is an address list, whose display names alone get encoded.
std::string header_field(std::string_view name, std::string_view value, bool addresses = false);

std::string mime_message(const MailHeaders& headers, std::string_view body, const std::vector<Attachment>& files);

// The bare addresses of an address list ("a@x, Name <b@y>; c@z" -> a@x, b@y, c@z).
std::vector<std::string> address_list(std::string_view text);

}  // namespace kasanemi::feedback
