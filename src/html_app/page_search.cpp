/*
 * Picks the page to show by comparing the version numbers inside file names. find_html turns the
 * configured name into a wildcard, newest_html takes the highest VersionKey in each folder, and
 * the better of the two results wins. screen_label and unused_html work from HTML_PATH once it is
 * set, so they describe the page actually chosen.
 */
#include "html_app/page_search.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/paths.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace kasanemi {
namespace {

struct Candidate {
  std::string path;
  std::string name;
  VersionKey key;
  fs::file_time_type modified;
};

// Regular files directly in the folder whose names match; an unreadable folder holds none.
std::vector<Candidate> matching_files(const std::string& folder, const std::string& pattern) {
  std::vector<Candidate> found;
  std::error_code ec;
  fs::directory_iterator it(path_from_utf8(folder), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code file_ec;
    if (!it->is_regular_file(file_ec)) continue;
    std::string name = utf8_from_path(it->path().filename());
    if (!wildcard_match(pattern, name)) continue;
    // A failed read gives the earliest possible file time, so such a file stays a candidate but
    // loses a tie on equal versions.
    auto modified = it->last_write_time(file_ec);
    found.push_back({utf8_from_path(it->path()), name, version_key(name), modified});
  }
  // An error partway through the listing also discards what was found, so a partial list never
  // decides the version.
  if (ec) return {};
  return found;
}

// UTF-32 makes each index one code point, so digit positions can be used directly for replace and
// substr.
std::u32string stem_of(std::string_view path) { return to_utf32(file_stem(path)); }

bool is_digit(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER; }

// [begin, end) of the last run of digits, or no value.
std::optional<std::pair<size_t, size_t>> last_digit_run(std::u32string_view stem) {
  // Scans backwards: "kasa_nemi_v22" gives [11, 13), and "v1_2" gives only the range of the "2".
  size_t end = stem.size();
  while (end > 0 && !is_digit(stem[end - 1])) --end;
  if (end == 0) return std::nullopt;
  size_t begin = end;
  while (begin > 0 && is_digit(stem[begin - 1])) --begin;
  return std::pair{begin, end};
}

}  // namespace

VersionKey VersionKey::of_stem(std::u32string_view stem) {
  VersionKey key;
  std::string run;
  bool in_run = false;
  auto close_run = [&] {
    if (!in_run) return;
    // Drops leading zeros but keeps the last digit: "007" becomes "7" and "000" becomes "0". The
    // comparison by length relies on this.
    run.erase(0, std::min(run.find_first_not_of('0'), run.size() - 1));
    key._parts.push_back(run);
    run.clear();
    in_run = false;
  };
  for (char32_t c : stem) {
    if (is_digit(c)) {
      // Digits of other scripts are stored as ASCII, so a full-width "２" and a plain "2" give
      // equal keys.
      run.push_back(static_cast<char>('0' + u_charDigitValue(static_cast<UChar32>(c))));
      in_run = true;
    } else {
      close_run();
    }
  }
  // Closes a run that reaches the end of the stem, as in "v22", where no other character follows
  // to end it.
  close_run();
  return key;
}

std::strong_ordering VersionKey::operator<=>(const VersionKey& other) const {
  // The no-digit key (-1) sits below everything, including (0).
  if (_parts.empty() || other._parts.empty()) return !_parts.empty() <=> !other._parts.empty();
  const size_t n = std::min(_parts.size(), other._parts.size());
  for (size_t i = 0; i < n; ++i) {
    const auto& a = _parts[i];
    const auto& b = other._parts[i];
    // Without leading zeros the longer number is the larger, so "10" beats "9" although it sorts
    // lower as text. Numbers of any length compare without overflow.
    if (a.size() != b.size()) return a.size() <=> b.size();
    if (auto c = a.compare(b); c != 0) return c <=> 0;
  }
  // When all shared parts are equal, the key with more parts is higher: (22, 1) comes after (22).
  return _parts.size() <=> other._parts.size();
}

VersionKey version_key(std::string_view path) { return VersionKey::of_stem(stem_of(path)); }

std::optional<std::string> name_pattern(std::string_view name) {
  const std::u32string file = to_utf32(file_name(name));
  const auto run = last_digit_run(stem_of(name));
  if (!run) return std::nullopt;
  std::u32string pattern = file;
  // The range was measured in the stem but fits the full file name, because the stem is its
  // beginning. Only the last run is replaced, so "a_v1_2.html" becomes "a_v1_*.html" and earlier
  // numbers must match exactly.
  pattern.replace(run->first, run->second - run->first, U"*");
  return to_utf8(pattern);
}

