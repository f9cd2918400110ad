/*
 * Starts a program as a supervised child that talks over two anonymous pipes, and gives such a
 * child its own end of the conversation. On the starting side, start_child builds the pipes, a job
 * and a suspended process, and lets the process run only once the job holds it. The object it
 * returns owns the handles, and destroying it ends the child. On the child's side,
 * take_parent_link copies the standard handles for the replies and points standard output at the
 * error stream. That order matters, because the redirection lets go of the original pipe handle.
 */
#include "platform/child_process.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/windows/command_line.h"
#include "platform/windows/wide.h"

namespace kasanemi::platform {
namespace {

// Nulls the caller's variable, so closing the same variable twice does nothing the second time.
void close_handle(HANDLE& handle) {
  if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = nullptr;
}

std::string last_error_text(const char* what) {
  return std::string(what) + ": " + system_message(GetLastError());
}

// One WriteFile may take fewer bytes than offered, so the loop drops what went out and offers the
// rest. Pieces are at most 1 MiB: 2.5 MiB needs at least three writes. Empty text succeeds without
// touching the handle.
bool write_all(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// The child runs in a job of its own: the memory limit is the job's, and the job ends the child
// when its last handle closes, which is this process's when it ends however it ends.
class WindowsChild final : public ChildProcess {
 public:
  WindowsChild(HANDLE job, HANDLE process, HANDLE input, HANDLE output)
      : _job(job), _process(process), _input(input), _output(output) {}
  // Blocks until the child has ended. The kill comes before the wait, which has no time limit and
  // would otherwise last as long as the child chose to run.
  ~WindowsChild() override {
    close_handle(_input);
    kill();
    wait_for_end();
    close_handle(_output);
    close_handle(_process);
    close_handle(_job);
  }

  bool write(std::string_view bytes) override { return _input && write_all(_input, bytes); }

  void close_input() override { close_handle(_input); }

  // Anonymous pipes have no waits with a time limit: the pipe is looked at every few
  // milliseconds until something is there.
  long read(char* buffer, std::size_t size, std::chrono::milliseconds wait) override {
    // Answers -1 when the pipe is broken or unreadable, 0 when the time is up, else the number of
    // bytes read. The pipe is looked at before the clock, so a wait of zero still collects what is
    // already there.
    if (!_output) return -1;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
      DWORD available = 0;
      if (!PeekNamedPipe(_output, nullptr, 0, nullptr, &available, nullptr)) return -1;
      if (available > 0) {
        DWORD got = 0;
        // Asking for no more than the pipe holds keeps ReadFile from blocking past the deadline.
        // With 10000 bytes waiting and a 4096-byte buffer, 4096 are returned and the rest stays
        // for the next call.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, available));
        if (!ReadFile(_output, buffer, want, &got, nullptr) || got == 0) return -1;
        return static_cast<long>(got);
      }
      if (std::chrono::steady_clock::now() >= deadline) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Ending the job also ends processes the child started inside it. The exit code is 1, so
  // wait_for_end then reports "終了コード 1", unless the child had already ended by itself.
  void kill() override {
    std::lock_guard guard(_lock);
    if (_job) TerminateJobObject(_job, 1);
    if (_process) TerminateProcess(_process, 1);
  }

  std::string wait_for_end() override {
    if (!_process) return "終わり方不明";
    WaitForSingleObject(_process, INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(_process, &code)) return "終わり方不明";
    char text[32];
    // Codes from 0xC0000000 up are the system's error statuses, which a crash leaves as exit code:
    // an access violation gives "例外 0xC0000005", while a plain 3 gives "終了コード 3".
    if (code >= 0xC0000000u)
      std::snprintf(text, sizeof text, "例外 0x%08lX", static_cast<unsigned long>(code));
    else
      std::snprintf(text, sizeof text, "終了コード %lu", static_cast<unsigned long>(code));
    return text;
  }

 private:
  HANDLE _job;
  HANDLE _process;
  HANDLE _input;
  HANDLE _output;
  std::mutex _lock;
};

HANDLE limited_job(const ChildLimits& limits) {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
  // Dying on an unhandled exception keeps a crashed child from lingering behind an error dialog,
  // which would hold up wait_for_end.
  info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
  // Zero means no limit. The limit counts for each process in the job, not for their sum.
  if (limits.memory_bytes > 0) {
    info.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    info.ProcessMemoryLimit = static_cast<SIZE_T>(limits.memory_bytes);
  }
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info)) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

}  // namespace

std::unique_ptr<ChildProcess> start_child(const std::string& program, const std::vector<std::string>& arguments,
                                          const ChildLimits& limits, std::string& error) {
  std::vector<std::wstring> words{wide_from_utf8(program)};
  for (const auto& argument : arguments) words.push_back(wide_from_utf8(argument));
  // The program is the first word because CreateProcessW gets no separate program name below and
  // takes it from this line. The call may write into the text, so it needs a modifiable string.
  std::wstring line = command_line(words);

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE child_in = nullptr, to_child = nullptr, from_child = nullptr, child_out = nullptr;
  if (!CreatePipe(&child_in, &to_child, &inherit, 0) || !CreatePipe(&from_child, &child_out, &inherit, 0)) {
    error = last_error_text("パイプを作れません");
    for (HANDLE h : {child_in, to_child, from_child, child_out}) close_handle(h);
    return nullptr;
  }
  // This process's ends stay here.
  SetHandleInformation(to_child, HANDLE_FLAG_INHERIT, 0);
  // If the child inherited the writing end of its own input, it would hold that pipe open itself
  // and never see the end of input after close_input.
  SetHandleInformation(from_child, HANDLE_FLAG_INHERIT, 0);

  // This process's error stream, or the null device when it has none (a program without a
  // console): never the reply pipe, which the child's prints would break.
  HANDLE child_err = nullptr;
  const HANDLE own_err = GetStdHandle(STD_ERROR_HANDLE);
  if (own_err && own_err != INVALID_HANDLE_VALUE)
    DuplicateHandle(GetCurrentProcess(), own_err, GetCurrentProcess(), &child_err, 0, TRUE, DUPLICATE_SAME_ACCESS);
  if (!child_err) {
    child_err = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    // CreateFileW reports failure with INVALID_HANDLE_VALUE; null is what the handle count below
    // tests for.
    if (child_err == INVALID_HANDLE_VALUE) child_err = nullptr;
  }

  // Only these handles go to the child, not every inheritable handle of this process.
  HANDLE handed[3] = {child_in, child_out, child_err};
  SIZE_T attribute_size = 0;
  // This first call only asks for the size the list needs; its failure is expected.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attribute_size);
  std::string attribute_memory(attribute_size, '\0');
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_memory.data());
  const bool listed = InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_size) &&
                      UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed,
                                                (child_err ? 3 : 2) * sizeof(HANDLE), nullptr, nullptr);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = child_in;
  startup.StartupInfo.hStdOutput = child_out;
  startup.StartupInfo.hStdError = child_err;
  if (listed) startup.lpAttributeList = attributes;

  HANDLE job = limited_job(limits);
  PROCESS_INFORMATION started{};
  // Suspended, so that the child runs no code and starts no process of its own before it is in the
  // job.
  const DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT |
                      (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
  const BOOL made = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                   &startup.StartupInfo, &started);
  // Read before the clean-up calls, which may replace the thread's last error.
  if (!made) error = last_error_text("子プロセスを始められません");
  if (listed) DeleteProcThreadAttributeList(attributes);
  // The child has its own copies now. Were child_out left open here, the reply pipe would never
  // break when the child ends, and read would go on answering 0 instead of -1.
  close_handle(child_in);
  close_handle(child_out);
  close_handle(child_err);
  if (!made) {
    close_handle(to_child);
    close_handle(from_child);
    close_handle(job);
    return nullptr;
  }
  // A process outside the job would outlive this one: it does not run without it.
  if (!job || !AssignProcessToJobObject(job, started.hProcess)) {
    error = last_error_text("子プロセスに制限を掛けられません");
    TerminateProcess(started.hProcess, 1);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    close_handle(to_child);
    close_handle(from_child);
    close_handle(job);
    return nullptr;
  }
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  return std::make_unique<WindowsChild>(job, started.hProcess, to_child, from_child);
}

