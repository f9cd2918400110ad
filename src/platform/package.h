#pragma once
// The single-file package's outer process: it unpacks the built-in files that ride on the
// executable into a fresh private folder, runs the same executable on them as its child,
// and cleans up after it.
#include <optional>
#include <string>

#include "platform/digests.h"

namespace kasanemi::platform {

struct PackageRun {
  int status = 0;     // the child's exit status (128 + signal when it was killed)
  std::string error;   // set when the payload could not be used; nothing was run
  std::string advice;  // with an error: what the user can do about it (may be empty)
};

// No value when the executable carries no payload or this process is already the child
// (`hand_over` names the variable that tells the child its bundle folder); a packed
// executable whose payload was cut off gives an error instead. Unpacks into $TMPDIR, or the
// system's temporary folder when $TMPDIR names none, after removing folders that earlier
// unpackers left behind when they died.
std::optional<PackageRun> run_single_file_package(char** argv, const char* hand_over);

}  // namespace kasanemi::platform
