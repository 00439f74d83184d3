// Memory running out at every allocation a run of each program makes, once
// and from then on, counting up until a run no longer reaches the failure.
// This binary replaces the global operator new: while a failure is armed,
// the n-th allocation (and, from then on, every later one) throws
// std::bad_alloc as an exhausted heap does. What a run writes goes into
// fixed buffers, so the test's own streams need no memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <new>
#include <ostream>
#include <regex>
#include <set>
#include <streambuf>
#include <string>
#include <vector>

#include "bootshow/run.h"
#include "collection/collection_lock.h"
#include "companion/run.h"
#include "console/pc.h"
#include "converter/run.h"
#include "platform/files.h"
#include "testsupport/collection_edits.h"
#include "testsupport/fault_loop.h"
#include "testsupport/fault_plan.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/headless_pc.h"
#include "testsupport/in_directory.h"
#include "testsupport/program.h"
#include "testsupport/quillex_in_process.h"
#include "testsupport/quipset_builder.h"
#include "testsupport/recording_link.h"
#include "testsupport/replaced_collection.h"
#include "testsupport/sanitizer.h"
#include "testsupport/source_text.h"
#include "testsupport/state_files_check.h"
#include "testsupport/temp_dir.h"
#include "testsupport/vt_grid.h"
#include "testsupport/whole_file.h"
#include "testsupport/without_unnamed_files.h"

namespace {

// The plan the allocations count on while one is armed.
quipset::testsupport::FaultPlan* armed_plan = nullptr;

bool allocation_fails() { return armed_plan != nullptr && armed_plan->fails(); }

void* allocate(std::size_t size) {
  if (allocation_fails()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
  if (allocation_fails()) return nullptr;
  void* memory = nullptr;
  std::size_t align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
  return ::posix_memalign(&memory, align, size == 0 ? 1 : size) == 0 ? memory : nullptr;
}

}  // namespace

// The replacements below take their memory from malloc and give it back to
// free, which the compiler cannot see is a matched pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  if (void* memory = allocate(size)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  if (void* memory = allocate_aligned(size, alignment)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return ::operator new(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, alignment);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(memory);
}

namespace quipset::robustness {
namespace {

// A listing without the collection's lock file, which a conversion makes
// once its source is found sound, so before or after an allocation fails.
std::string without_lock_file(std::string listing) {
  const std::string lock = std::string(collection::kLockFileName) + " ";
  if (listing.starts_with(lock)) listing.erase(0, lock.size());
  return listing;
}

using testsupport::dawnlit;
using testsupport::Finished;
using testsupport::Launch;
using testsupport::listing;
using testsupport::program_path;
using testsupport::quillex;
using testsupport::read_file;
using testsupport::run;
using testsupport::tagline_source;
using testsupport::TempDir;
using testsupport::write_file;

// The allocations of what runs while it lives count on `plan`, and the
// plan's one fails. A plan that fails nothing finds a clean run's count.
class FailingAllocation {
 public:
  explicit FailingAllocation(testsupport::FaultPlan& plan) { armed_plan = &plan; }
  ~FailingAllocation() { armed_plan = nullptr; }
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;
};

// A stream over a fixed buffer: writing to it never allocates.
class FixedOutput : public std::streambuf {
 public:
  FixedOutput() : stream_(this) { setp(bytes_, bytes_ + sizeof bytes_); }
  std::ostream& stream() { return stream_; }
  std::string text() const { return std::string(pbase(), pptr()); }

