/*
 * Reads an address list in two passes. tokens_of cuts the text into tokens and closes them with an
 * end token; Parser then walks them by one position, _at, reading a phrase first and rewinding
 * when neither "<" nor ":" follows it. Both passes report trouble by throwing LexError, which
 * parse_address_list turns into a list with ok false and a message, so one bad entry discards the
 * whole list. addresses_of and first_mailbox work on the parsed result, where a group keeps its
 * addresses in members.
 */
#include "feedback/addresses.h"

#include <cstddef>
#include <optional>

namespace kasanemi::feedback {
namespace {

enum class TokenKind { atom, quoted, literal, special, end };

struct Token {
  TokenKind kind = TokenKind::end;
  std::string text;  // atom text, quoted content unescaped, literal with brackets, or the special
  bool space_before = false;
  std::string comment_before;  // the first comment since the previous token, its text unescaped
};

// Works byte by byte: a UTF-8 character passes because its bytes are 0x80 or above. addr_spec
// later refuses non-ASCII text in the address itself.
bool is_atext(unsigned char c) {
  if (c >= 0x80) return true;  // UTF-8 in names, as mail programs accept it
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

struct LexError {
  std::string message;
};

// Tokens of the text, comments and blanks dropped (a blank is remembered on the next token).
std::vector<Token> tokens_of(std::string_view text) {
  std::vector<Token> out;
  bool space = false;
  std::string pending_comment;
  // Each token takes the comment that came before it.
  const auto push = [&](Token token) {
    token.comment_before = std::move(pending_comment);
    // A moved-from string has no promised content, so it is emptied before the next comment.
    pending_comment.clear();
    out.push_back(std::move(token));
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (is_blank(c)) {
      space = true;
      ++i;
    } else if (c == '(') {
      // The outermost parentheses are left out and inner ones kept, so "(a (b) c)" gives "a (b)
      // c". An escaped parenthesis is plain text and leaves depth alone.
      int depth = 0;
      std::string comment;
      for (; i < text.size(); ++i) {
        if (text[i] == '\\') {
          if (++i < text.size()) comment += text[i];
          continue;
        }
        if (text[i] == '(' && depth++ == 0) continue;
        if (text[i] == ')' && --depth == 0) break;
        comment += text[i];
      }
      if (i >= text.size()) throw LexError{"括弧 ( が閉じていません"};
      ++i;
      // A comment parts two words just as a blank does.
      space = true;
      if (pending_comment.empty()) pending_comment = comment;
    } else if (c == '"') {
      Token token{TokenKind::quoted, "", space, {}};
      ++i;
      bool closed = false;
      while (i < text.size()) {
        const char q = text[i++];
        if (q == '"') {
          closed = true;
          break;
        }
        if (q == '\\' && i < text.size()) {
          token.text += text[i++];
        } else {
          token.text += q;
        }
      }
      if (!closed) throw LexError{"引用符 \" が閉じていません"};
      push(std::move(token));
      space = false;
    } else if (c == '[') {
      // The literal runs to the first "]" with no escapes and keeps its brackets, so addr_spec can
      // use it as the domain unchanged.
      const auto close = text.find(']', i);
      if (close == std::string_view::npos) throw LexError{"角括弧 [ が閉じていません"};
      push({TokenKind::literal, std::string(text.substr(i, close - i + 1)), space, {}});
      i = close + 1;
      space = false;
    } else if (is_atext(c)) {
      Token token{TokenKind::atom, "", space, {}};
      while (i < text.size() && is_atext(static_cast<unsigned char>(text[i]))) token.text += text[i++];
      push(std::move(token));
      space = false;
    } else if (std::string_view("<>:;@,.\\)]").find(static_cast<char>(c)) != std::string_view::npos) {
      // A stray ")", "]" or backslash becomes a token too; the parser refuses it and can name it
      // in the message.
      push({TokenKind::special, std::string(1, static_cast<char>(c)), space, {}});
      ++i;
      space = false;
    } else {
      // What is left here is control characters other than tab, CR and LF.
      throw LexError{"アドレスに使えない文字があります"};
    }
  }
  // The parser does not step past this token, which keeps _at in range for peek(). It also carries
  // a comment that ends the text.
  push({TokenKind::end, "", space, {}});
  return out;
}

// Control characters are refused as well, so a tab inside quotes or a domain literal fails the
// address.
bool ascii_only(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80 || c < 0x20 || c == 0x7F) return false;
  return true;
}

// Takes a local part without its quotes and tells whether it has to be quoted again.
bool needs_quotes(std::string_view local) {
  if (local.empty() || local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos)
    return true;
  for (unsigned char c : local)
    if (c != '.' && !is_atext(c)) return true;
  return false;
}

class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : _tokens(std::move(tokens)) {}

