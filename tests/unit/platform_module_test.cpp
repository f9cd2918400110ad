// Opening a module through the platform seam fails with a reason that names the file, never
// with a crash, for everything that is not a module of this system.
#include <gtest/gtest.h>

#include "platform/module.h"
#include "test_files.h"

namespace kasanemi {
namespace {

TEST(ModuleFunction, AnythingButAModuleFailsWithAReasonNamingTheFile) {
  testing::ScratchFolder folder("モジュール");
  struct Case {
    const char* what;
    const char* content;  // null: no such file
  };
  for (const Case& c : {Case{"missing", nullptr}, Case{"empty", ""}, Case{"text", "not a module at all\n"},
                        Case{"truncated header", "\x7f" "ELF\x02\x01\x01"}}) {
    const std::string path = folder / platform::module_file_name(std::string("kasanemi_") + c.what);
    if (c.content) testing::write_file(path_from_utf8(path), c.content);
    std::string error;
    EXPECT_EQ(platform::module_function(path, "kasanemi_component", error), nullptr) << c.what;
    EXPECT_NE(error.find(file_name(path)), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
}  // namespace kasanemi
