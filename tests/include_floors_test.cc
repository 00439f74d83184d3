// The floors of the source tree: every include of every source file keeps
// to the table of ARCHITECTURE.md, which says which folders each folder's
// code may include. The table is read from the document itself, so the
// document and this check cannot tell two stories.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/program.h"
#include "testsupport/whole_file.h"

namespace quipset::robustness {
namespace {

namespace fs = std::filesystem;

using Floors = std::map<std::string, std::set<std::string>>;

// The backquoted folder names of a table cell ("`text/` `platform/`", prose
// around them aside), without their slashes.
std::vector<std::string> folders_in(std::string_view cell) {
  std::vector<std::string> folders;
  for (std::size_t at = cell.find('`'); at != std::string_view::npos;) {
    const std::size_t end = cell.find('`', at + 1);
    if (end == std::string_view::npos) break;
    const std::string_view name = cell.substr(at + 1, end - at - 1);
    if (name.size() > 1 && name.back() == '/' && name.find('/') == name.size() - 1) {
      folders.emplace_back(name.substr(0, name.size() - 1));
    }
    at = cell.find('`', end + 1);
  }
  return folders;
}

// The table under the header row "| folder | may include |": each row's
// folder and the folders it may include.
Floors floors_of(const std::string& document) {
  Floors floors;
  std::istringstream lines(document);
  bool in_table = false;
  for (std::string line; std::getline(lines, line);) {
    if (!in_table) {
      in_table = line.starts_with("| folder | may include |");
      continue;
    }
    if (line.starts_with("|---") || line.starts_with("| ---")) continue;
    if (!line.starts_with("|")) break;
    const std::size_t bar = line.find('|', 1);
    if (bar == std::string::npos) break;
    const std::vector<std::string> folder = folders_in(std::string_view(line).substr(0, bar));
    if (folder.size() != 1) break;
    const std::vector<std::string> below = folders_in(std::string_view(line).substr(bar));
    floors[folder[0]].insert(below.begin(), below.end());
  }
  return floors;
}

struct Include {
  std::string header;  // as written between the quotes or the brackets
  std::size_t line;
  bool quoted;
};

std::vector<Include> includes_of(const std::string& text) {
  std::vector<Include> found;
  std::istringstream lines(text);
  std::size_t number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    const std::size_t hash = line.find_first_not_of(" \t");
    if (hash == std::string::npos || line[hash] != '#') continue;
    const std::size_t word = line.find_first_not_of(" \t", hash + 1);
    if (word == std::string::npos || line.compare(word, 7, "include") != 0) continue;
    const std::size_t open = line.find_first_of("\"<", word + 7);
    if (open == std::string::npos) continue;
    const std::size_t close = line.find(line[open] == '"' ? '"' : '>', open + 1);
    if (close == std::string::npos) continue;
    found.push_back({line.substr(open + 1, close - open - 1), number, line[open] == '"'});
  }
  return found;
}

bool is_source(const fs::path& path) {
  return path.extension() == ".cc" || path.extension() == ".h";
}

bool holds_sources(const fs::path& folder) {
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && is_source(entry.path())) return true;
  }
  return false;
}

// The folders of the tree that hold code: those at the top with a
// CMakeLists.txt of their own (a build directory has none) and a source
// file in them.
std::set<std::string> code_folders(const fs::path& root) {
  std::set<std::string> folders;
  for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
    if (entry.is_directory() && fs::exists(entry.path() / "CMakeLists.txt") &&
        holds_sources(entry.path())) {
      folders.insert(entry.path().filename().string());
    }
  }
  return folders;
}

// What is wrong with `file`'s includes in folder `folder` (one line each),
// by the table `floors` over the tree's `folders`.
std::vector<std::string> misplaced_includes(const Floors& floors,
                                            const std::set<std::string>& folders,
                                            const std::string& folder, const std::string& file,
                                            const std::string& text) {
  std::vector<std::string> wrong;
  const std::set<std::string>& allowed = floors.at(folder);
  const bool test = file.ends_with("_test.cc");
  for (const Include& include : includes_of(text)) {
    const std::size_t slash = include.header.find('/');
    const std::string top = slash == std::string::npos ? "" : include.header.substr(0, slash);
    const std::string where = file + ":" + std::to_string(include.line) + ": ";
    if (!folders.contains(top)) {
      // A header of the system's, or one of ours named without its folder.
      if (include.quoted) wrong.push_back(where + "\"" + include.header + "\" names no folder");
      continue;
    }
    if (top == folder || allowed.contains(top) || (test && top == "testsupport")) continue;
    wrong.push_back(where + folder + "/ may not include " + include.header);
  }
  return wrong;
}

