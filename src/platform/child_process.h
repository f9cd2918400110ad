#pragma once
// A child process of the program's own that talks over pipes: work on outside files runs there,
// under limits, so that a file the libraries choke on costs only its own result.
//
// Threading: a ChildProcess is used by one thread at a time, except kill(), which any thread may
// call at any moment. Nothing throws: a failure comes back as false, -1 or a reason text.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kasanemi::platform {

struct ChildLimits {
  // Most memory the child may hold, in bytes (its address space on Linux, its committed
  // memory on Windows); 0 for no limit.
  std::uint64_t memory_bytes = 0;
};

class ChildProcess {
 public:
  // Ends the child if it still runs and waits for it.
  virtual ~ChildProcess() = default;
  // Writes all the bytes to the child's standard input; false when the child has gone.
  virtual bool write(std::string_view bytes) = 0;
  // Closes the child's standard input: it reads the end of its requests.
  virtual void close_input() = 0;
  // Reads what the child wrote to its standard output, waiting at most `wait`: the number of
  // bytes read, 0 when nothing came in time, -1 at the end (the child closed it or ended).
  virtual long read(char* buffer, std::size_t size, std::chrono::milliseconds wait) = 0;
  // Ends the child at once (and whatever it started). Any thread; again is harmless.
  virtual void kill() = 0;
  // Waits for the child to end and tells how, for a support person: "終了コード 0",
  // "シグナル 11" and the like.
  virtual std::string wait_for_end() = 0;
};

// Starts `program` with `arguments` (not counting the program itself), its standard input and
// output on pipes to this process, its standard error shared with this process's. The child
// ends with this process: on Linux when the thread that started it ends, so start children
// from a thread that lives as long as the program. Null with `error` set when it cannot start.
std::unique_ptr<ChildProcess> start_child(const std::string& program, const std::vector<std::string>& arguments,
                                          const ChildLimits& limits, std::string& error);

// In a child: its link to the parent, taken over from the standard input and output (binary).
// The standard output is then sent to the standard error, so that what a library prints cannot
// end up among the replies.
class ParentLink {
 public:
  virtual ~ParentLink() = default;
  // Exactly `size` bytes; false at the end of input or on an error.
  virtual bool read_exact(char* buffer, std::size_t size) = 0;
  virtual bool write(std::string_view bytes) = 0;
};
std::unique_ptr<ParentLink> take_parent_link();

}  // namespace kasanemi::platform
