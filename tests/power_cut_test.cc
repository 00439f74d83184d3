// The power cut after every operation of a run of each program: what the
// disk comes back with is each file as it was or as the run made it, whole
// (never empty, never cut short), and a conversion the converter reported as
// done is always there.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "collection/collection_lock.h"
#include "companion/run.h"
#include "platform/replacement_file.h"
#include "testsupport/collection_edits.h"
#include "testsupport/dawnlit_in_process.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/power_cut_file_system.h"
#include "testsupport/quillex_in_process.h"
#include "testsupport/quipset_builder.h"
#include "testsupport/replaced_collection.h"
#include "testsupport/source_text.h"
#include "testsupport/state_files_check.h"
#include "testsupport/without_unnamed_files.h"

namespace quipset::robustness {
namespace {

using testsupport::PowerCutFileSystem;
using testsupport::QuillexRun;
using testsupport::run_quillex_in_process;
using testsupport::tagline_source;

using Disk = PowerCutFileSystem::Disk;

// The contents a cut may leave under `name`: nothing there is std::nullopt.
std::optional<std::string> on(const Disk& disk, const std::string& name) {
  auto found = disk.find(name);
  if (found == disk.end()) return std::nullopt;
  return found->second;
}

// Names other than `expected` and temporary names that a cut left.
std::vector<std::string> strays(const Disk& disk, const std::vector<std::string>& expected) {
  std::vector<std::string> found;
  for (const auto& [name, bytes] : disk) {
    if (std::find(expected.begin(), expected.end(), name) != expected.end()) continue;
    if (platform::is_temporary_name(name)) continue;
    found.push_back(name);
  }
  return found;
}

// The contents under temporary names a cut left. Where files can be made
// unnamed, one gets a name only between its link and its rename over the
// destination, and then it is whole; elsewhere it may hold a part.
std::vector<std::string> temporaries(const Disk& disk) {
  std::vector<std::string> found;
  for (const auto& [name, bytes] : disk) {
    if (platform::is_temporary_name(name)) found.push_back(bytes);
  }
  return found;
}

// Each state a cut during the run could leave, by the operation it came
// after (0: before the first).
struct Cuts {
  std::vector<std::vector<Disk>> after;
  void watch(PowerCutFileSystem& files) {
    files.after_operation = [this](const std::vector<Disk>& disks) { after.push_back(disks); };
    files.cut_now();
  }
};

std::string shape_name(bool unnamed_files, bool old_files) {
  return std::string(unnamed_files ? "unnamed files" : "named temporary files") +
         (old_files ? ", replacing" : ", creating");
}

// Over each collection a run may replace: q.TAG the old file or the new
// one, each backup the old file whole, and the old collection never lost.
TEST(PowerCut, AConversionLeavesTheOldFileOrTheNewOneAndASuccessSurvives) {
  const std::string source = tagline_source(40, 3);
  for (const testsupport::ReplacedCollectionScene& scene :
       testsupport::replaced_collection_scenes(3)) {
    // Without unnamed files also without hard links, where the old
    // collection is kept as a copy.
    for (const int layer : {0, 1, 2}) {
      const bool unnamed_files = layer == 0;
      if (layer == 2 && !scene.kept) continue;
      const std::string shape = shape_name(unnamed_files, scene.old.has_value()) +
                                (layer == 2 ? ", no hard links, " : ", ") + scene.name;
      SCOPED_TRACE(shape);
      PowerCutFileSystem files(unnamed_files);
      files.put("q.txt", source);
      if (scene.old) files.put("q.TAG", *scene.old);
      testsupport::WithoutUnnamedFiles without_links(
          files, testsupport::WithoutUnnamedFiles::HardLinks::kRefused);
      Cuts cuts;
      cuts.watch(files);
      QuillexRun converted = run_quillex_in_process(
          {"q.txt"}, layer == 2 ? static_cast<platform::FileSystem&>(without_links) : files);
      ASSERT_EQ(converted.code, 0) << converted.err;
      const std::optional<std::string> made = files.get("q.TAG");
      ASSERT_TRUE(made && made != scene.old);
      ASSERT_EQ(files.get("q.TAG~").has_value(), scene.kept);
      std::vector<std::string> expected = {"q.txt", "q.TAG",
                                           std::string(collection::kLockFileName)};
      if (scene.kept) expected.emplace_back("q.TAG~");

      for (std::size_t cut = 0; cut < cuts.after.size(); ++cut) {
        for (const Disk& disk : cuts.after[cut]) {
          SCOPED_TRACE("cut after operation " + std::to_string(cut));
          testsupport::expect_collection_and_backups(disk, scene, *made);
          EXPECT_EQ(on(disk, "q.txt"), source);
          EXPECT_EQ(strays(disk, expected), std::vector<std::string>{});
          if (unnamed_files) {
            for (const std::string& left : temporaries(disk)) EXPECT_EQ(left, *made);
          }
        }
      }
      // The success was reported after the last operation: a cut then
      // leaves the new file, and the old one beside it where it is kept,
      // whatever else it loses.
      for (const Disk& disk : cuts.after.back()) {
        EXPECT_EQ(on(disk, "q.TAG"), made);
        EXPECT_EQ(on(disk, "q.TAG~"), scene.kept ? scene.old : std::nullopt);
      }
      std::cout << "quillex, " << shape << ": " << cuts.after.size() << " cut points\n";
    }
  }
}

TEST(PowerCut, DawnlitLeavesEachStateFileOldOrNewWhole) {
  for (const testsupport::DawnlitStateScene& scene : testsupport::dawnlit_state_scenes()) {
    for (bool unnamed_files : {true, false}) {
      const std::string shape =
          scene.name() + ", " + (unnamed_files ? "unnamed files" : "named temporary files");
      SCOPED_TRACE(shape);
      PowerCutFileSystem files(unnamed_files);
      const std::map<std::string, std::string> before = scene.files();
      for (const auto& [name, bytes] : before) files.put(name, bytes);
      Cuts cuts;
      cuts.watch(files);
      testsupport::FixedClock clock = testsupport::morning_clock();
      testsupport::DawnlitRun result =
          testsupport::run_dawnlit_in_process({"Q", scene.method}, clock, files);
      ASSERT_EQ(result.code, 0) << result.err;
      const std::optional<std::string> log = files.get("BOOT.LOG");
      const std::optional<std::string> pointer = files.get("Q.POI");
      ASSERT_TRUE(log && log != scene.log_before());
      if (scene.cyclic()) {
        ASSERT_TRUE(pointer && pointer != scene.pointer_before());
      }

      for (std::size_t cut = 0; cut < cuts.after.size(); ++cut) {
        for (const Disk& disk : cuts.after[cut]) {
          SCOPED_TRACE("cut after operation " + std::to_string(cut));
          const std::optional<std::string> log_left = on(disk, "BOOT.LOG");
          const std::optional<std::string> pointer_left = on(disk, "Q.POI");
          EXPECT_TRUE(log_left == scene.log_before() || log_left == log)
              << (log_left ? "\"" + *log_left + "\"" : "no log");
          EXPECT_TRUE(pointer_left == scene.pointer_before() || pointer_left == pointer)
              << (pointer_left ? "\"" + *pointer_left + "\"" : "no pointer");
          EXPECT_EQ(on(disk, "Q.TAG"), before.at("Q.TAG"));
          EXPECT_EQ(strays(disk, {"Q.TAG", "BOOT.LOG", "Q.POI", ".quipset.lock"}),
                    std::vector<std::string>{});
          if (unnamed_files) {
            for (const std::string& left : temporaries(disk)) {
              EXPECT_TRUE(left == *log || left == pointer) << "\"" << left << "\"";
            }
          }
        }
      }
      std::cout << "dawnlit, " << shape << ": " << cuts.after.size() << " cut points\n";
    }
  }
}

// A collection and its pointer file come back as a pair: a cut between
// the replacement of one and of the other never leaves the cycle off.
TEST(PowerCut, CollectionEditsLeaveEachFileOldOrNewAndASuccessSurvives) {
  for (const testsupport::CollectionEdit& edit : testsupport::collection_edits()) {
    for (bool unnamed_files : {true, false}) {
      const std::string shape = edit.name + ", " + shape_name(unnamed_files, true);
      SCOPED_TRACE(shape);
      PowerCutFileSystem files(unnamed_files);
      for (const auto& [name, bytes] : edit.files) files.put(name, bytes);
      Cuts cuts;
      cuts.watch(files);
      std::ostringstream out, err;
      ASSERT_EQ(testsupport::run_collection_edit(edit, out, err, files), 0) << err.str();
      testsupport::EditState before, after;
      for (const std::string& name : edit.watched) {
        const auto found = edit.files.find(name);
        before[name] = found == edit.files.end() ? std::nullopt : std::optional(found->second);
        after[name] = files.get(name);
      }
      for (std::size_t cut = 0; cut < cuts.after.size(); ++cut) {
        for (const Disk& disk : cuts.after[cut]) {
          SCOPED_TRACE("cut after operation " + std::to_string(cut));
          testsupport::EditState left;
          for (const std::string& name : edit.watched) {
            left[name] = on(disk, name);
            // The pointer file is checked with its collection, below.
            if (name == edit.pointer) continue;
            EXPECT_TRUE(left[name] == before[name] || left[name] == after[name])
                << name << ": "
                << (left[name] ? std::to_string(left[name]->size()) + " bytes" : "no file");
          }
          EXPECT_TRUE(testsupport::cycle_old_or_new(edit, before, after, left))
              << "the next pick: " << testsupport::cycle_of(edit, left).next;
          std::vector<std::string> expected = edit.watched;
          expected.emplace_back(collection::kLockFileName);
          // The text edit keeps until it is converted.
          for (const auto& [name, bytes] : disk) {
            if (!edit.kept_prefix.empty() && name.starts_with(edit.kept_prefix))
              expected.push_back(name);
          }
          EXPECT_EQ(strays(disk, expected), std::vector<std::string>{});
        }
      }
      // Each file the run said it wrote survives a cut after its last
      // operation; the pointer file may yet be the pending one, which the
      // next lock settles as the new one.
      for (const Disk& disk : cuts.after.back()) {
        testsupport::EditState left;
        for (const std::string& name : edit.watched) {
          left[name] = on(disk, name);
          if (name != edit.pointer) {
            EXPECT_EQ(left[name], after[name]) << name;
          }
        }
        EXPECT_EQ(testsupport::cycle_of(edit, left), testsupport::cycle_of(edit, after));
      }
      std::cout << "quipset " << shape << ": " << cuts.after.size() << " cut points\n";
    }
  }
}

}  // namespace
}  // namespace quipset::robustness