TEST(IncludeFloors, TheTableOfTheDocumentNamesEveryFolderOfCode) {
  const fs::path root = testsupport::source_path();
  const Floors floors = floors_of(testsupport::read_file(root / "ARCHITECTURE.md").value_or(""));
  std::set<std::string> in_table;
  for (const auto& [folder, below] : floors) {
    in_table.insert(folder);
    for (const std::string& name : below) {
      EXPECT_TRUE(floors.contains(name))
          << folder << "/ may include " << name << "/, which has no row of its own";
    }
  }
  EXPECT_EQ(in_table, code_folders(root));
}

TEST(IncludeFloors, EveryIncludeKeepsToTheTable) {
  const fs::path root = testsupport::source_path();
  const Floors floors = floors_of(testsupport::read_file(root / "ARCHITECTURE.md").value_or(""));
  ASSERT_FALSE(floors.empty()) << "ARCHITECTURE.md has no table \"| folder | may include |\"";
  const std::set<std::string> folders = code_folders(root);
  std::vector<std::string> wrong;
  std::size_t files = 0;
  for (const std::string& folder : folders) {
    if (!floors.contains(folder)) continue;  // said by the test above
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / folder)) {
      if (!entry.is_regular_file() || !is_source(entry.path())) continue;
      ++files;
      const std::string file = fs::relative(entry.path(), root).string();
      const std::vector<std::string> found = misplaced_includes(
          floors, folders, folder, file, testsupport::read_file(entry.path()).value_or(""));
      wrong.insert(wrong.end(), found.begin(), found.end());
    }
  }
  EXPECT_GT(files, 0u);
  std::string said;
  for (const std::string& line : wrong) said += line + "\n";
  EXPECT_EQ(said, "");
}

// The check itself, on includes it must refuse and those it must let by.
TEST(IncludeFloors, RefusesAnIncludeThatClimbsOrCrosses) {
  const Floors floors = floors_of(
      "| folder | may include |\n"
      "|---|---|\n"
      "| `text/` | |\n"
      "| `collection/` | `text/` |\n"
      "| `console/` | `text/` |\n"
      "| `testsupport/` | every library: `text/` `collection/` `console/` |\n"
      "\n"
      "| `ignored/` | after the table |\n");
  ASSERT_EQ(floors.size(), 4u);
  EXPECT_EQ(floors.at("testsupport"), (std::set<std::string>{"text", "collection", "console"}));
  const std::set<std::string> folders = {"text", "collection", "console", "testsupport"};
  struct Case {
    std::string folder, file, include;
    bool refused;
  };
  // clang-format off
  const Case cases[] = {
      {"collection", "collection/a.cc",       "#include \"text/utf8.h\"",         false},
      {"collection", "collection/a.h",        "#include \"collection/b.h\"",      false},
      {"collection", "collection/a.cc",       "#include <vector>",                false},
      {"collection", "collection/a_test.cc",  "#include \"testsupport/x.h\"",     false},
      {"collection", "collection/a.cc",       "#include \"console/random.h\"",    true},   // across
      {"collection", "collection/a_test.cc",  "#include \"console/random.h\"",    true},
      {"collection", "collection/a.cc",       "#include \"testsupport/x.h\"",     true},   // no test
      {"text",       "text/a.cc",             "#include \"collection/b.h\"",      true},   // up
      {"text",       "text/a.cc",             "  #  include <collection/b.h>",    true},
      {"text",       "text/a.cc",             "#include \"utf8.h\"",              true},   // no folder
  };
  // clang-format on
  for (const Case& c : cases) {
    const std::vector<std::string> wrong =
        misplaced_includes(floors, folders, c.folder, c.file, "// a file\n" + c.include + "\n");
    EXPECT_EQ(wrong.size(), c.refused ? 1u : 0u) << c.file << ": " << c.include;
    if (!wrong.empty()) {
      EXPECT_TRUE(wrong[0].starts_with(c.file + ":2: ")) << wrong[0];
    }
  }
}

}  // namespace
}  // namespace quipset::robustness
