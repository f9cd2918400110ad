// The unpacking parent of a single-file package. The child finds its bundle folder in the
// hand-over variable; its parent being this same executable is what lets the child count
// the unpacking as part of the start.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/bundle_archive.h"
#include "platform/package.h"
#include "platform/platform.h"
#include "platform/windows/command_line.h"
#include "platform/windows/wide.h"

namespace kasanemi::platform {
namespace {

// The packer writes the program's length after the marker in the package's copy; read
// through volatile so the compiler keeps the bytes and never folds the zeros in.
volatile char g_packed_mark[] = "KASANEMI-PACKED1\0\0\0\0\0\0\0";
static_assert(sizeof g_packed_mark == kPackedMarkSize);

std::uint64_t own_packed_length() {
  std::string mark(kPackedMarkSize, '\0');
  for (size_t i = 0; i < kPackedMarkSize; ++i) mark[i] = g_packed_mark[i];
  return packed_length(mark);
}

// Unpacking folders are named after the unpacking process, so a later start can tell the
// folders of a parent that died (ended from the task manager, power cut) from those in use.
constexpr std::wstring_view kFolderPrefix = L"kasanemi-unpack-";

const char* const kCopyAgain = "配布されたファイルを、もう一度コピーし直してください。";
const char* const kMakeSpace = "一時フォルダのあるドライブに空きを作ってから、もう一度起動してください。";
const char* const kCheckTemp = "一時フォルダ（%TEMP%）に書き込めるか確かめてください。";

// How long the end of a session (logoff, shutdown, the console closed) waits for the child
// to write its last records and end before this process lets the system end it.
constexpr DWORD kSessionEndWaitMs = 15'000;

PackageRun failure(std::string error, std::string advice = kCopyAgain) {
  return PackageRun{1, std::move(error), std::move(advice)};
}

class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~Handle() {
    if (handle_) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void reset() {
    if (handle_) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

bool is_out_of_space(DWORD error) {
  constexpr DWORD kDiskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED, absent from mingw-w64's headers
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL || error == kDiskQuotaExceeded;
}

bool is_directory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring without_trailing_separator(std::wstring path) {
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

// The long form of a path: TMP often holds 8.3 names (C:\Users\TANAKA~1\...), which would
// then show in the log and the about report.
std::wstring long_form(const std::wstring& path) {
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetLongPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
  if (n == 0 || n >= buffer.size()) return path;
  buffer.resize(n);
  return buffer;
}

// The user's temporary folder (TMP, then TEMP, as the system reads them); when that names
// no folder, the usual one under the local application data.
std::wstring temp_folder() {
  std::vector<std::wstring> candidates;
  wchar_t buffer[MAX_PATH + 2] = {};
  if (const DWORD n = GetTempPathW(MAX_PATH + 1, buffer); n > 0 && n <= MAX_PATH + 1)
    candidates.push_back(without_trailing_separator(std::wstring(buffer, n)));
  if (const std::string temp = env("TEMP"); !temp.empty()) candidates.push_back(wide_from_utf8(temp));
  if (const std::string local = env("LOCALAPPDATA"); !local.empty())
    candidates.push_back(wide_from_utf8(local) + L"\\Temp");
  for (const auto& candidate : candidates)
    if (is_directory(candidate)) return long_form(candidate);
  return candidates.empty() ? std::wstring(L"C:\\Windows\\Temp") : candidates.front();
}

// Removes a folder with what it holds; a link inside goes as a link, never what it leads to.
bool remove_tree(const std::wstring& folder) {
  WIN32_FIND_DATAW entry{};
  const HANDLE find = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                       nullptr, 0);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      const DWORD attributes = entry.dwFileAttributes;
      if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(path.c_str());
      } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        RemoveDirectoryW(path.c_str());
      } else {
        remove_tree(path);
      }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  if (RemoveDirectoryW(folder.c_str())) return true;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A file the child had open can stay locked a moment after it ended (a virus scanner
// reading the unpacked files, the loader releasing a DLL): try again for a while.
void remove_unpacked(const std::wstring& folder) {
  for (int attempt = 0; attempt < 30; ++attempt) {
    if (remove_tree(folder)) return;
    Sleep(100);
  }
}

// `kasanemi-unpack-<pid>-XXXXXX` with a pid of no living process.
bool is_dead_unpacker_folder(std::wstring_view name) {
  if (!name.starts_with(kFolderPrefix)) return false;
  const std::wstring_view rest = name.substr(kFolderPrefix.size());
  const size_t dash = rest.find(L'-');
  if (dash == 0 || dash == std::wstring_view::npos || dash > 9 || rest.size() - dash - 1 != 6) return false;
  int pid = 0;
  for (size_t i = 0; i < dash; ++i) {
    if (rest[i] < L'0' || rest[i] > L'9') return false;
    pid = pid * 10 + (rest[i] - L'0');
  }
  return process_gone(pid);
}

// Removes folders left by unpackers that died. While an unpacker lives its child lives with
// it (the job below), so a folder whose unpacker is gone is no longer used by anyone.
void sweep_dead_unpackers(const std::wstring& temp) {
  WIN32_FIND_DATAW entry{};
  const std::wstring pattern = temp + L"\\" + std::wstring(kFolderPrefix) + L"*";
  const HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> names;
  do {
    const DWORD attributes = entry.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
      names.emplace_back(entry.cFileName);
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  for (const auto& name : names)
    if (is_dead_unpacker_folder(name)) remove_tree(temp + L"\\" + name);
}

// A fresh folder of this process in `temp`; its path, or the error of the last attempt.
std::wstring make_private_folder(const std::wstring& temp, DWORD& error) {
  static constexpr wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::uniform_int_distribution<size_t> pick(0, std::size(kLetters) - 2);
  const std::wstring stem =
      temp + L"\\" + std::wstring(kFolderPrefix) + std::to_wstring(GetCurrentProcessId()) + L"-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring folder = stem;
    for (int i = 0; i < 6; ++i) folder += kLetters[pick(seed)];
    if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
    error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS) break;
  }
  return {};
}

bool read_at(HANDLE file, std::string& out, std::uint64_t size, std::uint64_t offset) {
  out.resize(size);
  std::uint64_t done = 0;
  while (done < size) {
    OVERLAPPED at{};
    const std::uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    const DWORD chunk = static_cast<DWORD>(std::min<std::uint64_t>(size - done, 1u << 24));
    DWORD n = 0;
    if (!ReadFile(file, out.data() + done, chunk, &n, &at) || n == 0) return false;
    done += n;
  }
  return true;
}

// Writes one unpacked file; the system's error code of the failure, or 0.
DWORD write_whole(const std::wstring& path, const std::string& bytes) {
  Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return GetLastError();
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 24));
    DWORD n = 0;
    if (!WriteFile(file.get(), bytes.data() + done, chunk, &n, nullptr)) return GetLastError();
    if (n == 0) return ERROR_DISK_FULL;
    done += n;
  }
  return 0;
}

