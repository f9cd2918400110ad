#include "feedback/mime.h"

#include <random>

#include "core/base64.h"
#include "core/paths.h"
#include "core/text.h"

namespace kasanemi::feedback {
namespace {

constexpr std::size_t kLine = 78;
constexpr std::size_t kWordMax = 75;  // the longest encoded word RFC 2047 allows
constexpr std::string_view kWordStart = "=?utf-8?b?";
constexpr std::string_view kWordEnd = "?=";

bool is_ascii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// Header text never carries a line break of its own.
std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

// Splits at an ASCII blank, dropping empty pieces.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Lays tokens out on folded lines of at most 78 columns where the tokens allow it.
class Folder {
 public:
  explicit Folder(std::string_view name) : _line(std::string(name) + ":") {}

  std::size_t room() const { return kLine - _line.size() - 1; }

  void add(const std::string& token) {
    if (!_first && _line.size() + 1 + token.size() > kLine) break_line();
    _line += ' ';
    _line += token;
    _first = false;
  }

  void break_line() {
    _done += _line + "\r\n";
    _line.clear();
  }

  // Encoded words for the text, each filled up to the room left on its line.
  void add_encoded(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t space = std::min(room(), kWordMax);
      if (space < kWordStart.size() + kWordEnd.size() + 8) {
        break_line();
        space = std::min(room(), kWordMax);
      }
      std::size_t take = (space - kWordStart.size() - kWordEnd.size()) / 4 * 3;
      take = std::min(take, text.size() - at);
      // Never split a character between two words.
      while (at + take < text.size() && (static_cast<unsigned char>(text[at + take]) & 0xC0) == 0x80) --take;
      const std::string word =
          std::string(kWordStart) + base64_encode(text.substr(at, take)) + std::string(kWordEnd);
      _line += ' ';
      _line += word;
      _first = false;
      at += take;
    }
  }

  std::string text() const { return _done + _line; }

 private:
  std::string _line;
  std::string _done;
  bool _first = true;
};

// Elements of an address list at top level (outside quotes, angle brackets and comments).
std::vector<std::string> elements_of(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false;
  int angle = 0;
  int comment = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      current += c;
      if (c == '\\' && i + 1 < text.size()) current += text[++i];
      else if (c == '"') quoted = false;
      continue;
    }
    if (c == '"') quoted = true;
    if (c == '<') ++angle;
    if (c == '>' && angle > 0) --angle;
    if (c == '(') ++comment;
    if (c == ')' && comment > 0) --comment;
    if ((c == ',' || c == ';') && angle == 0 && comment == 0) {
      out.push_back(trim(current));
      current.clear();
      continue;
    }
    current += c;
  }
  out.push_back(trim(current));
  return out;
}

std::string without_comments(std::string_view text) {
  std::string out;
  int depth = 0;
  bool quoted = false;
  for (char c : text) {
    if (!quoted && c == '(') ++depth;
    if (depth == 0) out += c;
    if (!quoted && c == ')' && depth > 0) --depth;
    if (depth == 0 && c == '"') quoted = !quoted;
  }
  return trim(out);
}

std::string unquoted(std::string text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    std::string out;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
      if (text[i] == '\\' && i + 2 < text.size()) ++i;
      out += text[i];
    }
    return out;
  }
  return text;
}

bool is_token_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$&^_.+-").find(c) != std::string_view::npos;
}

// "type/subtype" from what the page or the file said; anything unusable reads as bytes.
std::string content_type(std::string_view mime) {
  const auto slash = mime.find('/');
  std::string main(mime.substr(0, slash));
  std::string sub(slash == std::string_view::npos ? "" : mime.substr(slash + 1));
  if (main.empty()) main = "application";
  if (sub.empty()) sub = "octet-stream";
  for (const std::string* part : {&main, &sub})
    for (char c : *part)
      if (!is_token_char(c)) return "application/octet-stream";
  return main + "/" + sub;
}

bool plain_parameter(std::string_view value) {
  for (unsigned char c : value)
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') return false;
  return true;
}

