// The include rule of src/, checked: a file in src/<folder>/ includes only
// headers of its own folder and of the folders its CMake target declares
// with DEPS (src/main.cc counts as the folder "main"). CMake writes the
// declared graph to <build>/layers.txt; these functions read it and scan
// the #include lines of the tree, and the copy of the graph that
// docs/ARCHITECTURE.md shows, so that the map cannot drift from the build.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::tree {

// Folder name -> the folders it may include besides itself.
using Layers = std::map<std::string, std::set<std::string>>;

// Parses lines of the form "cli: base json platform" (a folder with no
// dependencies has nothing after the colon). Lines without a colon are
// ignored.
Layers ParseLayers(std::string_view text);

// The lines that open and close the layer block of a Markdown document.
inline constexpr std::string_view kMapLayersBegin = "<!-- layers -->";
inline constexpr std::string_view kMapLayersEnd = "<!-- /layers -->";

// The graph a Markdown document shows between a line that is exactly
// kMapLayersBegin and one that is exactly kMapLayersEnd, read as
// ParseLayers reads layers.txt once code fences ("```" lines) and remarks in
// parentheses ("main: cli (src/main.cc)") are dropped. nullopt when the
// document has no such block, or no end to it.
std::optional<Layers> ParseMapLayers(std::string_view markdown);

// Where the graph a document shows (`shown`) differs from the declared one,
// one line per folder, in folder order: "cli: shown as base json, declared
// as base json platform", "docgen: declared, not shown", "extra: shown, not
// declared". Empty when they agree.
std::vector<std::string> LayerDifferences(const Layers& shown, const Layers& declared);

// One include that the rule does not allow.
struct Crossing {
  std::string file;      // relative to the scanned src/ folder
  int line = 0;          // 1-based
  std::string included;  // the text between the quotes; empty for a file
                         // in a folder that declares no layer at all
  bool operator==(const Crossing&) const = default;
};

// Scans every .h and .cc file under `srcDir` and returns the includes that
// cross the declared layers, in file order. An include counts when it is
// written with quotes and names a folder ("json/value.h"); system headers
// and generated headers without a folder (build_config.h) are not
// layers. Tests (*_test.cc) are not scanned: they link every library and
// may drive a folder from above (the sandbox's tests run kivo's commands
// against it). A file in a folder missing from `layers` is reported once,
// with an empty `included`.
std::vector<Crossing> FindCrossings(const std::string& srcDir, const Layers& layers);

// "file:line includes \"text\"", or "file: folder declares no layer".
std::string Describe(const Crossing& crossing);

}  // namespace kivo::tree