 private:
  char bytes_[1 << 16];
  std::ostream stream_;
};

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

const char* shape(bool persistent) { return persistent ? ", from then on" : ", once"; }

// quillex, in the current directory, headless: the allocations of the run
// and of the PC's end count, those of opening the PC do not.
Outcome convert_failing(testsupport::FaultPlan& plan,
                        platform::FileSystem& files = platform::posix_file_system()) {
  testsupport::HeadlessPc headless(testsupport::system_clock());
  const std::vector<std::string> args = {"q.txt"};
  auto out = std::make_unique<FixedOutput>(), err = std::make_unique<FixedOutput>();
  Outcome outcome;
  {
    FailingAllocation failing(plan);
    outcome.code = converter::run_quillex(args, headless.pc(), files, out->stream(), err->stream());
    headless.close();
  }
  outcome.out = out->text();
  outcome.err = err->text();
  return outcome;
}

// The collection replaced is q.TAG as it was, or the new file with the old
// one kept beside it when the run keeps it; a failure leaves no backup.
TEST(MemoryExhaustion, QuillexEndsAsAnIoErrorAndKeepsTheOldDestination) {
  // Over 64 KiB: several read buffers and output pieces.
  const std::string source = tagline_source(120, 20);
  const std::set<std::string> steps = {"Trying to find source file", "Trying to read source file",
                                       "Trying to open destination file",
                                       "Trying to write to destination file"};
  // Where the old collection is kept, also on a file system without hard
  // links, where it is copied.
  testsupport::WithoutUnnamedFiles without_links(
      platform::posix_file_system(), testsupport::WithoutUnnamedFiles::HardLinks::kRefused);
  for (const testsupport::ReplacedCollectionScene& scene :
       testsupport::replaced_collection_scenes(20)) {
    for (bool links : {true, false}) {
      if (!links && !scene.kept) continue;
      platform::FileSystem& files = links ? platform::posix_file_system() : without_links;
      const std::string where = std::string(scene.name) + (links ? "" : ", copied");
      const auto lay_out = [&](const TempDir& dir) {
        write_file(dir / "q.txt", source);
        if (scene.old) write_file(dir / "q.TAG", *scene.old);
      };
      std::string made, clean_out;
      {
        TempDir dir;
        testsupport::InDirectory in_dir(dir.path());
        lay_out(dir);
        testsupport::FaultPlan clean_plan;
        const Outcome clean = convert_failing(clean_plan, files);
        ASSERT_EQ(clean.code, 0) << clean.err;
        made = read_file(dir / "q.TAG").value();
        clean_out = clean.out;
        ASSERT_EQ(listing(dir.path()).find("q.TAG~") != std::string::npos, scene.kept) << where;
      }
      // What a success says after its message lines.
      const auto notes_of = [](const std::string& out) {
        const std::size_t end = out.find(" seconds.\n");
        return end == std::string::npos ? out : out.substr(end + 10);
      };
      for (bool persistent : {false, true}) {
        const long points =
            testsupport::fail_each_operation(persistent, [&](testsupport::FaultPlan& plan) {
              SCOPED_TRACE("allocation " + std::to_string(plan.fail_at()) + shape(persistent) +
                           ", " + scene.name);
              TempDir dir;
              testsupport::InDirectory in_dir(dir.path());
              lay_out(dir);
              Outcome ran = convert_failing(plan, files);
              const testsupport::CollectionLeft left = testsupport::expect_collection_and_backups(
                  testsupport::files_in(dir.path()), scene, made);
              if (!plan.fired()) {
                EXPECT_EQ(ran.code, 0) << ran.err;
                EXPECT_TRUE(left.replaced);
                EXPECT_EQ(notes_of(ran.out), notes_of(clean_out));
                return;
              }
              EXPECT_EQ(ran.code, 4);
              EXPECT_EQ(ran.out, "");
              const std::string first = "I/O Error #8: Unknown error . . .\n";
              ASSERT_TRUE(ran.err.starts_with(first)) << ran.err;
              std::string step = ran.err.substr(first.size());
              ASSERT_TRUE(step.ends_with("\n")) << ran.err;
              step.pop_back();
              EXPECT_TRUE(steps.contains(step)) << step;
              EXPECT_EQ(without_lock_file(listing(dir.path())),
                        scene.old ? "q.TAG q.txt" : "q.txt");
              if (scene.old) {
                EXPECT_EQ(read_file(dir / "q.TAG"), scene.old);
              }
              EXPECT_FALSE(left.replaced);
            });
        // A conversion allocates its names, its buffers, its index: every
        // one of these points ended the run as above.
        EXPECT_GE(points, 5);
        std::cout << "quillex" << shape(persistent) << ", " << where << ": " << points
                  << " allocation points\n";
      }
    }
  }
}

// dawnlit: the usage log and the pointer file each as they were or wholly
// new, exit 3 with the reasons on standard error, the screen given back.
TEST(MemoryExhaustion, DawnlitKeepsItsStateFilesOldOrNewAndSaysWhy) {
  const std::set<std::string> reasons = {"dawnlit: out of memory\n",
                                         "dawnlit: cannot write BOOT.LOG: Cannot allocate memory\n",
                                         "dawnlit: cannot write Q.POI: Cannot allocate memory\n"};
  for (const testsupport::DawnlitStateScene& scene : testsupport::dawnlit_state_scenes()) {
    for (bool persistent : {false, true}) {
      const long points =
          testsupport::fail_each_operation(persistent, [&](testsupport::FaultPlan& plan) {
            SCOPED_TRACE(scene.name() + ", allocation " + std::to_string(plan.fail_at()) +
                         shape(persistent));
            TempDir dir;
            testsupport::InDirectory in_dir(dir.path());
            scene.lay_out(dir.path());
            testsupport::FixedClock clock = testsupport::morning_clock();
            testsupport::LinkRecord link;
            bool screen_opened = false;
            const std::vector<std::string> args = {"Q", scene.method};
            const bootshow::PcOpener open_pc = [&] {
              auto pc = std::make_unique<console::Pc>(
                  std::make_unique<testsupport::RecordingLink>(link, console::KeyWait::kKey), clock,
                  std::nullopt);
              screen_opened = true;
              return pc;
            };
            auto out = std::make_unique<FixedOutput>(), err = std::make_unique<FixedOutput>();
            Outcome ran;
            {
              FailingAllocation failing(plan);
              ran.code = bootshow::run_dawnlit(args, open_pc, platform::posix_file_system(),
                                               out->stream(), err->stream());
            }
            ran.out = out->text();
            ran.err = err->text();
            if (!plan.fired()) {
              EXPECT_EQ(ran.code, 0) << ran.err;
              EXPECT_EQ(read_file(dir / "BOOT.LOG"), testsupport::DawnlitStateScene::kNewLog);
              return;
            }
            EXPECT_EQ(ran.code, 3);
            // A line for each file not written, or the one line of memory
            // running out.
            ASSERT_FALSE(ran.err.empty());
            for (std::size_t from = 0; from < ran.err.size();) {
              const std::size_t end = ran.err.find('\n', from) + 1;
              EXPECT_TRUE(reasons.contains(ran.err.substr(from, end - from))) << ran.err;
              from = end == 0 ? ran.err.size() : end;
            }
            // Nothing, or the tagline shown (told as text: there is no
            // screen) when only a state file could not be written.
            EXPECT_TRUE(ran.out.empty() ||
                        std::regex_match(ran.out, std::regex("tagline [0-3]\n-- Tester\n")))
                << ran.out;
            if (screen_opened) {
              EXPECT_TRUE(link.closed) << "the screen was not given back";
            }
            // The number after 00001, or the first when there was none.
            scene.expect_old_or_new(dir.path(), {scene.old_files ? "00002" : "00000"});
          });
      EXPECT_GE(points, 10);
      std::cout << "dawnlit " << scene.name() << shape(persistent) << ": " << points
                << " allocation points\n";
    }
  }
}

// quipset: every command ends with "out of memory" and exit 2, its output
// and error before it what the clean run had written up to there.
TEST(MemoryExhaustion, QuipsetSaysSoInEveryCommand) {
  TempDir dir;
  testsupport::InDirectory in_dir(dir.path());
  write_file(dir / "Q.TAG", testsupport::numbered_quipset(40));
  write_file(dir / "mine.txt", "Tester\n-----\n\xE2\x80\x9CQuoted\xE2\x80\x9D \xE2\x80\x94 so\n");
  const std::vector<std::vector<std::string>> commands = {
      {"verify", "Q.TAG", "Q.TAG"},
      {"list", "Q.TAG"},
      {"show", "Q.TAG", "7"},
      {"extract", "Q.TAG"},
      {"import", "mine.txt"},
      {"import", "-o", "MINE.TXT", "mine.txt"},
      {"bogus"},
      // Every allocation of the pattern's compiling and of its automaton.
      {"grep", "-i", "(a|b)*c{1,255}|tagline [0-9]?[13]$|\\<X", "Q.TAG", "Q.TAG"},
  };
  for (const std::vector<std::string>& command : commands) {
    for (bool persistent : {false, true}) {
      const auto run_command = [&](testsupport::FaultPlan& plan) {
        auto out = std::make_unique<FixedOutput>(), err = std::make_unique<FixedOutput>();
        Outcome ran;
        {
          FailingAllocation failing(plan);
          ran.code = companion::run_quipset(command, out->stream(), err->stream(),
                                            platform::posix_file_system(), false);
        }
        ran.out = out->text();
        ran.err = err->text();
        return ran;
      };
      testsupport::FaultPlan clean_plan;
      const Outcome clean = run_command(clean_plan);
      ASSERT_FALSE(clean_plan.fired());
      const std::string clean_out = clean.out, clean_err = clean.err;
      const long points =
          testsupport::fail_each_operation(persistent, [&](testsupport::FaultPlan& plan) {
            SCOPED_TRACE(command[0] + ", allocation " + std::to_string(plan.fail_at()) +
                         shape(persistent));
            const Outcome ran = run_command(plan);
            if (!plan.fired()) return;
            EXPECT_EQ(ran.code, 2);
            // What was written before memory ran out is as a full run wrote it.
            const std::string said = "quipset: out of memory\n";
            ASSERT_TRUE(ran.err.ends_with(said)) << ran.err;
            EXPECT_TRUE(clean_err.starts_with(ran.err.substr(0, ran.err.size() - said.size())))
                << ran.err;
            EXPECT_TRUE(clean_out.starts_with(ran.out)) << ran.out;
          });
      EXPECT_GE(points, 1);
      std::cout << "quipset " << command[0] << shape(persistent) << ": " << points
                << " allocation points\n";
    }
  }
}

// quipset's commands that change a collection: out of memory at any
// allocation, each file is as it was or as a clean run leaves it, whole.
TEST(MemoryExhaustion, QuipsetCollectionEditsLeaveEachFileOldOrNew) {
  for (const testsupport::CollectionEdit& edit : testsupport::collection_edits()) {
    const auto state_of = [&](const TempDir& dir) {
      testsupport::EditState state;
      for (const std::string& name : edit.watched) state[name] = read_file(dir / name);
      return state;
    };
    const auto run_edit = [&](testsupport::FaultPlan& plan, testsupport::EditState& left) {
      TempDir dir;
      testsupport::InDirectory in_dir(dir.path());
      for (const auto& [name, bytes] : edit.files) write_file(dir / name, bytes);
      auto out = std::make_unique<FixedOutput>(), err = std::make_unique<FixedOutput>();
      Outcome ran;
      {
        FailingAllocation failing(plan);
        ran.code = testsupport::run_collection_edit(edit, out->stream(), err->stream(),
                                                    platform::posix_file_system());
      }
      ran.err = err->text();
      left = state_of(dir);
      return ran;
    };
    testsupport::EditState before, after;
    {
      TempDir dir;
      for (const auto& [name, bytes] : edit.files) write_file(dir / name, bytes);
      before = state_of(dir);
    }
    testsupport::FaultPlan clean_plan;
    const Outcome clean = run_edit(clean_plan, after);
    ASSERT_EQ(clean.code, 0) << edit.name << ": " << clean.err;
    for (bool persistent : {false, true}) {
      const long points =
          testsupport::fail_each_operation(persistent, [&](testsupport::FaultPlan& plan) {
            SCOPED_TRACE(edit.name + ", allocation " + std::to_string(plan.fail_at()) +
                         shape(persistent));
            testsupport::EditState left;
            const Outcome ran = run_edit(plan, left);
            if (!plan.fired()) return;
            EXPECT_EQ(ran.code, 2);
            EXPECT_TRUE(ran.err.ends_with("quipset: out of memory\n")) << ran.err;
            for (const std::string& name : edit.watched) {
              if (name == edit.pointer) continue;  // checked with its collection, below
              EXPECT_TRUE(left.at(name) == before.at(name) || left.at(name) == after.at(name))
                  << name;
            }
            EXPECT_TRUE(testsupport::cycle_old_or_new(edit, before, after, left))
                << "the next pick: " << testsupport::cycle_of(edit, left).next;
          });
      EXPECT_GE(points, 1);
      std::cout << "quipset " << edit.name << shape(persistent) << ": " << points
                << " allocation points\n";
    }
  }
}

// The real programs under a limit on their address space (`prlimit --as`),
// from the first limit under which they run to the end down to the last
// one the loader can still start them in, a page at a time. This reaches
// what the in-process walk cannot: main, the runtime's own start, a real
// terminal. The sanitizers' run-time reserves terabytes of address space
// for its shadow memory, so there a limit on it is no limit on memory.
using testsupport::kAddressSanitizer;

struct LimitedRun {
  std::vector<std::string> args;
  std::function<void(const TempDir&)> prepare;
  bool on_terminal = false;
  int clean_code = 0;
  // Pages between two limits tried (a failed conversion on a terminal
  // sounds its alarm for 0.7 s).
  rlim_t pages_apart = 4;
  // Checks a run that did not end cleanly; the directory as it left it.
  std::function<void(const Finished&, const TempDir&)> check;
};

Finished run_limited(const LimitedRun& shape, const TempDir& dir, rlim_t limit) {
  shape.prepare(dir);
  Launch launch{.args = shape.args, .directory = dir.path(), .address_space_limit = limit};
  if (shape.on_terminal) {
    launch.environment = {{"TERM", "xterm"}};
    launch.terminal = winsize{25, 80, 0, 0};
  }
  return run(launch, std::chrono::seconds(10));
}

// Returns the number of limits under which the program ran out of memory.
int sweep_limits(const LimitedRun& shape) {
  // The first limit, to a page, under which the run ends cleanly.
  constexpr rlim_t kPage = 4096;
  rlim_t low = 256 * kPage, high = 65536 * kPage;
  while (high - low > kPage) {
    const rlim_t middle = (low + high) / 2 / kPage * kPage;
    TempDir dir;
    (run_limited(shape, dir, middle).code == shape.clean_code ? high : low) = middle;
  }
  int exhausted = 0;
  for (rlim_t limit = high - kPage; limit > 0; limit -= shape.pages_apart * kPage) {
    SCOPED_TRACE("address space limited to " + std::to_string(limit) + " bytes");
    TempDir dir;
    Finished ran = run_limited(shape, dir, limit);
    EXPECT_FALSE(ran.hung);
    EXPECT_FALSE(ran.signalled) << "killed by signal " << ran.code - 128 << ": " << ran.err;
    EXPECT_EQ(ran.err.find("terminate"), std::string::npos) << ran.err;
    if (ran.code == 127) break;  // the loader could not map the program
    if (shape.on_terminal) {
      testsupport::VtGrid grid(25, 80);
      grid.feed(ran.terminal);
      EXPECT_FALSE(grid.alternate_screen());
      EXPECT_TRUE(grid.cursor_visible());
      EXPECT_TRUE(grid.autowrap());
    }
    if (ran.code == shape.clean_code) continue;
    ++exhausted;
    shape.check(ran, dir);
  }
  return exhausted;
}

const std::string kOldDestination =
    testsupport::quipset_of("Joe", {std::vector<std::string>(20, std::string(70, 'x'))});

void prepare_conversion(const TempDir& dir) {
  write_file(dir / "q.txt", tagline_source(120, 20));
  write_file(dir / "q.TAG", kOldDestination);
}

void check_conversion(const Finished& ran, const TempDir& dir) {
  EXPECT_EQ(ran.code, 4) << ran.err;
  EXPECT_EQ(read_file(dir / "q.TAG"), kOldDestination);
  EXPECT_EQ(without_lock_file(listing(dir.path())), "q.TAG q.txt");
}

TEST(MemoryExhaustion, TheRealProgramsUnderAnAddressSpaceLimit) {
  if (kAddressSanitizer) GTEST_SKIP() << "an address-space limit does not limit memory here";
  const std::string old_log = std::string("01-01-1990") + '\xFE' + "01:01";
  const std::string nine_lines = testsupport::converted_by_quillex(
      "Joe\r\n-----\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n");
  const std::string quipset = testsupport::numbered_quipset(40);
  const std::string grep_pattern = "(a|b)*c{1,255}|tagline [0-9]?[13]$";
  std::string grep_found;
  {
    TempDir dir;
    write_file(dir / "Q.TAG", quipset);
    Finished clean = run({.args = {program_path("quipset").string(), "grep", grep_pattern, "Q.TAG"},
                          .directory = dir.path()});
    ASSERT_EQ(clean.code, 0) << clean.err;
    grep_found = clean.out;
  }
  auto prepare_dawnlit = [&](const std::string& file) {
    return [&, file](const TempDir& dir) {
      write_file(dir / "Q.TAG", file);
      write_file(dir / "BOOT.LOG", old_log);
      write_file(dir / "Q.POI", "00001");
    };
  };
  auto check_dawnlit = [&](bool on_terminal) {
    return [&, on_terminal](const Finished& ran, const TempDir& dir) {
      EXPECT_EQ(ran.code, 3);
      if (!on_terminal) {
        EXPECT_TRUE(ran.err == "dawnlit: out of memory\n" ||
                    ran.err.ends_with(": Cannot allocate memory\n"))
            << ran.err;
      }
      const std::optional<std::string> log = read_file(dir / "BOOT.LOG");
      EXPECT_TRUE(log == old_log || log.value_or("").size() == 16) << log.value_or("(none)");
      EXPECT_EQ(listing(dir.path()), "BOOT.LOG Q.POI Q.TAG");
    };
  };

  const struct {
    const char* name;
    LimitedRun shape;
  } shapes[] = {
      {"quillex, headless",
       {{quillex().string(), "q.txt"},
        prepare_conversion,
        false,
        0,
        4,
        [](const Finished& ran, const TempDir& dir) {
          check_conversion(ran, dir);
          EXPECT_TRUE(ran.err.starts_with("I/O Error #8: Unknown error . . .\nTrying to "))
              << ran.err;
        }}},
      {"quillex, on a terminal",
       {{quillex().string(), "q.txt"}, prepare_conversion, true, 0, 24, check_conversion}},
      {"dawnlit, headless",
       {{dawnlit().string(), "Q", "c"},
        prepare_dawnlit(quipset),
        false,
        0,
        4,
        check_dawnlit(false)}},
      {"dawnlit, a tagline too big on a terminal",
       {{dawnlit().string(), "Q", "c"},
        prepare_dawnlit(nine_lines),
        true,
        1,
        4,
        check_dawnlit(true)}},
      {"quipset verify",
       {{program_path("quipset").string(), "verify", "Q.TAG"},
        [&](const TempDir& dir) { write_file(dir / "Q.TAG", quipset); },
        false,
        0,
        4,
        [](const Finished& ran, const TempDir&) {
          EXPECT_EQ(ran.code, 2);
          EXPECT_EQ(ran.err, "quipset: out of memory\n");
        }}},
      // The pattern's compiling and the matching both take memory: either
      // running out ends the same way, after a part of the full output.
      {"quipset grep",
       {{program_path("quipset").string(), "grep", grep_pattern, "Q.TAG"},
        [&](const TempDir& dir) { write_file(dir / "Q.TAG", quipset); },
        false,
        0,
        2,
        [&](const Finished& ran, const TempDir&) {
          EXPECT_EQ(ran.code, 2);
          EXPECT_EQ(ran.err, "quipset: out of memory\n");
          EXPECT_TRUE(grep_found.starts_with(ran.out)) << ran.out;
        }}},
  };
  for (const auto& [name, shape] : shapes) {
    SCOPED_TRACE(name);
    const int exhausted = sweep_limits(shape);
    EXPECT_GT(exhausted, 0) << "no limit ran the program out of memory";
    std::cout << name << ": " << exhausted << " limits ran out of memory\n";
  }
}

}  // namespace
}  // namespace quipset::robustness
