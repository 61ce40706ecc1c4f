#include "shell/desktop/file_types.hpp"

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace orvanel::shell::desktop {
namespace {

// A small type tree as shared-mime-info has it: each type's ancestors.
const std::map<std::string, std::set<std::string>> kAncestors{
    {"text/csv", {"text/plain"}},
    {"text/x-python3", {"text/x-python", "text/plain", "application/x-executable"}},
    {"application/x-shellscript", {"application/x-executable", "text/plain"}},
    {"application/x-pie-executable", {"application/x-executable"}},
    {"application/x-ms-dos-executable", {"application/x-executable"}},
    {"application/x-desktop", {"text/plain"}},
    {"application/pdf", {}},
    {"text/plain", {}},
    {"application/vnd.oasis.opendocument.text", {"application/zip"}},
};

bool runs(const std::string& type) {
  return runs_code_when_opened(type, [&](std::string_view ancestor) {
    const auto found = kAncestors.find(type);
    return found != kAncestors.end() && found->second.contains(std::string{ancestor});
  });
}

TEST(RunsCodeWhenOpened, ProgramsEntriesAndScriptsButNotDocuments) {
  for (const char* type : {"application/x-executable", "application/x-pie-executable", "application/x-sharedlib",
                           "application/x-ms-dos-executable", "application/x-msi", "application/x-desktop",
                           "application/x-shellscript", "text/x-python3", "application/x-java-archive"}) {
    EXPECT_TRUE(runs(type)) << type;
  }
  for (const char* type :
       {"text/csv", "text/plain", "application/pdf", "application/vnd.oasis.opendocument.text", "image/png", ""}) {
    EXPECT_FALSE(runs(type)) << type;
  }
}

}  // namespace
}  // namespace orvanel::shell::desktop
