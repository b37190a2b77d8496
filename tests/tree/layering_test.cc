// The include rule of src/ against the graph CMake declares, on a small
// tree that breaks it in each way and on the project's own tree.
#include "tests/tree/layering.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/files/temp_dir.h"

namespace kivo::tree {
namespace {

using kivo::testing::ReadAll;
using kivo::testing::TempDir;
using kivo::testing::WriteAll;

TEST(Layering, ParsesDeclaredGraph) {
  Layers layers = ParseLayers("base: \njson: base\r\ncli: base json\n\nnot a layer\n");
  EXPECT_EQ(layers, (Layers{{"base", {}}, {"json", {"base"}}, {"cli", {"base", "json"}}}));
}

TEST(Layering, ReportsEveryKindOfCrossingInASmallTree) {
  TempDir dir;
  auto write = [&](const std::string& name, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(dir.File(name)).parent_path());
    WriteAll(dir.File(name), text);
  };
  write("base/a.h", "#pragma once\n#include <string>\n#include \"build_config.h\"\n");
  write("json/b.cc", "#include \"json/b.h\"\n#include \"base/a.h\"\n");
  write("base/up.cc", "#include \"base/a.h\"\n  #  include \"json/b.h\"  // upward\n");
  write("json/skip.cc", "#include \"cli/run.h\"\n");
  write("json/b_test.cc",
        "#include \"testing/files/temp_dir.h\"\n#include \"cli/run.h\"\n");  // a test: not bound
  write("json/support.cc", "#include \"testing/files/temp_dir.h\"\n");
  write("main.cc", "#include \"json/b.h\"\n#include \"base/a.h\"\n");
  write("extra/d.cc", "#include \"base/a.h\"\n");
  Layers layers = ParseLayers("base:\njson: base\nmain: json\n");

  std::vector<Crossing> want = {
      {"base/up.cc", 2, "json/b.h"},    {"extra/d.cc", 0, ""},
      {"json/skip.cc", 1, "cli/run.h"}, {"json/support.cc", 1, "testing/files/temp_dir.h"},
      {"main.cc", 2, "base/a.h"},
  };
  auto got = FindCrossings(dir.Path(), layers);
  std::string text;
  for (const auto& c : got) text += Describe(c) + "\n";
  EXPECT_EQ(got, want) << text;
}

TEST(Layering, SourceTreeKeepsToTheDeclaredDependencies) {
  std::string declared = ReadAll(KIVO_LAYERS_FILE);
  ASSERT_FALSE(declared.empty()) << "no layer graph at " << KIVO_LAYERS_FILE;
  Layers layers = ParseLayers(declared);
  for (const char* folder : {"base", "json", "platform", "client", "cli", "main"}) {
    EXPECT_TRUE(layers.contains(folder)) << folder << " missing from " << KIVO_LAYERS_FILE;
  }
  for (const auto& crossing : FindCrossings(std::string(KIVO_SOURCE_DIR) + "/src", layers)) {
    ADD_FAILURE() << Describe(crossing);
  }
}

}  // namespace
}  // namespace kivo::tree
