/*
 * Turns a textual dependency graph into a map of folder sets and compares things against it.
 * ParseMapLayers cuts the marked block out of a Markdown text, strips it down and hands it to
 * ParseLayers, so both sources reach LayerDifferences in the same form. FindCrossings walks a
 * source tree and checks the first path component of each quoted include against the entry of the
 * including file's folder; Describe words one result. The functions share no state between calls.
 */
#include "tests/tree/layering.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kivo::tree {
namespace {

namespace fs = std::filesystem;

// The result is a view into the caller's characters, so it must not outlive them. Carriage returns
// are cut at the back only, which handles CRLF text split at line feeds.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// The folder a file of src/ belongs to: its first path component, or
// "main" for src/main.cc itself.
std::string folderOf(const std::string& relative) {
  auto slash = relative.find('/');
  if (slash == std::string::npos) return fs::path(relative).stem().string();
  return relative.substr(0, slash);
}

// The quoted name of an #include line; empty for any other line and for
// <system> includes.
std::string quotedInclude(std::string_view line) {
  line = trim(line);
  if (!line.starts_with("#")) return "";
  line = trim(line.substr(1));
  if (!line.starts_with("include")) return "";
  line = trim(line.substr(7));
  if (line.size() < 2 || line.front() != '"') return "";
  // The search starts after the opening quote, and whatever follows the closing one is ignored,
  // such as a trailing comment.
  auto end = line.find('"', 1);
  if (end == std::string_view::npos) return "";
  return std::string(line.substr(1, end - 1));
}

// "base json platform", or "nothing" for a folder with no dependencies.
std::string listed(const std::set<std::string>& folders) {
  if (folders.empty()) return "nothing";
  std::string text;
  for (const auto& folder : folders) text += (text.empty() ? "" : " ") + folder;
  return text;
}

}  // namespace

Layers ParseLayers(std::string_view text) {
  Layers layers;
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Indexing creates the entry even when no words follow, so "base:" yields base with an empty
    // set, which differs from base being absent. A folder named on two lines gets the union of
    // both.
    auto& deps = layers[std::string(trim(std::string_view(line).substr(0, colon)))];
    std::istringstream words(line.substr(colon + 1));
    std::string dep;
    while (words >> dep) deps.insert(dep);
  }
  return layers;
}

std::optional<Layers> ParseMapLayers(std::string_view markdown) {
  std::istringstream in{std::string(markdown)};
  std::string line;
  bool inBlock = false;
  std::string block;
  while (std::getline(in, line)) {
    std::string_view text = trim(line);
    if (!inBlock) {
      inBlock = text == kMapLayersBegin;
      continue;
    }
    if (text == kMapLayersEnd) return ParseLayers(block);
    if (text.starts_with("```")) continue;
    std::string kept;
    int depth = 0;
    for (char c : text) {
      // The depth rises before the test and falls after it, so both parentheses go with the
      // remark: "main: json (src/main.cc)" keeps "main: json ". It restarts on each line, so an
      // unclosed parenthesis drops only the rest of its own line.
      if (c == '(') ++depth;
      if (depth == 0) kept += c;
      if (c == ')' && depth > 0) --depth;
    }
    block += kept + "\n";
  }
  return std::nullopt;
}

std::vector<std::string> LayerDifferences(const Layers& shown, const Layers& declared) {
  std::set<std::string> folders;
  for (const auto& [folder, deps] : shown) folders.insert(folder);
  for (const auto& [folder, deps] : declared) folders.insert(folder);
  std::vector<std::string> differences;
  for (const auto& folder : folders) {
    auto s = shown.find(folder);
    auto d = declared.find(folder);
    if (s == shown.end()) {
      differences.push_back(folder + ": declared, not shown");
    } else if (d == declared.end()) {
      differences.push_back(folder + ": shown, not declared");
    } else if (s->second != d->second) {
      differences.push_back(folder + ": shown as " + listed(s->second) + ", declared as " +
                            listed(d->second));
    }
  }
  return differences;
}

std::vector<Crossing> FindCrossings(const std::string& srcDir, const Layers& layers) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(srcDir)) {
    auto ext = entry.path().extension();
    if (entry.is_regular_file() && (ext == ".h" || ext == ".cc")) {
      // Forward slashes on every platform, which folderOf relies on to split off the folder.
      files.push_back(fs::relative(entry.path(), srcDir).generic_string());
    }
  }
  // Directory iteration has no specified order; sorting keeps the report the same from run to run.
  std::sort(files.begin(), files.end());

  std::vector<Crossing> crossings;
  for (const auto& file : files) {
    if (file.ends_with("_test.cc")) continue;
    std::string folder = folderOf(file);
    auto layer = layers.find(folder);
    if (layer == layers.end()) {
      crossings.push_back({file, 0, ""});
      continue;
    }
    std::ifstream in(fs::path(srcDir) / file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::string included = quotedInclude(line);
      auto slash = included.find('/');
      // Also skips lines that are no quoted include, since their empty result has no slash either.
      if (slash == std::string::npos) continue;
      std::string target = included.substr(0, slash);
      // Only direct dependencies count: with "main: json" and "json: base", main may not include
      // base/a.h.
      if (target == folder || layer->second.contains(target)) continue;
      crossings.push_back({file, number, included});
    }
  }
  return crossings;
}

std::string Describe(const Crossing& crossing) {
  if (crossing.included.empty()) return crossing.file + ": folder declares no layer";
  return crossing.file + ":" + std::to_string(crossing.line) + " includes \"" + crossing.included +
         "\"";
}

}  // namespace kivo::tree
