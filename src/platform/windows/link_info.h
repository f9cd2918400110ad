#pragma once
// The LinkInfo part of a shell link file (.lnk, [MS-SHLLINK] 2.3): where the target lies, in
// the system's ANSI code page and (from header size 0x24 on) in UTF-16. A program whose own
// code page is UTF-8 has the shell write the ANSI form in UTF-8, which every reader of the
// link in the system's code page (932 on Japanese Windows) sees garbled.
#include <optional>
#include <string>
#include <string_view>

namespace kasanemi::platform {

struct LinkInfoPaths {
  std::string local_base_path_ansi;  // bytes as stored
  std::string common_path_suffix_ansi;
  std::wstring local_base_path_unicode;  // empty when the link has no Unicode form
  std::wstring common_path_suffix_unicode;
};

// The paths of a link's LinkInfo; no value when the bytes are no link or it has none.
std::optional<LinkInfoPaths> read_link_info(std::string_view link);

// The link with its LinkInfo written again: the ANSI paths read in `written_code_page`
// and written in `system_code_page`, and the UTF-16 forms beside them. Everything else is
// kept byte for byte. No value when the bytes are no link of this shape or a path cannot
// be written in the system's code page (the caller keeps the link as it was).
std::optional<std::string> with_system_link_info(std::string_view link, unsigned written_code_page,
                                                 unsigned system_code_page);

}  // namespace kasanemi::platform