bool wildcard_match(std::string_view pattern_utf8, std::string_view name_utf8) {
  const std::u32string p = to_utf32(fold_case(pattern_utf8));
  const std::u32string s = to_utf32(fold_case(name_utf8));
  // Greedy matching with one backtrack point: linear for patterns of "*" and "?".
  size_t pi = 0, si = 0, star = std::u32string::npos, mark = 0;
  while (si < s.size()) {
    if (pi < p.size() && (p[pi] == U'?' || p[pi] == s[si])) {
      ++pi;
      ++si;
    } else if (pi < p.size() && p[pi] == U'*') {
      // A star first matches nothing. On a later mismatch it takes one more character and matching
      // resumes after it: for "a*b" against "acb", the star grows from "" to "c".
      star = pi++;
      mark = si;
    } else if (star != std::u32string::npos) {
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  // Leftover stars match the empty rest; any other leftover pattern character means no match.
  return pi == p.size();
}

std::optional<std::string> newest_html(const std::string& folder, const std::string& pattern) {
  if (folder.empty() || !is_directory(folder)) return std::nullopt;
  auto files = matching_files(folder, pattern);
  if (files.empty()) return std::nullopt;
  auto best = files.begin();
  for (auto it = std::next(files.begin()); it != files.end(); ++it) {
    const auto order = it->key <=> best->key;
    // The modification time only decides between equal versions, such as "v7" and "v07".
    if (order > 0 || (order == 0 && it->modified > best->modified)) best = it;
  }
  return best->path;
}

std::string find_html(LauncherValues& v) {
  const auto pattern = name_pattern(v.HTML_NAME);
  auto existing_in = [&](const std::string& folder) -> std::optional<std::string> {
    std::string path = path_join(folder, v.HTML_NAME);
    if (is_regular_file(path)) return path;
    return std::nullopt;
  };

  // A fixed name is tried exactly first, with HERE before BUNDLE. If neither folder has it, the
  // version search below still runs.
  if (v.HTML_NAME_FIXED) {
    for (const auto& folder : {v.HERE, v.BUNDLE})
      if (auto path = existing_in(folder)) return *path;
  }
  if (pattern) {
    auto bundled = newest_html(v.BUNDLE, *pattern);
    auto beside = newest_html(v.HERE, *pattern);
    std::optional<std::string> chosen;
    // On equal versions the page beside the executable wins over the bundled one.
    if (bundled && beside)
      chosen = version_key(*beside) >= version_key(*bundled) ? beside : bundled;
    else
      chosen = beside ? beside : bundled;
    if (chosen) {
      // Later uses of HTML_NAME, such as the missing-page message, then see the name actually
      // found.
      v.HTML_NAME = file_name(*chosen);
      return *chosen;
    }
  }
  for (const auto& folder : {v.HERE, v.BUNDLE})
    if (auto path = existing_in(folder)) return *path;
  // Nothing was found, so this path may not exist and the caller has to check it.
  return path_join(v.BUNDLE, v.HTML_NAME);
}

std::string screen_label(const LauncherValues& v) {
  if (v.HTML_PATH.empty()) return {};
  const std::u32string stem = stem_of(v.HTML_PATH);
  const auto run = last_digit_run(stem);
  if (!run) return {};
  // Shows the digits as written in the name, so "page_v05.html" gives "画面 v05" with its zero kept.
  return "画面 v" + to_utf8(stem.substr(run->first, run->second - run->first));
}

std::vector<std::string> unused_html(const LauncherValues& v) {
  const std::string in_use = file_name(v.HTML_PATH.empty() ? v.HTML_NAME : v.HTML_PATH);
  const auto pattern = name_pattern(in_use);
  if (!pattern) return {};
  auto files = matching_files(v.HERE, *pattern);
  std::erase_if(files, [&](const Candidate& c) { return c.name == file_name(v.HTML_PATH); });
  // Highest version first; files with equal keys keep the order in which the folder listed them.
  std::stable_sort(files.begin(), files.end(), [](const Candidate& a, const Candidate& b) { return a.key > b.key; });
  std::vector<std::string> names;
  for (auto& c : files) names.push_back(c.name);
  return names;
}

}  // namespace kasanemi