// The folders on the way to a file inside the unpacking folder; names use '/' in the payload.
std::wstring unpacked_path(const std::wstring& folder, const std::string& name, DWORD& error) {
  std::wstring path = folder;
  const std::wstring relative = wide_from_utf8(name);
  size_t start = 0;
  for (size_t slash; (slash = relative.find(L'/', start)) != std::wstring::npos; start = slash + 1) {
    path += L"\\" + relative.substr(start, slash - start);
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      error = GetLastError();
      return {};
    }
  }
  return path + L"\\" + relative.substr(start);
}

std::string write_error(const std::wstring& path, DWORD error) {
  return "展開できません: " + utf8_from_wide(path) + ": " + system_message(error);
}

// What the waiting parent needs when the session ends under it (the window's thread).
struct Waiting {
  HANDLE child = nullptr;
  std::wstring folder;
};
Waiting* g_waiting = nullptr;
// Set once the child has ended and its folder is gone; made once and kept for the process's
// life, as the console's handler thread may still wait on it while the main thread returns.
HANDLE g_cleaned = nullptr;

void finish(Waiting& waiting, DWORD wait_ms) {
  WaitForSingleObject(waiting.child, wait_ms);
  remove_unpacked(waiting.folder);
  SetEvent(g_cleaned);
}

