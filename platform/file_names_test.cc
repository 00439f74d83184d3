/*
 * Table tests that pin both path rules through the text they cut from each path, edge cases such
 * as empty names and names of dots included.
 */
#include "platform/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace quipset::platform {
namespace {

TEST(ExtensionStart, IsTheLastDotOfTheFileName) {
  struct Case {
    const char* path;
    const char* before_extension;
  };
  const Case cases[] = {
      {"QUOTES.TXT", "QUOTES"},
      {"my.quotes.TAG", "my.quotes"},
      {"archive.tar.gz", "archive.tar"},
      {"trailing.", "trailing"},
      {"FOO", "FOO"},
      {"", ""},
      // Dots in a directory name are no extension.
      {"my.dir/FOO", "my.dir/FOO"},
      {"../quotes.TAG", "../quotes"},
      {"~/.tags/quotes", "~/.tags/quotes"},
      {"dir/", "dir/"},
      // Dots that start the file name are part of it.
      {".hidden", ".hidden"},
      {"..hidden", "..hidden"},
      {"dir/.hidden.txt", "dir/.hidden"},
      {"..", ".."},
      {".", "."},
  };
  for (const Case& c : cases) {
    std::string_view path = c.path;
    // Comparing the text before the offset covers names without an extension too: "FOO" gives 3,
    // its size, and comes back whole. EXPECT_EQ lets the loop go on after a mismatch, so the path
    // is streamed to tell which row failed.
    EXPECT_EQ(path.substr(0, extension_start(path)), c.before_extension) << c.path;
  }
}

TEST(DirectoryOf, IsWhatComesBeforeTheLastSlash) {
  struct Case {
    const char* path;
    const char* directory;
  };
  const Case cases[] = {
      {"QUOTES.POI", "."}, {"/QUOTES.POI", "/"},     {"../sub/QUOTES.POI", "../sub"},
      {"a/b/c", "a/b"},    {"my.dir/FOO", "my.dir"},
  };
  for (const Case& c : cases) EXPECT_EQ(directory_of(c.path), c.directory) << c.path;
}

}  // namespace
}  // namespace quipset::platform