namespace {

class WindowsParentLink final : public ParentLink {
 public:
  WindowsParentLink(HANDLE input, HANDLE output) : _input(input), _output(output) {}
  ~WindowsParentLink() override {
    close_handle(_input);
    close_handle(_output);
  }
  // Blocks until all the bytes are there, gathering partial reads: 10 bytes may arrive as 4 and
  // then 6. False when the pipe ends first, even if part of the buffer is already filled.
  bool read_exact(char* buffer, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      DWORD got = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 20));
      if (!ReadFile(_input, buffer + done, want, &got, nullptr) || got == 0) return false;
      done += got;
    }
    return true;
  }
  bool write(std::string_view bytes) override { return write_all(_output, bytes); }

 private:
  HANDLE _input;
  HANDLE _output;
};

// A copy of one of this process's standard handles, not inheritable; null when there is none.
HANDLE own_copy(DWORD which) {
  const HANDLE given = GetStdHandle(which);
  HANDLE copy = nullptr;
  if (!given || given == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), given, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return nullptr;
  return copy;
}

}  // namespace

// Succeeds once per process: the standard input handle is cleared below, so a later call finds
// none and returns null. When either handle is missing, the standard streams stay as they were.
std::unique_ptr<ParentLink> take_parent_link() {
  HANDLE input = own_copy(STD_INPUT_HANDLE);
  HANDLE output = own_copy(STD_OUTPUT_HANDLE);
  if (!input || !output) {
    close_handle(input);
    close_handle(output);
    return nullptr;
  }
  // What a library prints goes to the error stream from now on, the C runtime's streams too
  // (the copies above keep the pipes open when the runtime lets its own handles go).
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, error);
  SetStdHandle(STD_INPUT_HANDLE, nullptr);
  if (error && error != INVALID_HANDLE_VALUE) {
    HANDLE error_copy = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), error, GetCurrentProcess(), &error_copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(error_copy), _O_BINARY);
      if (fd >= 0) {
        // Descriptor 1 is the C runtime's standard output. _open_osfhandle made fd the owner of
        // error_copy, so _close releases both; only when it fails must the handle be closed
        // directly.
        _dup2(fd, 1);
        _close(fd);
      } else {
        CloseHandle(error_copy);
      }
    }
  }
  return std::make_unique<WindowsParentLink>(input, output);
}

}  // namespace kasanemi::platform
