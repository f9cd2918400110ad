#pragma once
// The mail message as bytes: header fields folded at 78 columns with CR LF, text that is not
// ASCII as RFC 2047 encoded words, attachment names per RFC 2231, multipart/mixed with
// Base64 parts.
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.h"
#include "feedback/addresses.h"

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
  std::string date;        // left out when empty
  std::string message_id;  // left out when empty
};

// One header field, folded; lines joined with CR LF, no line end after the last one. No line
// passes 998 characters; lines stay within 78 wherever a break is possible.
// `addresses`: the value is an address list, written one address at a time (a text that does
// not read as one is written like any other text).
std::string header_field(std::string_view name, std::string_view value, bool addresses = false);

std::string address_field(std::string_view name, const AddressList& list);

// A mailbox as address-list text that reads back as the same name and address.
std::string mailbox_text(const Mailbox& mailbox);

// "Tue, 01 Apr 2025 09:05:07 +0900": the local time with its offset, English names whatever
// the locale.
std::string mail_date(const Moment& moment);

// "<random.time@domain>" for the sender's domain.
std::string new_message_id(std::string_view sender_address, const Moment& moment);

std::string mime_message(const MailHeaders& headers, std::string_view body, const std::vector<Attachment>& files);

// The bare addresses of an address list ("a@x, Name <b@y>; c@z" -> a@x, b@y, c@z); none
// when it does not read as one.
std::vector<std::string> address_list(std::string_view text);

}  // namespace kasanemi::feedback
