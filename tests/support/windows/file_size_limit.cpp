/*
 * The limit is a do-nothing here: constructing it changes nothing and active() reports false.
 */
#include "../file_size_limit.h"

namespace kasanemi::testing {

struct FileSizeLimit::Previous {};

FileSizeLimit::FileSizeLimit(std::uint64_t) {}
FileSizeLimit::~FileSizeLimit() = default;

bool FileSizeLimit::active() const { return false; }

}  // namespace kasanemi::testing
