/*
 * Runs a program as a child process that talks over two pipes, and also holds the child's side of
 * that conversation. start_child makes the pipes and forks; become_child then arranges limits,
 * descriptors and signals before exec, while the parent keeps the two opposite pipe ends in a
 * LinuxChild. The started program calls take_parent_link, which moves the pipes off standard input
 * and output so that stray prints cannot mix with the data. The child leads its own process group,
 * so a kill also reaches descendants that stayed in it.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/linux/write_all.h"

namespace kasanemi::platform {
namespace {

// Address space is what a sanitizer reserves by the terabyte for its shadow memory; under one
// the child runs without the memory limit, or it could not start at all.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressLimitWorks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressLimitWorks = false;
#else
constexpr bool kAddressLimitWorks = true;
#endif
#else
constexpr bool kAddressLimitWorks = true;
#endif

// The -1 left behind makes a second close harmless; the old number may by then belong to another
// file.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

class LinuxChild final : public ChildProcess {
 public:
  LinuxChild(pid_t pid, int input, int output) : _pid(pid), _input(input), _output(output) {}
  // The kill must come before the wait: a child that ignores the end of its input would otherwise
  // hold the destructor up for as long as it runs.
  ~LinuxChild() override {
    close_fd(_input);
    kill();
    wait_for_end();
    close_fd(_output);
  }

  bool write(std::string_view bytes) override {
    if (_input < 0) return false;
    bool reader_gone = false;
    return linux_io::write_all_to_pipe(_input, bytes, reader_gone);
  }

  void close_input() override { close_fd(_input); }

  // A result of 0 means nothing yet (time ran out or a signal came), -1 the end of the output or
  // an error. When the child has closed its end, poll returns at once and the 0 bytes of the read
  // become -1, so a caller can tell silence from the end.
  long read(char* buffer, std::size_t size, std::chrono::milliseconds wait) override {
    if (_output < 0) return -1;
    pollfd ready{_output, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(wait.count()));
    if (polled == 0 || (polled < 0 && errno == EINTR)) return 0;
    if (polled < 0) return -1;
    const ssize_t n = ::read(_output, buffer, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
    return n > 0 ? static_cast<long>(n) : -1;
  }

  // The lock is held over both check and signal, so wait_for_end cannot reap the child between
  // them and free its id.
  void kill() override {
    std::lock_guard guard(_lock);
    // The whole group: the child leads one of its own.
    if (!_reaped) ::kill(-_pid, SIGKILL);
  }

  std::string wait_for_end() override {
    {
      std::lock_guard guard(_lock);
      if (_reaped) return _ending;
    }
    // Waited for without reaping, so that a kill() meanwhile cannot reach a reused id.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(_pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    // Two threads may wait at once; whichever gets the lock second finds the child reaped and
    // returns the stored text. The waitpid below does not block under the lock, since the child
    // has already ended.
    std::lock_guard guard(_lock);
    if (_reaped) return _ending;
    int status = 0;
    while (::waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
    }
    _reaped = true;
    if (WIFEXITED(status))
      _ending = "終了コード " + std::to_string(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
      _ending = "シグナル " + std::to_string(WTERMSIG(status)) + "（" + strsignal(WTERMSIG(status)) + "）";
    else
      _ending = "終わり方不明";
    return _ending;
  }

 private:
  const pid_t _pid;
  int _input;
  int _output;
  std::mutex _lock;
  bool _reaped = false;
  std::string _ending;
};

// Between fork and exec only calls that are safe in a child of a threaded process.
[[noreturn]] void become_child(const char* program, char* const* argv, int input, int output, pid_t parent,
                               const ChildLimits& limits) {
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);  // the parent ended before the line above
  if (limits.memory_bytes > 0 && kAddressLimitWorks) {
    // Soft and hard limit are equal, so an unprivileged program cannot raise its own limit again.
    const rlimit memory{static_cast<rlim_t>(limits.memory_bytes), static_cast<rlim_t>(limits.memory_bytes)};
    ::setrlimit(RLIMIT_AS, &memory);
  }
  // The copies made by dup2 do not carry the close-on-exec flag of the pipe ends, so they stay
  // open in the new program.
  if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0) ::_exit(127);
  // Nothing else of the parent's goes along, whether marked close-on-exec or not.
  ::syscall(SYS_close_range, 3u, ~0u, 0u);
  // A signal mask survives exec; without this the program would start with whatever the forking
  // thread had blocked.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execv(program, argv);
  ::_exit(127);
}

}  // namespace

std::unique_ptr<ChildProcess> start_child(const std::string& program, const std::vector<std::string>& arguments,
                                          const ChildLimits& limits, std::string& error) {
  // Built before the fork, because allocating memory in the child of a threaded process could
  // deadlock. argv only points into words, which must therefore stay unchanged until exec.
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // The -1 marks an end not opened: when only the second pipe2 fails, the cleanup closes just the
  // first pair.
  int to_child[2] = {-1, -1};
  int from_child[2] = {-1, -1};
  if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
    error = std::string("パイプを作れません: ") + std::strerror(errno);
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]})
      if (fd >= 0) ::close(fd);
    return nullptr;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) become_child(program.c_str(), argv.data(), to_child[0], from_child[1], parent, limits);
  // Saved first, as the closes may overwrite errno. They are needed too: while the parent held
  // from_child[1], its own reads would never see the end of the output.
  const int fork_error = errno;
  ::close(to_child[0]);
  ::close(from_child[1]);
  if (pid < 0) {
    ::close(to_child[1]);
    ::close(from_child[0]);
    error = std::string("子プロセスを始められません: ") + std::strerror(fork_error);
    return nullptr;
  }
  // Set here too, so that a kill() of the group right after the start cannot miss it.
  ::setpgid(pid, pid);
  return std::make_unique<LinuxChild>(pid, to_child[1], from_child[0]);
}

namespace {

class LinuxParentLink final : public ParentLink {
 public:
  LinuxParentLink(int input, int output) : _input(input), _output(output) {}
  ~LinuxParentLink() override {
    ::close(_input);
    ::close(_output);
  }
  // A pipe hands over what is there, so 10 bytes may come as 4 and then 6. If the input ends
  // midway the result is false and the buffer is partly filled.
  bool read_exact(char* buffer, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::read(_input, buffer + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  bool write(std::string_view bytes) override {
    bool reader_gone = false;
    return linux_io::write_all_to_pipe(_output, bytes, reader_gone);
  }

 private:
  int _input;
  int _output;
};

}  // namespace

std::unique_ptr<ParentLink> take_parent_link() {
  // Asking for numbers from 3 up keeps the copies clear of the standard descriptors, which are
  // replaced below.
  const int input = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  const int output = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (input < 0 || output < 0) return nullptr;
  // From here on, reading standard input ends at once and printed text goes to standard error.
  const int null_input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_input >= 0) {
    ::dup2(null_input, STDIN_FILENO);
    ::close(null_input);
  }
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  return std::make_unique<LinuxParentLink>(input, output);
}

}  // namespace kasanemi::platform