// Ctrl+C and Ctrl+Break reach the child on the shared console as well: it decides, and this
// process goes on waiting for it. Closing the console, logoff and shutdown end this process
// once the handler returns, so the child gets its time first.
BOOL WINAPI on_console_event(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  if (g_cleaned) WaitForSingleObject(g_cleaned, kSessionEndWaitMs);
  return FALSE;
}

// A windowed session ends through the top-level windows: once WM_ENDSESSION returns, the
// system may end this process at any moment (and the job with it would end the child).
LRESULT CALLBACK session_window(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_QUERYENDSESSION) return TRUE;
  if (message == WM_ENDSESSION) {
    if (w && g_waiting) finish(*g_waiting, kSessionEndWaitMs);
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

// A hidden top-level window (message-only windows hear no session messages); none when the
// desktop will not give one, and the end of the session is then the console's alone.
HWND make_session_window() {
  WNDCLASSW kind{};
  kind.lpfnWndProc = session_window;
  kind.hInstance = GetModuleHandleW(nullptr);
  kind.lpszClassName = L"KasanemiUnpacker";
  RegisterClassW(&kind);
  return CreateWindowExW(0, kind.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                         kind.hInstance, nullptr);
}

// Waits for the child while answering the window's messages.
void wait_for(HANDLE child, HWND window) {
  if (!window) {
    WaitForSingleObject(child, INFINITE);
    return;
  }
  for (;;) {
    const DWORD woke = MsgWaitForMultipleObjects(1, &child, FALSE, INFINITE, QS_ALLINPUT);
    if (woke != WAIT_OBJECT_0 + 1) return;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
}

// The same arguments again, read from the wide command line; the program is named by its
// full path. argv went through the narrow code page and is not used here.
std::wstring child_command_line(const std::wstring& exe) {
  std::vector<std::wstring> arguments{exe};
  int count = 0;
  if (LPWSTR* given = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) arguments.emplace_back(given[i]);
    LocalFree(given);
  }
  return command_line(arguments);
}

// The child's standard handles are this process's (a console, a redirect into a file or a
// pipe), made inheritable for it.
class InheritedStandardHandles {
 public:
  InheritedStandardHandles() {
    const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int i = 0; i < 3; ++i) {
      const HANDLE own = GetStdHandle(which[i]);
      if (own && own != INVALID_HANDLE_VALUE &&
          !DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &handles_[i], 0, TRUE,
                           DUPLICATE_SAME_ACCESS))
        handles_[i] = nullptr;
    }
  }
  ~InheritedStandardHandles() {
    for (HANDLE handle : handles_)
      if (handle) CloseHandle(handle);
  }
  InheritedStandardHandles(const InheritedStandardHandles&) = delete;
  InheritedStandardHandles& operator=(const InheritedStandardHandles&) = delete;

  void fill(STARTUPINFOW& startup) const {
    startup.dwFlags |= STARTF_USESTDHANDLES;
    startup.hStdInput = handles_[0];
    startup.hStdOutput = handles_[1];
    startup.hStdError = handles_[2];
  }

 private:
  HANDLE handles_[3] = {nullptr, nullptr, nullptr};
};

// A job that ends the child when this process ends, however it ends; what the child starts
// itself (a browser, Explorer, a mail program) stays out of it.
HANDLE make_job() {
  const HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  return job;
}

