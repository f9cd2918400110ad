/*
 * Sorts the launcher's arguments into one action, scanning the whole list for each kind before
 * trying the next, so help wins over version wherever the two stand.
 */
#include "html_app/command_line.h"

#include <filesystem>
#include <initializer_list>
#include <system_error>

#include "core/paths.h"

namespace kasanemi {
namespace {

bool names_existing_entry(const std::string& argument) {
  // The bare option marks stay options, though "/" is also the root folder.
  if (argument == "-" || argument == "/") return false;
  std::error_code error;
  // This overload answers false on failure instead of throwing, so an argument that begins with a
  // mark and cannot be looked up counts as an option.
  return std::filesystem::exists(path_from_utf8(argument), error);
}

bool looks_like_option(const std::string& argument) {
  // The file system is asked only about arguments that begin with a mark.
  return (argument.starts_with('-') || argument.starts_with('/')) && !names_existing_entry(argument);
}

}  // namespace

CommandLine read_command_line(const std::vector<std::string>& args) {
  auto any_of = [&](std::initializer_list<const char*> words) {
    for (const auto& a : args)
      for (const char* w : words)
        if (a == w) return true;
    return false;
  };
  if (any_of({"--help", "-h", "-?", "/?"})) return {CommandLine::Action::help, {}};
  if (any_of({"--version", "-v"})) return {CommandLine::Action::version, {}};
  if (any_of({"--install"})) return {CommandLine::Action::install, {}};
  for (const auto& a : args)
    if (looks_like_option(a)) return {CommandLine::Action::unknown_option, a};
  return {};
}

}  // namespace kasanemi