  // Empty text, or separators alone, gives ok with no entries, so ok does not promise an address.
  AddressList list() {
    AddressList out;
    while (true) {
      if (is_special(",") || is_special(";")) {
        ++_at;  // empty entries are passed over, as mail programs do
        continue;
      }
      if (peek().kind == TokenKind::end) break;
      out.entries.push_back(entry());
      if (peek().kind == TokenKind::end) break;
      if (!is_special(",") && !is_special(";")) fail("アドレスの区切りが読み取れません: " + near());
    }
    out.ok = true;
    return out;
  }

 private:
  const Token& peek() const { return _tokens[_at]; }
  bool is_special(std::string_view s) const { return peek().kind == TokenKind::special && peek().text == s; }
  [[noreturn]] void fail(const std::string& message) const { throw LexError{message}; }

  std::string near() const {
    const Token& t = peek();
    return t.kind == TokenKind::end ? "（終わり）" : t.kind == TokenKind::quoted ? "\"" + t.text + "\"" : t.text;
  }

  // Words of a phrase (display name), joined as written: a blank where the text had one.
  std::vector<Token> phrase() {
    std::vector<Token> words;
    while (peek().kind == TokenKind::atom || peek().kind == TokenKind::quoted || is_special(".")) {
      words.push_back(peek());
      ++_at;
    }
    return words;
  }

