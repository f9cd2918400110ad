/*
 * Turns paths as typed into usable ones and reads whole files. Expansion runs in two steps, home
 * folder first and variables second, and normalising is a separate step that expand_path leaves to
 * its caller. The path functions build new strings and report no errors: what they cannot resolve
 * stays in the text. read_file instead returns false and fills in a message.
 */
#include "faq/local_paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace kasanemi::faq {
namespace {

// ASCII only, so in $NAME a byte of a multibyte character ends the name.
bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// A variable set to empty text counts as found and its reference vanishes; only an unset or empty
// name fails, leaving `value` untouched.
bool lookup(const std::string& name, std::string& value) {
  if (name.empty()) return false;
  const char* found = std::getenv(name.c_str());
  if (!found) return false;
  value = found;
  return true;
}

}  // namespace

std::string expand_home(std::string_view path, std::string_view home) {
  if (path.empty() || path[0] != '~') return std::string(path);
  // "~name/x" is kept as written; only the bare "~" is known here.
  if (path.size() > 1 && path[1] != '/' && path[1] != '\\') return std::string(path);
  return std::string(home) + std::string(path.substr(1));
}

std::string expand_vars(std::string_view path) {
  std::string out;
  size_t i = 0;
  // A reference whose name is not set is kept whole, so its closing "%" opens nothing.
  auto enclosed = [&](size_t open_len, char close) {
    // Without a closer `i` stays put and the caller goes on to treat the opening character as
    // ordinary text.
    const size_t end = path.find(close, i + open_len);
    if (end == std::string_view::npos) return false;
    std::string value;
    if (lookup(std::string(path.substr(i + open_len, end - i - open_len)), value)) {
      // The value goes to the output and is not scanned again, so a "$" or "%" inside it stays
      // literal.
      out += value;
    } else {
      out += path.substr(i, end - i + 1);
    }
    i = end + 1;
    return true;
  };
  while (i < path.size()) {
    const char c = path[i];
    if (c == '%' && enclosed(1, '%')) continue;
    if (c == '$' && i + 1 < path.size() && path[i + 1] == '{' && enclosed(2, '}')) continue;
    if (c == '$' && i + 1 < path.size() && is_name_char(path[i + 1])) {
      size_t end = i + 1;
      while (end < path.size() && is_name_char(path[end])) ++end;
      std::string value;
      out += lookup(std::string(path.substr(i + 1, end - i - 1)), value) ? value : std::string(path.substr(i, end - i));
      i = end;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

std::string normalise_path(std::string_view path) {
  if (path.empty()) return {};
  std::string text(path);
  for (char& c : text)
    if (c == '\\') c = '/';
  size_t lead = 0;
  while (lead < text.size() && text[lead] == '/') ++lead;
  // Two leading slashes name a network share; one, or three and more, the root.
  const std::string root = lead == 0 ? "" : lead == 2 ? "//" : "/";
  std::vector<std::string> parts;
  size_t i = lead;
  // The bound includes the end of the text: after "a/" one more pass sees an empty part and skips
  // it, so a trailing slash is dropped.
  while (i <= text.size()) {
    size_t end = text.find('/', i);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(i, end - i);
    if (part.empty() || part == ".") {
    } else if (part == "..") {
      // "a/../../b" pops "a", keeps the second ".." and gives "../b". Under a root there is
      // nothing above, so "/a/../../b" gives "/b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (root.empty()) {
        parts.push_back(part);
      }
    } else {
      parts.push_back(part);
    }
    i = end + 1;
  }
  std::string out = root;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  // Parts that cancel out, as in "a/..", leave the current folder.
  return out.empty() ? "." : out;
}

// A "~" that comes out of a variable's value is not expanded, since the home step has already run.
std::string expand_path(std::string_view path) { return expand_vars(expand_home(path, platform::home_dir())); }

}  // namespace kasanemi::faq

namespace kasanemi::faq {
namespace {

std::string reason(int code, const std::string& path) { return std::string(std::strerror(code)) + ": " + path; }

}  // namespace

// If the open fails `bytes` is left as it was; if a read fails it holds the part read so far.
bool read_file(const std::string& path, std::string& bytes, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    error = reason(errno, path);
    return false;
  }
  bytes.clear();
  char buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  // The code is taken before fclose, which may change errno.
  const int code = std::ferror(file) ? errno : 0;
  std::fclose(file);
  if (code) {
    error = reason(code, path);
    return false;
  }
  return true;
}

}  // namespace kasanemi::faq
