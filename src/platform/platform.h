#pragma once
// The operating system behind small free functions. Each one is safe to call from any
// thread unless it says otherwise, and none of them throws: a fact that cannot be read
// comes back as no value (with a short reason where a caller can show one).
#include <cstdint>
#include <optional>
#include <string>

#include "core/dates.h"

namespace kasanemi::platform {

// Absolute path of the running executable, or empty text when the system will not say.
std::string executable_path();

// Creation time of a process, read from the kernel's own record of it.
struct ProcessTime {
  std::optional<Moment> created;
  std::string failure;  // why `created` is missing (empty when it is there)
};
ProcessTime own_process_start();

struct ParentProcess {
  std::string file_name;   // last component of the image path
  std::string image_path;  // empty when the image cannot be read
  std::optional<Moment> created;
};
// No value when there is no parent or it cannot be opened (not a failure worth noting).
std::optional<ParentProcess> parent_process();

int process_id();

// True only when the system says that no process with this id runs now, so that what a
// process of that id left behind (named after it) may go. False while one runs, and when it
// cannot be told (no right to ask, a bad id).
bool process_gone(int pid);

// Per-user folder for application data (profile default, report copies).
std::string local_app_data_dir();
std::string home_dir();

// Environment variable, or empty text when unset.
std::string env(const char* name);
// Reads and clears an environment variable so that children do not inherit it.
std::string take_env(const char* name);
// Sets an environment variable, or removes it when there is no value, for this process's
// own later reads (the C library's included) and for its children. Not while another
// thread reads the environment.
void set_env(const char* name, const std::optional<std::string>& value);

// Notes where standard output leads and fills closed standard descriptors with /dev/null.
// Call first thing in main, before any library opens a file.
void prepare_standard_streams();

// Whether the process has somewhere to send printed text: a terminal, a pipe, a file or the
// null device (as noted by prepare_standard_streams when it ran).
bool has_standard_output();

// What prepare_standard_streams noted (no value before it ran), and its note taken up by a
// component module, whose own copy of this layer never ran it: the program hands its note
// over as it opens the module, so the process has one answer. Taken up before the module's own
// code runs; read-only afterwards.
std::optional<bool> noted_standard_output();
void take_noted_standard_output(bool present);

enum class MessageKind { error, information };
// A modal message box; false when none could be shown (no display, no toolkit).
// UI thread only.
bool message_box(MessageKind kind, const std::string& title, const std::string& text);

// A monotonic, high-resolution reading in seconds (steady across clock changes).
double monotonic_seconds();

}  // namespace kasanemi::platform
