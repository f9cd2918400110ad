#pragma once
// Where a launch's 0 ms lies and what kind of package is running.
#include <optional>
#include <string>

#include "core/dates.h"
#include "platform/platform.h"

namespace kasanemi {

class Measurement;

inline constexpr const char* kPackagingScript = "スクリプト";
inline constexpr const char* kPackagingFolder = "1フォルダ版";
inline constexpr const char* kPackagingOneFile = "1ファイル版";

// Same folder or the bundle directly inside the exe folder (`_internal`) is a folder package;
// built-in files unpacked anywhere else mean a single-file package.
std::string packaging_kind(bool packaged, const std::string& bundle, const std::string& here);

// Paths equal when letter case and the slash direction are ignored.
bool same_path_loosely(const std::string& a, const std::string& b);

struct Origin {
  Moment moment;
  std::string kind;
};

// The decision alone, from facts already read: the unpacking parent of a single-file
// package counts, so that unpacking is part of the measured start.
Origin choose_origin(Moment wall0, const std::optional<Moment>& own_start,
                     const std::optional<platform::ParentProcess>& parent, bool packaged,
                     const std::string& own_executable);

// Reads the facts from the system, notes what it could not read, and decides.
Origin find_origin(Measurement& measurement, bool packaged, const std::string& own_executable,
                   std::optional<Moment>& self_start);

}  // namespace kasanemi
