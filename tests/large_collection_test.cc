// The commands that change a collection on collections far larger than the
// memory they may take: each run is held to an address space a fraction of
// its input's size, so a command that held the collection whole would run
// out of memory. What they write is checked by the outside reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/program.h"
#include "testsupport/quipset_builder.h"
#include "testsupport/quipset_check.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::robustness {
namespace {

using testsupport::program_path;
using testsupport::run;
using testsupport::TempDir;
using testsupport::write_file;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

constexpr rlim_t kAddressSpace = 32 << 20;
// Records of 850 lines of 70 characters, about 64 KB each.
constexpr int kLines = 850;
constexpr int kTaglines = 700;

// A tagline of about 64 KB whose words are `name` and its number.
std::string big_record(const std::string& name, int number) {
  std::string line = name + " " + std::to_string(number) + " ";
  line.resize(70, 'x');
  return testsupport::record_text(std::vector<std::string>(kLines, line));
}

// About 45 MB: taglines "NAME 0" to "NAME n-1", and `shared` after them
// when given.
std::string big_collection(const std::string& name, const std::string& shared = "") {
  std::vector<std::string> records;
  for (int n = 0; n < kTaglines; ++n) records.push_back(big_record(name, n));
  if (!shared.empty()) records.push_back(big_record(shared, 0));
  return testsupport::quipset_file(" \xFE Joe", records);
}

TEST(LargeCollection, EditsTakeMemoryForTheIndexNotTheRecords) {
  if (kAddressSanitizer) GTEST_SKIP() << "an address-space limit does not limit memory here";
  TempDir dir;
  const std::string a = big_collection("apple");
  const std::string b = big_collection("berry", "apple");
  ASSERT_GT(a.size(), kAddressSpace);
  write_file(dir / "D.TAG", big_collection("date", "date"));
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string written;
    std::size_t taglines;
    std::string last_line;  // of the written file's last tagline
  } edits[] = {
      {{"merge", "-o", "M.TAG", "A.TAG", "B.TAG"},
       "1400 taglines written, 1 duplicate dropped\n",
       "M.TAG",
       2 * kTaglines,
       "berry 699 "},
      {{"dedupe", "D.TAG"}, "1 duplicate dropped, 700 left\n", "D.TAG", kTaglines, "date 699 "},
      {{"remove", "A.TAG", "0", "699"},
       "removed 2 taglines, 698 left\n",
       "A.TAG",
       kTaglines - 2,
       "apple 698 "},
      {{"add", "B.TAG", "a", "new", "one"},
       "added as tagline 701\na new one\n-- Joe\n",
       "B.TAG",
       kTaglines + 2,
       "a new one"},
      // On a terminal, its editor adding a tagline at the end of the text.
      {{"edit", "B.TAG"}, "702 taglines written\n", "B.TAG", kTaglines + 2, "from the editor"},
  };
  const std::string editor = (dir / "editor.sh").string();
  write_file(editor, "#!/bin/sh\nprintf -- '-----\\nfrom the editor\\n' >> \"$1\"\n");
  std::filesystem::permissions(editor, std::filesystem::perms::owner_all);
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.args[0]);
    write_file(dir / "A.TAG", a);
    write_file(dir / "B.TAG", b);
    std::vector<std::string> args = {program_path("quipset").string()};
    args.insert(args.end(), edit.args.begin(), edit.args.end());
    testsupport::Launch launch{.args = args, .directory = dir.path()};
    launch.address_space_limit = kAddressSpace;
    if (edit.args[0] == "edit") {
      launch.environment = {{"VISUAL", editor}, {"TMPDIR", dir.path().string()}};
      launch.terminal = winsize{.ws_row = 25, .ws_col = 80, .ws_xpixel = 0, .ws_ypixel = 0};
    }
    testsupport::Finished ran = run(launch);
    EXPECT_EQ(ran.code, 0) << ran.err;
    EXPECT_EQ(ran.out, edit.out);
    const std::optional<std::string> written = testsupport::read_file(dir / edit.written);
    ASSERT_TRUE(written);
    const testsupport::CheckedFile checked =
        testsupport::check_quipset(testsupport::bytes_of(*written));
    ASSERT_TRUE(checked.collection) << checked.fault;
    const auto& taglines = checked.collection->taglines;
    ASSERT_EQ(taglines.size(), edit.taglines);
    EXPECT_TRUE(taglines.back().front().starts_with(edit.last_line)) << taglines.back().front();
  }
}

// The fortune import sends the source out as it makes it: a text of many
// entries, each of which it keeps, takes no more memory than one of a few.
TEST(LargeCollection, FortuneImportOfManyEntriesTakesMemoryForAPiece) {
  if (kAddressSanitizer) GTEST_SKIP() << "an address-space limit does not limit memory here";
  TempDir dir;
  // Fewer entries than a collection holds, of eight full lines each.
  std::string text;
  for (int n = 0; n < 64000; ++n) {
    std::string line = "entry " + std::to_string(n) + " ";
    line.resize(69, 'x');
    for (int i = 0; i < 8; ++i) text += line + "\n";
    text += "%\n";
  }
  ASSERT_GT(text.size(), kAddressSpace);
  write_file(dir / "many", text);
  testsupport::Finished ran = run({.args = {program_path("quipset").string(), "import", "--fortune",
                                            "--from", "utf-8", "-o", "MANY.TXT", "many"},
                                   .directory = dir.path(),
                                   .address_space_limit = kAddressSpace});
  EXPECT_EQ(ran.code, 0) << ran.err;
  const std::optional<std::string> source = testsupport::read_file(dir / "MANY.TXT");
  ASSERT_TRUE(source);
  EXPECT_TRUE(source->starts_with("NONE\r\n-----\r\nentry 0 x")) << source->substr(0, 40);
  EXPECT_NE(source->find("entry 63999 x"), std::string::npos);
  EXPECT_GT(source->size(), kAddressSpace);
}

}  // namespace
}  // namespace quipset::robustness
