#pragma once
// One SMTP delivery on one connection. libcurl opens it (TCP, TLS from the first byte or
// STARTTLS, certificate checks); the dialogue after the greeting is ours, so that a refused
// login can try the next mechanism the server offers and every connection ends with QUIT.
#include <string>
#include <vector>

namespace kasanemi::feedback {

struct SmtpRequest {
  std::string url;  // smtp://host:port or smtps://host:port
  bool starttls = false;
  std::string user;  // no login when empty
  std::string password;
  std::string from;                     // envelope sender (bare address)
  std::vector<std::string> recipients;  // envelope recipients (bare addresses)
  std::string message;                  // the whole message, lines ending in CR LF
  std::string extra_authority;          // the ca_file setting as a path, or ""
};

struct SmtpDelivery {
  // Recipients the server refused, each with its answer: "a@example.com（550 5.1.1 …）".
  std::vector<std::string> refused;
};

// Sends the message. Throws Failure (kind "DeskError") whose text is the user's message: a
// Japanese sentence with the server's or the library's words after it. Recipients the server
// refuses are named in the result while one remains; with none left, nothing is sent.
SmtpDelivery smtp_send(const SmtpRequest& request);

}  // namespace kasanemi::feedback