// RFC 2231 attribute characters: everything else in a file name is percent-encoded.
bool is_attribute_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Content-Disposition with the file name: quoted when plain, else RFC 2231 with
// continuations when one line cannot hold it.
std::string disposition(std::string_view name) {
  const bool plain = plain_parameter(name);
  const std::string value = plain ? std::string(name) : percent_encode(name, is_attribute_char);
  const std::string whole = plain ? "filename=\"" + value + "\"" : "filename*=utf-8''" + value;
  std::string head = "Content-Disposition: attachment;";
  if (head.size() + 1 + whole.size() <= kLine) return head + " " + whole;
  if (1 + whole.size() <= kLine) return head + "\r\n " + whole;
  // Sections of at most 50 characters, never splitting a %XX triplet.
  std::string out = head;
  std::size_t at = 0;
  for (int n = 0; at < value.size(); ++n) {
    std::size_t take = std::min<std::size_t>(50, value.size() - at);
    if (!plain) {
      while (take > 0 && at + take < value.size() &&
             (value[at + take - 1] == '%' || (take >= 2 && value[at + take - 2] == '%')))
        --take;
    }
    const std::string piece = value.substr(at, take);
    at += take;
    const std::string index = std::to_string(n);
    out += "\r\n ";
    if (plain)
      out += "filename*" + index + "=\"" + piece + "\"";
    else
      out += "filename*" + index + "*=" + (n == 0 ? "utf-8''" : "") + piece;
    if (at < value.size()) out += ';';
  }
  return out;
}

std::string base64_lines(std::string_view bytes) {
  const std::string encoded = base64_encode(bytes);
  std::string out;
  out.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
  for (std::size_t at = 0; at < encoded.size(); at += 76) {
    out.append(encoded, at, 76);
    out += "\r\n";
  }
  return out;
}

std::string boundary() {
  std::random_device device;
  std::mt19937_64 random(device());
  std::string digits = std::to_string(random() % 10000000000000000000ULL);
  digits.insert(0, 19 - std::min<std::size_t>(19, digits.size()), '0');
  return "===============" + digits + "==";
}

}  // namespace

std::string header_field(std::string_view name, std::string_view value, bool addresses) {
  const std::string text = one_line(value);
  Folder folder(name);
  if (is_ascii(text) && text.find("=?") == std::string::npos) {
    for (const auto& word : words_of(text)) folder.add(word);
    return folder.text();
  }
  if (!addresses) {
    folder.add_encoded(trim(text));
    return folder.text();
  }
  const auto elements = elements_of(text);
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const std::string& element = elements[i];
    if (element.empty()) continue;
    const bool last = i + 1 == elements.size();
    const auto open = element.rfind('<');
    std::string display = open == std::string::npos ? "" : trim(element.substr(0, open));
    std::string address = open == std::string::npos ? element : element.substr(open);
    if (!display.empty()) {
      display = unquoted(display);
      if (is_ascii(display) && display.find("=?") == std::string::npos) {
        for (const auto& word : words_of(display)) folder.add(word);
      } else {
        folder.add_encoded(display);
      }
    }
    const auto words = words_of(address);
    for (std::size_t w = 0; w < words.size(); ++w) folder.add(words[w] + (!last && w + 1 == words.size() ? "," : ""));
  }
  return folder.text();
}

std::vector<std::string> address_list(std::string_view text) {
  std::vector<std::string> out;
  for (const auto& element : elements_of(one_line(text))) {
    std::string bare = without_comments(element);
    const auto open = bare.rfind('<');
    const auto close = bare.rfind('>');
    if (open != std::string::npos && close != std::string::npos && close > open)
      bare = trim(bare.substr(open + 1, close - open - 1));
    else
      bare = unquoted(bare);
    if (!bare.empty()) out.push_back(bare);
  }
  return out;
}

std::string mime_message(const MailHeaders& headers, std::string_view body, const std::vector<Attachment>& files) {
  std::string out;
  auto field = [&](std::string_view name, std::string_view value, bool addresses = false) {
    out += header_field(name, value, addresses) + "\r\n";
  };
  field("Subject", headers.subject);
  if (!headers.from.empty()) field("From", headers.from, true);
  field("To", headers.to, true);
  if (!headers.cc.empty()) field("Cc", headers.cc, true);
  if (headers.unsent) field("X-Unsent", "1");
  out += "MIME-Version: 1.0\r\n";
  const std::string text_type = "Content-Type: text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: base64\r\n";
  if (files.empty()) {
    out += text_type + "\r\n" + base64_lines(body);
    return out;
  }
  const std::string mark = boundary();
  out += "Content-Type: multipart/mixed; boundary=\"" + mark + "\"\r\n\r\n";
  out += "--" + mark + "\r\n" + text_type + "\r\n" + base64_lines(body);
  for (const auto& file : files) {
    out += "--" + mark + "\r\n";
    out += "Content-Type: " + content_type(file.mime) + "\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    out += disposition(file.name) + "\r\n\r\n";
    out += base64_lines(file.bytes);
  }
  out += "--" + mark + "--\r\n";
  return out;
}

}  // namespace kasanemi::feedback
