// The include rule of src/ against the graph CMake declares, on a small
// tree that breaks it in each way and on the project's own tree; and the
// graph the map of the code shows against the same declared graph.
#include "tests/tree/layering.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/files/temp_dir.h"

namespace kivo::tree {
namespace {

using kivo::testing::ReadAll;
using kivo::testing::TempDir;
using kivo::testing::WriteAll;

TEST(Layering, ParsesDeclaredGraph) {
  // The trailing space after "base:" must not become a dependency, and the carriage return after
  // "json: base" must not become part of the name "base".
  Layers layers = ParseLayers("base: \njson: base\r\ncli: base json\n\nnot a layer\n");
  EXPECT_EQ(layers, (Layers{{"base", {}}, {"json", {"base"}}, {"cli", {"base", "json"}}}));
}

TEST(Layering, ReadsTheBlockADocumentShows) {
  struct Case {
    const char* name;
    std::string markdown;
    std::optional<Layers> want;
  };
  // The first remark leaves base with an empty set, and the second must not add "(src/main.cc)" to
  // main's dependencies.
  const std::string graph =
      "```\nbase:     (the standard library only)\njson: base\n"
      "main: json (src/main.cc)\n```\n";
  // The first case has graph-like lines on both sides of the markers, which must stay out of the
  // result. Spaces around a marker are allowed, but other text on its line means that the block
  // never opens.
  const Case cases[] = {
      {"fenced, with remarks",
       "# map\nbase: not this\n<!-- layers -->\n" + graph + "<!-- /layers -->\ncli: nor this\n",
       Layers{{"base", {}}, {"json", {"base"}}, {"main", {"json"}}}},
      {"markers indented", "  <!-- layers -->\njson: base\n  <!-- /layers -->  \n",
       Layers{{"json", {"base"}}}},
      {"no block", "base:\njson: base\n", std::nullopt},
      {"no end", "<!-- layers -->\n" + graph, std::nullopt},
      {"a marker inside a line", "see <!-- layers --> here\njson: base\n<!-- /layers -->\n",
       std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseMapLayers(c.markdown), c.want) << c.name;
  }
}

TEST(Layering, NamesEachFolderWhereTheShownGraphDiffers) {
  // Stays fixed as the declared side; each case varies only the shown graph, so the wording also
  // proves which argument is which.
  const Layers declared = {{"base", {}}, {"json", {"base"}}, {"cli", {"base", "json"}}};
  struct Case {
    const char* name;
    Layers shown;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"the same", declared, {}},
      {"a dependency missing",
       {{"base", {}}, {"json", {"base"}}, {"cli", {"json"}}},
       {"cli: shown as json, declared as base json"}},
      {"a dependency too many",
       {{"base", {"json"}}, {"json", {"base"}}, {"cli", {"base", "json"}}},
       {"base: shown as json, declared as nothing"}},
      {"a folder missing, another extra",
       {{"base", {}}, {"json", {"base"}}, {"docgen", {"cli"}}},
       {"cli: declared, not shown", "docgen: shown, not declared"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LayerDifferences(c.shown, declared), c.want) << c.name;
  }
}

TEST(Layering, ReportsEveryKindOfCrossingInASmallTree) {
  TempDir dir;
  // Creates the parent folders first, so a case can name any nested path; main.cc lands directly
  // in the temporary folder.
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
  // Unlike b_test.cc, this name does not end in _test.cc, so the file is scanned, and "testing" is
  // not among json's dependencies.
  write("json/support.cc", "#include \"testing/files/temp_dir.h\"\n");
  // json is declared for main, but base is reachable only through json, so the second include is a
  // crossing.
  write("main.cc", "#include \"json/b.h\"\n#include \"base/a.h\"\n");
  write("extra/d.cc", "#include \"base/a.h\"\n");
  Layers layers = ParseLayers("base:\njson: base\nmain: json\n");

  std::vector<Crossing> want = {
      {"base/up.cc", 2, "json/b.h"},    {"extra/d.cc", 0, ""},
      {"json/skip.cc", 1, "cli/run.h"}, {"json/support.cc", 1, "testing/files/temp_dir.h"},
      {"main.cc", 2, "base/a.h"},
  };
  auto got = FindCrossings(dir.Path(), layers);
  // The descriptions are gathered only to make a failed comparison readable.
  std::string text;
  for (const auto& c : got) text += Describe(c) + "\n";
  EXPECT_EQ(got, want) << text;
}

TEST(Layering, SourceTreeKeepsToTheDeclaredDependencies) {
  std::string declared = ReadAll(KIVO_LAYERS_FILE);
  // Stops here on an empty graph; otherwise each scanned file would be reported as belonging to an
  // undeclared folder, hiding the real cause.
  ASSERT_FALSE(declared.empty()) << "no layer graph at " << KIVO_LAYERS_FILE;
  Layers layers = ParseLayers(declared);
  // These folders must have entries of their own, even empty ones, so a truncated or misread graph
  // is noticed by name.
  for (const char* folder : {"base", "json", "platform", "client", "cli", "main"}) {
    EXPECT_TRUE(layers.contains(folder)) << folder << " missing from " << KIVO_LAYERS_FILE;
  }
  // ADD_FAILURE does not end the test, so one run lists all crossings instead of stopping at the
  // first.
  for (const auto& crossing : FindCrossings(std::string(KIVO_SOURCE_DIR) + "/src", layers)) {
    ADD_FAILURE() << Describe(crossing);
  }
}

// docs/ARCHITECTURE.md shows the include rule as a block of its own; it
// must be the graph the build declares, folder for folder.
TEST(Layering, MapShowsTheDeclaredGraph) {
  const std::string map = std::string(KIVO_SOURCE_DIR) + "/docs/ARCHITECTURE.md";
  std::optional<Layers> shown = ParseMapLayers(ReadAll(map));
  // Must be fatal, because the loop below dereferences the optional.
  ASSERT_TRUE(shown) << map << " has no block between " << kMapLayersBegin << " and "
                     << kMapLayersEnd;
  // The document's graph goes first, as the shown side; swapping the arguments would reverse the
  // meaning of each message.
  for (const auto& difference : LayerDifferences(*shown, ParseLayers(ReadAll(KIVO_LAYERS_FILE)))) {
    ADD_FAILURE() << map << ": " << difference;
  }
}

}  // namespace
}  // namespace kivo::tree
