#pragma once
// Files the page names: read only when they are ordinary files of a bounded size, and the
// user's own files kept from other users' eyes. Any thread; never throws.
#include <cstdint>
#include <string>

namespace kasanemi::platform {

enum class ReadOutcome {
  ok,
  unreadable,   // missing, no right to read, or a read error; `error` says which
  not_regular,  // a folder, a pipe, a device: nothing that ends like a file
  too_large,    // more than the bound; nothing past it was read
};

struct FileBytes {
  ReadOutcome outcome = ReadOutcome::unreadable;
  std::string bytes;
  std::string error;  // the system's reason when unreadable
};

// Opens without waiting (a pipe with no writer or a device never blocks the call), then reads
// the whole file only when what was opened is an ordinary file of at most `max_bytes`.
FileBytes read_regular_file(const std::string& path, std::uintmax_t max_bytes);

// Whether the file (a link followed) belongs to the user the program runs as. True where
// the system keeps no such owner (Windows: access is decided by the folder's rights).
bool owned_by_current_user(const std::string& path);

// Only the user may read the file or folder from now on (0600 / 0700). A link is left as it
// is. On Windows a no-op that succeeds: the per-user folders the program writes into
// already keep other users out, and files inherit that.
bool make_private(const std::string& path, std::string& error);

}  // namespace kasanemi::platform
