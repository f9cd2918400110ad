/*
 * Answers questions about the machine through Win32 calls and the registry: uptime, memory, drive
 * type, system, processor and host name. The functions share no state and can be called in any
 * order. A query that fails gives nullopt, an empty string or the unknown label, so callers have
 * to allow for those. os_text and os_parts look at the same system from two sides: the registry
 * first, the kernel as the fallback.
 */
#include <windows.h>

#include <string>

#include "core/paths.h"
#include "platform/platform.h"
#include "platform/system_info.h"
#include "platform/windows/wide.h"

namespace kasanemi::platform {

namespace {

constexpr const char* kUnknown = "不明";

std::string registry_text(const wchar_t* key, const wchar_t* value) {
  wchar_t buffer[512] = {};
  // RegGetValueW counts in bytes: 1024 less 2 keeps the last element zero. Text that does not fit
  // is an error and reads as empty, like a missing value.
  DWORD size = sizeof buffer - sizeof(wchar_t);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
    return {};
  return utf8_from_wide(buffer);
}

constexpr const wchar_t* kVersionKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

std::string trim_blanks(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  // Blank-only text is empty by now, so the search gives npos, which substr would answer with an
  // exception.
  const auto first = text.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : text.substr(first);
}

}  // namespace

std::optional<std::int64_t> uptime_ms() { return static_cast<std::int64_t>(GetTickCount64()); }

std::optional<MemoryStatus> memory_status() {
  MEMORYSTATUSEX status{};
  // The call fails unless the structure states its own size.
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
  return MemoryStatus{status.ullTotalPhys, status.ullAvailPhys, static_cast<int>(status.dwMemoryLoad)};
}

std::string drive_kind(const std::string& path) {
  if (path.starts_with("\\\\") || path.starts_with("//")) return "ネットワーク共有(UNC)";
  // The first three bytes are enough: "C:\data" gives "C:\", while a bare "C:" gets the backslash
  // that GetDriveTypeW needs. A relative path such as "docs\a" fails the colon test.
  std::wstring root = wide_from_utf8(path.substr(0, 3));
  if (root.size() < 2 || root[1] != L':') return kUnknown;
  if (root.size() == 2) root += L'\\';
  switch (GetDriveTypeW(root.c_str())) {
    case DRIVE_FIXED: return "ローカルディスク";
    case DRIVE_REMOTE: return "ネットワークドライブ";
    case DRIVE_REMOVABLE: return "リムーバブル";
    case DRIVE_CDROM: return "CD/DVD";
    case DRIVE_RAMDISK: return "RAMディスク";
    default: return kUnknown;
  }
}

// The product as the system names it ("Windows 10 Pro 22H2 build 19045"); when the registry
// says nothing, the system's name, release and version.
std::string os_text() {
  std::string text;
  const std::string build = registry_text(kVersionKey, L"CurrentBuild");
  // Missing parts leave no double blank: without a display version the text reads "Windows 10 Pro
  // build 19045".
  for (const std::string& part : {registry_text(kVersionKey, L"ProductName"),
                                  registry_text(kVersionKey, L"DisplayVersion"),
                                  build.empty() ? std::string() : "build " + build}) {
    if (!part.empty()) text += (text.empty() ? "" : " ") + part;
  }
  if (!text.empty()) return text;
  const auto parts = os_parts();
  return parts ? parts->name + " " + parts->release + " " + parts->version : std::string();
}

// From the kernel itself: GetVersionEx answers what the manifest declares, not what runs.
// Windows 11 still calls itself 10.0, and tells itself apart by its build from 22000 on.
std::optional<OsParts> os_parts() {
  using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  const auto get_version = reinterpret_cast<GetVersion>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!get_version || get_version(&info) != 0) return std::nullopt;
  const DWORD major = info.dwMajorVersion, minor = info.dwMinorVersion, build = info.dwBuildNumber;
  // 10.0.22631 gives release "11" and version "10.0.22631"; 6.1.7601 gives "6.1" and "6.1.7601".
  const std::string release = major == 10 && minor == 0 ? (build >= 22000 ? "11" : "10")
                                                         : std::to_string(major) + "." + std::to_string(minor);
  return OsParts{"Windows", release, std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build)};
}

std::string cpu_text() {
  std::string name = trim_blanks(
      registry_text(L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", L"ProcessorNameString"));
  if (!name.empty()) return name;
  return env("PROCESSOR_IDENTIFIER");
}

std::string host_name() {
  wchar_t buffer[256] = {};
  DWORD size = 255;
  if (!GetComputerNameExW(ComputerNameDnsHostname, buffer, &size)) return {};
  // On success size is the length without the terminating null.
  return utf8_from_wide(std::wstring_view(buffer, size));
}

std::optional<int> logical_cpus() {
  // Counting over all groups matters beyond 64 logical processors, the limit of a single group.
  const DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  if (count == 0) return std::nullopt;
  return static_cast<int>(count);
}

std::string runtime_text() { return std::string("GCC ") + __VERSION__ + " / libstdc++ (mingw-w64)"; }

}  // namespace kasanemi::platform
