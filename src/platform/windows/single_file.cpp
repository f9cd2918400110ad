#include "platform/package.h"

namespace kasanemi::platform {

// The single-file package's unpacking parent comes with the Windows packages; until then an
// executable is run as it is, as if it carried no payload.
std::optional<PackageRun> run_single_file_package(char**, const char*) { return std::nullopt; }

}  // namespace kasanemi::platform
