#include <gtest/gtest.h>

#include "shell/engine/module_path.hpp"

namespace orvanel::shell::engine {
namespace {

TEST(EnginePath, BuildTreeProgramsTakeTheTreesModuleOthersTheOneBesideThem) {
  const EngineLocations locations{"../lib/x86_64-linux-gnu/orvanel-desktop/orvanel-webkit.so", "/work/build",
                                  "/work/build/lib/orvanel-webkit.so"};
  const struct {
    const char* executable;
    const char* module;
  } cases[] = {
      {"/work/build/orvanel-desktop", "/work/build/lib/orvanel-webkit.so"},
      {"/work/build/tests/orvanel-desktop-unparsable", "/work/build/lib/orvanel-webkit.so"},
      // A sibling folder whose name starts like the tree's is not the tree.
      {"/work/build-asan/orvanel-desktop",
       "/work/build-asan/../lib/x86_64-linux-gnu/orvanel-desktop/orvanel-webkit.so"},
      {"/usr/bin/orvanel-desktop", "/usr/bin/../lib/x86_64-linux-gnu/orvanel-desktop/orvanel-webkit.so"},
      {"/work/build", "/work/../lib/x86_64-linux-gnu/orvanel-desktop/orvanel-webkit.so"},
      // Not an absolute path: nothing to load rather than a path the working
      // directory would choose.
      {"", ""},
      {"orvanel-desktop", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_engine_module(c.executable, locations), c.module) << c.executable;
}

TEST(EnginePath, InstalledOnlyBuildsAndTrailingSlashes) {
  const EngineLocations installed_only{"../lib/orvanel-desktop/orvanel-webkit.so", "", ""};
  EXPECT_EQ(choose_engine_module("/opt/o/bin/orvanel-desktop", installed_only),
            "/opt/o/bin/../lib/orvanel-desktop/orvanel-webkit.so");
  const EngineLocations slashed{"../lib/m.so", "/work/build//", "/work/build/lib/m.so"};
  EXPECT_EQ(choose_engine_module("/work/build/orvanel-desktop", slashed), "/work/build/lib/m.so");
  const EngineLocations root_tree{"../lib/m.so", "/", "/lib/m.so"};
  EXPECT_EQ(choose_engine_module("/orvanel-desktop", root_tree), "/lib/m.so");
}

}  // namespace
}  // namespace orvanel::shell::engine