  // A run of blanks becomes one, and a blank before the first word is dropped.
  static std::string phrase_text(const std::vector<Token>& words) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i && words[i].space_before) out += ' ';
      out += words[i].text;
    }
    return out;
  }

  // A display name and a bare address can begin alike, so the next token after the words decides:
  // "<" makes them a display name, ":" a group name; otherwise _at goes back and addr_spec reads
  // the same tokens again.
  AddressEntry entry() {
    const std::size_t start = _at;
    std::vector<Token> words = phrase();
    AddressEntry out;
    if (is_special("<")) {
      out.name = phrase_text(words);
      out.address = angle_address();
      return out;
    }
    if (is_special(":") && !words.empty()) {
      ++_at;
      out.group = true;
      out.name = phrase_text(words);
      while (!is_special(";")) {
        if (peek().kind == TokenKind::end) break;  // an unclosed group ends with the text
        if (is_special(",")) {
          ++_at;
          continue;
        }
        out.members.push_back(mailbox());
        if (!is_special(",") && !is_special(";") && peek().kind != TokenKind::end)
          fail("アドレスの区切りが読み取れません: " + near());
      }
      // This ";" belongs to the group, so list() still wants a separator or the end after it.
      if (is_special(";")) ++_at;
      return out;
    }
    _at = start;
    out.address = addr_spec();
    // Has to follow addr_spec, because the comment sits on the token right after the address.
    out.name = trailing_comment();
    return out;
  }

  // The same choice as in entry() but without groups: a ":" after the words fails in addr_spec, so
  // groups do not nest.
  Mailbox mailbox() {
    const std::size_t start = _at;
    std::vector<Token> words = phrase();
    if (is_special("<")) return {phrase_text(words), angle_address()};
    _at = start;
    std::string address = addr_spec();
    return {trailing_comment(), address};
  }

  // The older form "yamada@example.com (山田 太郎)" gives the display name as a comment
  // after the address.
  std::string trailing_comment() const {
    std::string name;
    bool space = false;
    for (unsigned char c : peek().comment_before) {
      if (is_blank(c)) {
        // The blank is written when a further character comes, which trims both ends and shrinks
        // runs to one.
        space = !name.empty();
        continue;
      }
      if (space) name += ' ';
      name += static_cast<char>(c);
      space = false;
    }
    return name;
  }

  std::string angle_address() {
    ++_at;  // "<"
    // An obsolete route ("@a,@b:") before the address is dropped.
    if (is_special("@")) {
      while (peek().kind != TokenKind::end && !is_special(":")) ++_at;
      if (is_special(":")) ++_at;
    }
    std::string address = addr_spec();
    if (!is_special(">")) fail("山括弧 < が閉じていません: " + near());
    ++_at;
    return address;
  }

  // Reads from _at and leaves it on the token after the address. Words and dots must alternate,
  // while blanks between them are ignored. The result is rebuilt from the tokens, so a local part
  // quoted without need comes back bare.
  std::string addr_spec() {
    std::string local_text;
    bool any_quoted = false;
    bool expect_word = true;
    while (true) {
      const Token& t = peek();
      if (expect_word && (t.kind == TokenKind::atom || t.kind == TokenKind::quoted)) {
        any_quoted = any_quoted || t.kind == TokenKind::quoted;
        local_text += t.text;
        ++_at;
        expect_word = false;
      } else if (!expect_word && is_special(".")) {
        local_text += '.';
        ++_at;
        expect_word = true;
      } else {
        break;
      }
    }
    // An empty quoted local part has no text but was written, so any_quoted lets it through.
    if (local_text.empty() && !any_quoted) fail("アドレスが読み取れません: " + near());
    if (!is_special("@")) fail("アドレスに @ がありません: " + local_text);
    ++_at;
    std::string domain;
    if (peek().kind == TokenKind::literal) {
      domain = peek().text;
      ++_at;
    } else {
      expect_word = true;
      while (true) {
        if (expect_word && peek().kind == TokenKind::atom) {
          domain += peek().text;
          ++_at;
          expect_word = false;
        } else if (!expect_word && is_special(".")) {
          domain += '.';
          ++_at;
          expect_word = true;
        } else {
          break;
        }
      }
      // expect_word still set means the domain ended in a dot. A single label without dots is
      // accepted.
      if (domain.empty() || expect_word) fail("アドレスのドメインが読み取れません: " + local_text + "@" + domain);
    }
    if (!ascii_only(local_text) || !ascii_only(domain))
      fail("アドレスに ASCII 以外の文字があります: " + local_text + "@" + domain);
    std::string local = local_text;
    // tokens_of dropped the quotes and escapes, so they are put back here. An unquoted local part
    // ending in a dot, such as "info.", gets quotes too.
    if (needs_quotes(local)) {
      local = "\"";
      for (char c : local_text) {
        if (c == '"' || c == '\\') local += '\\';
        local += c;
      }
      local += '"';
    }
    std::string address = local + "@" + domain;
    // Measured with the added quotes and escapes: 254 bytes pass, 255 fail. The text is ASCII by
    // now, so the cut at 40 cannot split a character.
    if (address.size() > kMaxAddressLength) fail("アドレスが長すぎます: " + address.substr(0, 40) + "…");
    return address;
  }

  std::vector<Token> _tokens;
  std::size_t _at = 0;
};

}  // namespace

AddressList parse_address_list(std::string_view text) {
  try {
    return Parser(tokens_of(text)).list();
  } catch (const LexError& e) {
    AddressList out;
    out.error = e.message;
    return out;
  }
}

std::vector<std::string> addresses_of(const AddressList& list) {
  std::vector<std::string> out;
  for (const auto& entry : list.entries) {
    if (!entry.group) out.push_back(entry.address);
    for (const auto& member : entry.members) out.push_back(member.address);
  }
  return out;
}

// An empty group is passed over. A list that failed to parse has no entries and gives nullopt as
// well.
std::optional<Mailbox> first_mailbox(const AddressList& list) {
  for (const auto& entry : list.entries) {
    if (!entry.group) return Mailbox{entry.name, entry.address};
    if (!entry.members.empty()) return entry.members.front();
  }
  return std::nullopt;
}

}  // namespace kasanemi::feedback
