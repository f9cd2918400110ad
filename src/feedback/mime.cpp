#include "feedback/mime.h"

#include <cstdint>
#include <random>

#include "core/base64.h"
#include "core/codec.h"
#include "core/paths.h"
#include "core/text.h"
#include "platform/local_dates.h"

namespace kasanemi::feedback {
namespace {

constexpr std::size_t kLine = 78;
constexpr std::size_t kWordMax = 75;  // the longest encoded word RFC 2047 allows
constexpr std::size_t kQuotedMax = 900;  // a quoted display name still leaves room on its line
constexpr std::string_view kWordStart = "=?utf-8?b?";
constexpr std::string_view kWordEnd = "?=";

bool is_ascii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// Header text is valid UTF-8 on one line: invalid sequences become U+FFFD and control
// characters (line breaks included) blanks.
std::string header_text(std::string_view text) {
  std::string out = decode_utf8_lossy(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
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

// Bytes of the UTF-8 character that starts at `at` (1 for a stray byte).
std::size_t char_length(std::string_view text, std::size_t at) {
  const unsigned char c = static_cast<unsigned char>(text[at]);
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  return std::min(n, text.size() - at);
}

// Lays tokens out on folded lines of at most 78 columns where the tokens allow it. A plain
// token never exceeds what a line can hold beyond that (callers encode longer text), so no
// line passes 998.
class Folder {
 public:
  explicit Folder(std::string_view name) : _line(std::string(name) + ":") {}

  void add(const std::string& token) {
    if (!_first && _line.size() + 1 + token.size() > kLine) break_line();
    _line += ' ';
    _line += token;
    _first = false;
  }

  // Encoded words for the text, each filled up to the room left on its line; `suffix`
  // follows the last word directly.
  void add_encoded(std::string_view text, std::string_view suffix = {}) {
    // Text that one word can hold goes on a new line rather than being split in two.
    const std::size_t whole_word = kWordStart.size() + (text.size() + 2) / 3 * 4 + kWordEnd.size() + suffix.size();
    if (!_first && whole_word <= kWordMax && whole_word > room()) break_line();
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t overhead = kWordStart.size() + kWordEnd.size();
      std::size_t space = std::min(room(), kWordMax);
      if (space < overhead + 8 + suffix.size()) {
        break_line();
        space = std::min(room(), kWordMax);
      }
      std::size_t take = std::min((space - overhead - suffix.size()) / 4 * 3, text.size() - at);
      // Never split a character between two words.
      std::size_t whole = 0;
      while (whole < take) {
        const std::size_t n = char_length(text, at + whole);
        if (whole + n > take) break;
        whole += n;
      }
      if (whole == 0) whole = char_length(text, at);
      std::string word = std::string(kWordStart) + base64_encode(text.substr(at, whole)) + std::string(kWordEnd);
      at += whole;
      if (at >= text.size()) word += suffix;
      _line += ' ';
      _line += word;
      _first = false;
    }
  }

  std::string text() const { return _done + _line; }

 private:
  std::size_t room() const { return _line.size() + 1 >= kLine ? 0 : kLine - _line.size() - 1; }

  void break_line() {
    _done += _line + "\r\n";
    _line.clear();
  }

  std::string _line;
  std::string _done;
  bool _first = true;
};

// Unstructured text (a subject): plain words when they are printable ASCII that fits the
// lines, otherwise encoded words throughout.
void fold_unstructured(Folder& folder, std::string_view name, const std::string& text) {
  const auto words = words_of(text);
  bool plain = is_ascii(text) && text.find("=?") == std::string::npos;
  for (std::size_t i = 0; plain && i < words.size(); ++i) {
    const std::size_t limit = i == 0 ? kLine - name.size() - 2 : kLine - 1;
    if (words[i].size() > limit) plain = false;
  }
  if (plain) {
    for (const auto& word : words) folder.add(word);
  } else {
    folder.add_encoded(trim(text));
  }
}

bool is_atom_word(std::string_view word) {
  for (unsigned char c : word) {
    const bool atext = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
    if (!atext) return false;
  }
  return !word.empty();
}

// A display name: atoms as they are, other ASCII as one quoted string, anything else (or
// too long for a line) as encoded words. `suffix` follows the name directly.
void fold_phrase(Folder& folder, std::string_view raw, std::string_view suffix = {}) {
  const std::string name = trim(header_text(raw));
  if (name.empty()) return;
  const auto words = words_of(name);
  if (is_ascii(name) && name.find("=?") == std::string::npos) {
    bool atoms = true;
    for (const auto& word : words) atoms = atoms && is_atom_word(word) && word.size() + suffix.size() < kLine - 1;
    if (atoms) {
      for (std::size_t i = 0; i < words.size(); ++i)
        folder.add(words[i] + (i + 1 == words.size() ? std::string(suffix) : ""));
      return;
    }
    std::string quoted = "\"";
    for (char c : name) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += "\"";
    quoted += suffix;
    // No break is possible inside a quoted string without blanks, so a long one keeps its
    // line (readers take it back exactly, which split encoded words do not promise).
    if (quoted.size() < kQuotedMax) {
      folder.add(quoted);
      return;
    }
  }
  // An encoded word must stand apart from the specials after it (RFC 2047, section 5): the
  // ":" of a group follows a blank.
  folder.add_encoded(name);
  if (!suffix.empty()) folder.add(std::string(suffix));
}

void fold_mailbox(Folder& folder, const std::string& name, const std::string& address, std::string_view suffix) {
  if (name.empty()) {
    folder.add(address + std::string(suffix));
    return;
  }
  fold_phrase(folder, name);
  folder.add("<" + address + ">" + std::string(suffix));
}

void fold_addresses(Folder& folder, const AddressList& list) {
  for (std::size_t i = 0; i < list.entries.size(); ++i) {
    const AddressEntry& entry = list.entries[i];
    const std::string separator = i + 1 == list.entries.size() ? "" : ",";
    if (!entry.group) {
      fold_mailbox(folder, entry.name, entry.address, separator);
      continue;
    }
    if (entry.members.empty()) {
      fold_phrase(folder, entry.name, ":;" + separator);
      continue;
    }
    fold_phrase(folder, entry.name, ":");
    for (std::size_t m = 0; m < entry.members.size(); ++m) {
      const bool last = m + 1 == entry.members.size();
      fold_mailbox(folder, entry.members[m].name, entry.members[m].address, last ? ";" + separator : ",");
    }
  }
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
  const std::string text = header_text(value);
  Folder folder(name);
  if (addresses) {
    const AddressList list = parse_address_list(text);
    if (list.ok) {
      fold_addresses(folder, list);
      return folder.text();
    }
  }
  fold_unstructured(folder, name, text);
  return folder.text();
}

std::string address_field(std::string_view name, const AddressList& list) {
  Folder folder(name);
  fold_addresses(folder, list);
  return folder.text();
}

std::string mailbox_text(const Mailbox& mailbox) {
  if (mailbox.name.empty()) return mailbox.address;
  std::string out = "\"";
  for (char c : mailbox.name) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\" <" + mailbox.address + ">";
}

std::vector<std::string> address_list(std::string_view text) {
  return addresses_of(parse_address_list(header_text(text)));
}

std::string mail_date(const Moment& moment) {
  static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int day = std::stoi(format_local(moment, "%w"));
  const int month = std::stoi(format_local(moment, "%m"));
  return std::string(days[day % 7]) + ", " + format_local(moment, "%d ") + months[(month + 11) % 12] +
         format_local(moment, " %Y %H:%M:%S %z");
}

std::string new_message_id(std::string_view sender_address, const Moment& moment) {
  const auto at = sender_address.rfind('@');
  std::string domain(at == std::string_view::npos ? "" : sender_address.substr(at + 1));
  if (domain.empty()) domain = "localhost";
  std::random_device device;
  std::mt19937_64 random((static_cast<std::uint64_t>(device()) << 32) ^ device());
  static constexpr char digits[] = "0123456789abcdef";
  std::string unique;
  for (std::uint64_t value = random(), i = 0; i < 16; ++i, value >>= 4) unique += digits[value & 15];
  return "<" + unique + "." + std::to_string(moment.us) + "@" + domain + ">";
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
  if (!headers.date.empty()) field("Date", headers.date);
  if (!headers.message_id.empty()) field("Message-ID", headers.message_id);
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