PackageRun run_child(const std::wstring& exe, const std::wstring& folder, const char* hand_over) {
  set_env(hand_over, utf8_from_wide(folder));
  std::wstring command = child_command_line(exe);
  const InheritedStandardHandles standard;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  standard.fill(startup);
  PROCESS_INFORMATION info{};
  const Handle job(make_job());
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                      &startup, &info))
    return failure("起動できません: " + system_message(GetLastError()), "");
  const Handle child(info.hProcess);
  const Handle thread(info.hThread);
  // Without the job (an outer job that allows no other) the child still runs; it then
  // outlives a parent that is ended from outside, as on older systems.
  if (job) AssignProcessToJobObject(job.get(), child.get());
  // The window the child opens may come to the front, as the parent's would have.
  AllowSetForegroundWindow(info.dwProcessId);
  ResumeThread(thread.get());

  g_cleaned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Waiting waiting{child.get(), folder};
  g_waiting = &waiting;
  SetConsoleCtrlHandler(on_console_event, TRUE);
  const HWND window = make_session_window();
  wait_for(child.get(), window);
  PackageRun run;
  DWORD code = 1;
  run.status = GetExitCodeProcess(child.get(), &code) ? static_cast<int>(code) : 1;
  if (!g_cleaned || WaitForSingleObject(g_cleaned, 0) != WAIT_OBJECT_0) finish(waiting, INFINITE);
  if (window) DestroyWindow(window);
  SetConsoleCtrlHandler(on_console_event, FALSE);
  g_waiting = nullptr;
  return run;
}

PackageRun unpack_and_run(Handle& file, std::uint64_t size, const BundleTrailer& trailer, const char* hand_over,
                          const std::wstring& exe) {
  const std::uint64_t available = size - kBundleTrailerSize;
  if (trailer.payload_size > available) return failure("内蔵ファイルが途中で切れています");
  if (const auto program = own_packed_length(); program != 0 && program + trailer.payload_size != available)
    return failure("内蔵ファイルが途中で切れています");
  std::string payload;
  if (!read_at(file.get(), payload, trailer.payload_size, available - trailer.payload_size))
    return failure("内蔵ファイルを読めません");
  file.reset();
  BundleContents contents = read_bundle_payload(payload, trailer, sha256);
  if (!contents.error.empty()) return failure(contents.error);
  payload.clear();
  payload.shrink_to_fit();

  const std::wstring temp = temp_folder();
  sweep_dead_unpackers(temp);
  DWORD error = 0;
  const std::wstring folder = make_private_folder(temp, error);
  if (folder.empty())
    return failure("展開先を作れません: " + utf8_from_wide(temp) + ": " + system_message(error),
                   is_out_of_space(error) ? kMakeSpace : kCheckTemp);
  PackageRun run;
  try {
    for (const auto& entry : contents.files) {
      error = 0;
      const std::wstring path = unpacked_path(folder, entry.name, error);
      if (error == 0) error = write_whole(path, entry.bytes);
      if (error == 0) continue;
      const std::wstring shown = path.empty() ? folder + L"\\" + wide_from_utf8(entry.name) : path;
      run = is_out_of_space(error) ? failure("一時フォルダの空きが足りません: " + write_error(shown, error), kMakeSpace)
                                   : failure(write_error(shown, error), kCheckTemp);
      break;
    }
    contents.files.clear();
    contents.files.shrink_to_fit();
    if (run.error.empty()) run = run_child(exe, folder, hand_over);
  } catch (const std::exception& e) {
    run = failure(e.what(), "");
  }
  remove_unpacked(folder);
  return run;
}

}  // namespace

std::optional<PackageRun> run_single_file_package(char**, const char* hand_over) {
  if (!env(hand_over).empty()) return std::nullopt;
  const std::wstring exe = wide_from_utf8(executable_path());
  if (exe.empty()) return std::nullopt;
  Handle file(CreateFileW(exe.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  std::optional<PackageRun> result;
  LARGE_INTEGER size{};
  std::string tail;
  if (GetFileSizeEx(file.get(), &size) && static_cast<std::uint64_t>(size.QuadPart) > kBundleTrailerSize &&
      read_at(file.get(), tail, kBundleTrailerSize, static_cast<std::uint64_t>(size.QuadPart) - kBundleTrailerSize)) {
    if (auto trailer = read_bundle_trailer(tail))
      result = unpack_and_run(file, static_cast<std::uint64_t>(size.QuadPart), *trailer, hand_over, exe);
  }
  // Packed, but the trailer is gone: the tail was cut off.
  if (!result && own_packed_length() != 0) result = failure("内蔵ファイルが途中で切れています");
  return result;
}

}  // namespace kasanemi::platform
