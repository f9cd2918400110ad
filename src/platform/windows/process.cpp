#include <windows.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/wide.h"

namespace kasanemi::platform {

namespace {

constexpr std::int64_t kEpochDifferenceUs = 11'644'473'600'000'000;  // 1601 to 1970

// FILETIME counts 100-nanosecond ticks from 1601, ten to a microsecond. 116444736000000010 ticks
// give 11644473600000001 microseconds, and less the epoch difference that is 1, just after the
// start of 1970.
Moment moment_of(const FILETIME& time) {
  const auto ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return Moment{static_cast<std::int64_t>(ticks / 10) - kEpochDifferenceUs};
}

std::optional<Moment> creation_of(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
  return moment_of(created);
}

std::string image_path_of(HANDLE process) {
  std::vector<wchar_t> buffer(32768);
  DWORD size = static_cast<DWORD>(buffer.size());
  if (!QueryFullProcessImageNameW(process, 0, buffer.data(), &size)) return {};
  return utf8_from_wide(std::wstring_view(buffer.data(), size));
}

std::optional<DWORD> parent_id() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  std::optional<DWORD> parent;
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) {
      parent = entry.th32ParentProcessID;
      break;
    }
  }
  CloseHandle(snapshot);
  return parent;
}

}  // namespace

int process_id() { return static_cast<int>(GetCurrentProcessId()); }

// An id no process holds cannot be opened (ERROR_INVALID_PARAMETER); a process that ended but
// whose handle someone still holds can, and reports an exit code.
bool process_gone(int pid) {
  if (pid <= 0) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // Other errors, such as access denied, do not prove that the id is free, so they count as not
  // gone.
  if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  CloseHandle(process);
  return ended;
}

namespace {

// The everyday form of a module's path: a long-path prefix (\\?\C:\…, \\?\UNC\server\…) goes, and
// so does the bare NT form "UNC\server\share\…" that Wine 8 gives for a program started from a
// share; every other path is left as it is.
std::wstring usual_form(std::wstring path) {
  const std::wstring_view text = path;
  if (text.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
  if (text.starts_with(L"UNC\\")) return L"\\\\" + path.substr(4);
  if (text.starts_with(L"\\\\?\\") && text.size() > 6 && text[5] == L':') return path.substr(4);
  return path;
}

}  // namespace

std::string executable_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return utf8_from_wide(usual_form(std::wstring(buffer.data(), length)));
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

ProcessTime own_process_start() {
  ProcessTime result;
  result.created = creation_of(GetCurrentProcess());
  // The error code must be read before another system call can replace it.
  if (!result.created) result.failure = "GetProcessTimes: " + system_message(GetLastError());
  return result;
}

std::optional<ParentProcess> parent_process() {
  const auto id = parent_id();
  if (!id || *id == 0) return std::nullopt;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *id);
  if (!process) return std::nullopt;
  ParentProcess parent;
  parent.image_path = image_path_of(process);
  parent.created = creation_of(process);
  CloseHandle(process);
  // A parent that ended and whose number was reused started after this process did.
  const auto own = creation_of(GetCurrentProcess());
  // If either time could not be read, the check is skipped and the parent is kept; equal times
  // pass as well.
  if (parent.created && own && *parent.created > *own) return std::nullopt;
  const auto slash = parent.image_path.find_last_of("\\/");
  parent.file_name = slash == std::string::npos ? parent.image_path : parent.image_path.substr(slash + 1);
  return parent;
}

std::string env(const char* name) {
  const std::wstring wide_name = wide_from_utf8(name);
  std::vector<wchar_t> buffer(256);
  for (;;) {
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    // An unset variable and an empty one both give an empty string.
    if (length == 0) return {};
    if (length < buffer.size()) return utf8_from_wide(std::wstring_view(buffer.data(), length));
    // When the buffer is too small, the length returned includes the terminator: a value of 300
    // characters returns 301, and the next round returns 300 and fits. The loop covers a value
    // that grows between the calls.
    buffer.resize(length);
  }
}

std::string take_env(const char* name) {
  std::string value = env(name);
  SetEnvironmentVariableW(wide_from_utf8(name).c_str(), nullptr);
  return value;
}

void set_env(const char* name, const std::optional<std::string>& value) {
  // _wputenv keeps the C runtime's copy (getenv) and the process environment in step;
  // "NAME=" removes the variable.
  const std::wstring entry = wide_from_utf8(name) + L"=" + (value ? wide_from_utf8(*value) : std::wstring());
  _wputenv(entry.c_str());
  // The call above has removed the variable if the value is empty, so it is set again as empty
  // here; nullopt leaves it removed.
  if (value && value->empty()) SetEnvironmentVariableW(wide_from_utf8(name).c_str(), L"");
}

namespace {

int g_standard_output = -1;  // -1 not yet decided, 0 none, 1 present

bool standard_output_now() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
  const DWORD type = GetFileType(out);
  // A handle of unknown type counts as no output.
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE || type == FILE_TYPE_DISK;
}

}  // namespace

void prepare_standard_streams() {
  // The first call decides; later changes to the standard handle no longer alter the answer.
  if (g_standard_output >= 0) return;
  g_standard_output = standard_output_now() ? 1 : 0;
}

bool has_standard_output() { return g_standard_output >= 0 ? g_standard_output == 1 : standard_output_now(); }

std::optional<bool> noted_standard_output() {
  if (g_standard_output < 0) return std::nullopt;
  return g_standard_output == 1;
}

void take_noted_standard_output(bool present) { g_standard_output = present ? 1 : 0; }

double monotonic_seconds() {
  // The frequency is fixed while the system runs, so it is asked for once. At 10000000 counts a
  // second, a counter of 25000000 gives 2.5. Only differences between two results carry meaning.
  static const double frequency = [] {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / frequency;
}

}  // namespace kasanemi::platform
