// Directories that work against the programs: symlinks where their files
// go, a directory or a FIFO where a file is expected, and a current
// directory the user may not write in. Neither program follows a link it
// replaces, writes through one, waits on a FIFO, or leaves a stray file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "collection/collection_lock.h"
#include "testsupport/dawnlit_in_process.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/in_directory.h"
#include "testsupport/planting_file_system.h"
#include "testsupport/program.h"
#include "testsupport/quillex_in_process.h"
#include "testsupport/quipset_builder.h"
#include "testsupport/quipset_check.h"
#include "testsupport/shell.h"
#include "testsupport/skip.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::robustness {
namespace {

using testsupport::creating_is_denied;
using testsupport::dawnlit;
using testsupport::Finished;
using testsupport::kNobody;
using testsupport::listing;
using testsupport::quillex;
using testsupport::QuillexRun;
using testsupport::read_file;
using testsupport::run;
using testsupport::run_quillex_in_process;
using testsupport::TempDir;
using testsupport::unprivileged;
using testsupport::write_file;

constexpr const char* kSource = "Joe\r\n-----\r\nabc\r\n-----\r\ndef\r\n";
constexpr std::size_t kConvertedSize = 224;
constexpr const char* kOldDestination = "an older Quipset file";
constexpr const char* kVictim = "a file nobody asked to change";
const std::string kOldLog = std::string("01-01-1990") + '\xFE' + "01:01";

bool is_symlink(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::is_symlink(std::filesystem::symlink_status(path, ignored));
}

bool is_regular(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ignored));
}

// A Quipset file of three taglines, made by the converter.
std::string three_taglines() {
  return testsupport::converted_by_quillex(
      "Joe\r\n-----\r\none\r\n-----\r\ntwo\r\n-----\r\nthree\r\n");
}

Finished run_quillex(const TempDir& dir, const std::string& source = "q.txt") {
  return run({.args = {quillex().string(), source}, .directory = dir.path()},
             std::chrono::seconds(10));
}

Finished run_dawnlit(const TempDir& dir, const std::string& name = "Q") {
  return run({.args = {dawnlit().string(), name, "c"}, .directory = dir.path()},
             std::chrono::seconds(10));
}

// A symlink where a program's file goes is replaced by the new file; the
// file it pointed at, or the name a dangling one names, is left alone.
TEST(HostileDirectory, ASymlinkAtAFileIsReplacedNotFollowed) {
  const std::string quipset = three_taglines();
  struct Case {
    const char* what;
    const char* link;  // the file the program replaces
    bool dangling;
  };
  const Case cases[] = {
      {"Quipset file", "q.TAG", false}, {"Quipset file, dangling link", "q.TAG", true},
      {"usage log", "BOOT.LOG", false}, {"usage log, dangling link", "BOOT.LOG", true},
      {"pointer file", "Q.POI", false}, {"pointer file, dangling link", "Q.POI", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (!c.dangling) write_file(dir / "victim", kVictim);
    std::filesystem::create_symlink(dir / "victim", dir / c.link);
    const bool converting = std::string(c.link) == "q.TAG";
    Finished ran;
    if (converting) {
      write_file(dir / "q.txt", kSource);
      ran = run_quillex(dir);
    } else {
      write_file(dir / "Q.TAG", quipset);
      ran = run_dawnlit(dir);
    }
    ASSERT_FALSE(ran.hung);
    EXPECT_EQ(ran.code, 0) << ran.err;
    EXPECT_TRUE(is_regular(dir / c.link));
    EXPECT_EQ(read_file(dir / "victim"), c.dangling ? std::nullopt : std::optional(kVictim));
    if (converting) {
      EXPECT_EQ(read_file(dir / "q.TAG").value_or("").size(), kConvertedSize);
    } else {
      EXPECT_EQ(read_file(dir / "BOOT.LOG").value_or("").size(), 16u);
      // A pointer file read through the link holds no number: 0, so 1 is next.
      const bool pointer_read = std::string(c.link) == "Q.POI" && !c.dangling;
      EXPECT_EQ(read_file(dir / "Q.POI"), pointer_read ? "00001" : "00000");
    }
  }
}

using testsupport::PlantingFileSystem;

// A symlink planted at the temporary name, to a file that does not exist
// yet: were it followed, creating the temporary file would create that
// file. Planted once, the run goes on under another name; planted at every
// name the program tries, the run fails without having written anywhere.
TEST(HostileDirectory, ASymlinkPlantedAtTheTemporaryNameIsNeverFollowed) {
  const std::string quipset = three_taglines();
  for (int plants : {1, 1000}) {
    SCOPED_TRACE(plants == 1 ? "planted once" : "planted at every name");
    const bool succeeds = plants == 1;
    {
      SCOPED_TRACE("quillex");
      TempDir dir;
      testsupport::InDirectory in_dir(dir.path());
      write_file(dir / "q.txt", kSource);
      write_file(dir / "q.TAG", kOldDestination);
      PlantingFileSystem files(platform::posix_file_system(), dir / "created", plants);
      QuillexRun converted = run_quillex_in_process({"q.txt"}, files);
      EXPECT_FALSE(std::filesystem::exists(dir / "created"));
      ASSERT_FALSE(files.planted.empty());
      for (const std::string& link : files.planted) EXPECT_TRUE(is_symlink(link)) << link;
      if (succeeds) {
        EXPECT_EQ(converted.code, 0) << converted.err;
        EXPECT_EQ(read_file(dir / "q.TAG").value_or("").size(), kConvertedSize);
      } else {
        EXPECT_EQ(converted.code, 4);
        EXPECT_EQ(converted.err, "I/O Error #" + std::to_string(EEXIST) +
                                     ": Unknown error . . .\nTrying to open destination file\n");
        EXPECT_EQ(read_file(dir / "q.TAG"), kOldDestination);
      }
    }
    {
      SCOPED_TRACE("dawnlit");
      TempDir dir;
      testsupport::InDirectory in_dir(dir.path());
      write_file(dir / "Q.TAG", quipset);
      write_file(dir / "BOOT.LOG", kOldLog);
      // The lock file is there already, as after the first cyclic run.
      write_file(dir / std::string(collection::kLockFileName), "");
      PlantingFileSystem files(platform::posix_file_system(), dir / "created",
                               succeeds ? 2 : plants);  // once for each state file
      testsupport::FixedClock clock = testsupport::morning_clock();
      testsupport::DawnlitRun result =
          testsupport::run_dawnlit_in_process({"Q", "c"}, clock, files);
      EXPECT_FALSE(std::filesystem::exists(dir / "created"));
      if (succeeds) {
        EXPECT_EQ(files.planted.size(), 2u);
        EXPECT_EQ(result.code, 0) << result.err;
        EXPECT_NE(read_file(dir / "BOOT.LOG"), kOldLog);
        EXPECT_EQ(read_file(dir / "Q.POI"), "00000");
      } else {
        EXPECT_EQ(result.code, 3);
        const std::string exists = std::strerror(EEXIST);
        EXPECT_EQ(result.err, "dawnlit: cannot write BOOT.LOG: " + exists +
                                  "\ndawnlit: cannot write Q.POI: " + exists + "\n");
        EXPECT_EQ(read_file(dir / "BOOT.LOG"), kOldLog);
        EXPECT_FALSE(read_file(dir / "Q.POI"));
      }
    }
  }
}

TEST(HostileDirectory, ADirectoryAtTheDestinationStaysAsItWas) {
  TempDir dir;
  write_file(dir / "q.txt", kSource);
  std::filesystem::create_directory(dir / "q.TAG");
  write_file(dir / "q.TAG" / "inside", kVictim);
  Finished ran = run_quillex(dir);
  ASSERT_FALSE(ran.hung);
  EXPECT_EQ(ran.code, 4);
  // Refused as creating a file of that name would be, before anything is
  // written.
  EXPECT_EQ(ran.err, "I/O Error #5: File access denied\nTrying to open destination file\n");
  EXPECT_EQ(listing(dir.path()), ".quipset.lock q.TAG q.txt");
  EXPECT_EQ(listing(dir / "q.TAG"), "inside");
  EXPECT_EQ(read_file(dir / "q.TAG" / "inside"), kVictim);
}

// A source that is no regular file (a FIFO, a device) has no size: the
// converter refuses it as a file of 0 bytes before ever opening it, so it
// neither waits for a FIFO's writer nor reads a device for ever.
TEST(HostileDirectory, ASourceThatIsNoRegularFileIsRefusedAtOnce) {
  struct Case {
    const char* what;
    bool fifo;
    bool writer;
  };
  const Case cases[] = {
      {"FIFO without a writer", true, false},
      {"FIFO held open by a silent writer", true, true},
      {"endless device", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.fifo) {
      ASSERT_EQ(::mkfifo((dir / "q.txt").c_str(), 0644), 0);
    } else {
      std::filesystem::create_symlink("/dev/zero", dir / "q.txt");
    }
    // Read and write, so the open does not wait for a reader either.
    int writer = c.writer ? ::open((dir / "q.txt").c_str(), O_RDWR | O_NONBLOCK) : -1;
    Finished ran = run_quillex(dir);
    if (writer >= 0) ::close(writer);
    ASSERT_FALSE(ran.hung);
    EXPECT_EQ(ran.code, 6);
    EXPECT_EQ(ran.err,
              "Invalid source file. File with 0 bytes.\n"
              "quillex: quipset check q.txt lists every problem with its line\n");
    EXPECT_EQ(listing(dir.path()), "q.txt");
  }
}

// FIFOs planted under dawnlit's file names: the open and the reads never
// wait, a FIFO Quipset file is no Quipset file, and a FIFO state file reads
// as empty (or unreadable) and is replaced by a regular file.
TEST(HostileDirectory, DawnlitNeverWaitsOnAFifo) {
  const std::string quipset = three_taglines();
  struct Case {
    const char* fifo;
    bool writer;
    int code;
    const char* pointer;  // the pointer file afterwards
  };
  // A FIFO without a writer reads as an empty file; with a silent writer a
  // read would wait, so it fails, and the file counts as missing. An empty
  // pointer file holds 0, a missing one none.
  const Case cases[] = {
      {"Q.TAG", false, 2, nullptr},   {"Q.TAG", true, 2, nullptr},  {"BOOT.LOG", false, 0, "00000"},
      {"BOOT.LOG", true, 0, "00000"}, {"Q.POI", false, 0, "00001"}, {"Q.POI", true, 0, "00000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fifo) + (c.writer ? ", held open by a silent writer" : ""));
    TempDir dir;
    if (std::string(c.fifo) != "Q.TAG") write_file(dir / "Q.TAG", quipset);
    ASSERT_EQ(::mkfifo((dir / c.fifo).c_str(), 0644), 0);
    int writer = c.writer ? ::open((dir / c.fifo).c_str(), O_RDWR | O_NONBLOCK) : -1;
    Finished ran = run_dawnlit(dir);
    if (writer >= 0) ::close(writer);
    ASSERT_FALSE(ran.hung);
    EXPECT_EQ(ran.code, c.code) << ran.out << ran.err;
    EXPECT_EQ(ran.err, "");
    if (c.code == 2) {
      EXPECT_NE(ran.out.find("Invalid Quipset!"), std::string::npos) << ran.out;
      EXPECT_EQ(listing(dir.path()), "Q.TAG");
    } else {
      EXPECT_EQ(listing(dir.path()), ".quipset.lock BOOT.LOG Q.POI Q.TAG");
      EXPECT_TRUE(is_regular(dir / c.fifo));
      EXPECT_EQ(read_file(dir / "Q.POI"), c.pointer);
    }
  }
}

// The unprivileged user in a directory it may not write in. The denial is
// checked first: run by the superuser without dropping its powers, the
// cases would pass for the wrong reason.
class UnwritableDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copies of the programs the unprivileged user can reach, wherever the
    // build tree lies (a private temporary clone, say).
    std::filesystem::create_directory(programs_);
    for (const auto& program : {quillex(), dawnlit()}) {
      std::filesystem::copy_file(program, programs_ / program.filename());
    }
    if (!unprivileged([this] {
          return ::access(quillex_.c_str(), X_OK) == 0 && ::access(dawnlit_.c_str(), X_OK) == 0;
        })) {
      QUIPSET_SKIP_OUTSIDE_CI() << "the unprivileged user (uid " << kNobody
                                << ") cannot reach the programs in this build tree";
    }
    std::filesystem::create_directory(locked_);
    ::chmod(locked_.c_str(), 0555);
    if (!creating_is_denied(locked_)) {
      QUIPSET_SKIP_OUTSIDE_CI() << "permission bits do not stop the user these tests run as";
    }
  }

  Finished run_in(const std::filesystem::path& directory, std::vector<std::string> args) {
    return run({.args = std::move(args), .directory = directory, .as_unprivileged_user = true},
               std::chrono::seconds(10));
  }

  TempDir scratch_;
  std::filesystem::path locked_ = scratch_ / "locked";
  std::filesystem::path programs_ = scratch_ / "bin";
  std::string quillex_ = (programs_ / "quillex").string();
  std::string dawnlit_ = (programs_ / "dawnlit").string();
};

TEST_F(UnwritableDirectory, TheConverterCannotCreateItsFileAndLeavesTheOldOne) {
  write_file(locked_ / "q.txt", kSource);
  // Even a destination anyone may write to is never written in place.
  write_file(locked_ / "q.TAG", kOldDestination);
  ::chmod((locked_ / "q.TAG").c_str(), 0666);
  Finished ran = run_in(locked_, {quillex_, "q.txt"});
  ASSERT_FALSE(ran.hung);
  EXPECT_EQ(ran.code, 4);
  EXPECT_EQ(ran.err, "I/O Error #5: File access denied\nTrying to open destination file\n");
  EXPECT_EQ(read_file(locked_ / "q.TAG"), kOldDestination);
  EXPECT_EQ(listing(locked_), "q.TAG q.txt");
}

TEST_F(UnwritableDirectory, DawnlitReportsTheStateFileItCannotWrite) {
  const std::string quipset = three_taglines();
  const std::string denied = std::strerror(EACCES);
  {
    SCOPED_TRACE("current directory locked");
    write_file(locked_ / "Q.TAG", quipset);
    write_file(locked_ / "BOOT.LOG", kOldLog);
    ::chmod((locked_ / "BOOT.LOG").c_str(), 0666);
    Finished ran = run_in(locked_, {dawnlit_, "Q", "c"});
    ASSERT_FALSE(ran.hung);
    EXPECT_EQ(ran.code, 3);
    EXPECT_EQ(ran.err, "dawnlit: cannot write BOOT.LOG: " + denied +
                           "\ndawnlit: cannot write Q.POI: " + denied + "\n");
    EXPECT_EQ(read_file(locked_ / "BOOT.LOG"), kOldLog);
    EXPECT_EQ(listing(locked_), "BOOT.LOG Q.TAG");
  }
  {
    SCOPED_TRACE("only the Quipset file's directory locked");
    std::filesystem::path home = scratch_ / "home";
    std::filesystem::create_directory(home);
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(home.c_str(), kNobody, kNobody), 0);
    }
    write_file(locked_ / "Q.POI", "00001");
    Finished ran = run_in(home, {dawnlit_, (locked_ / "Q").string(), "c"});
    ASSERT_FALSE(ran.hung);
    EXPECT_EQ(ran.code, 3);
    EXPECT_EQ(ran.err,
              "dawnlit: cannot write " + (locked_ / "Q.POI").string() + ": " + denied + "\n");
    // The log comes first and is written whole.
    EXPECT_EQ(read_file(home / "BOOT.LOG").value_or("").size(), 16u);
    EXPECT_EQ(read_file(locked_ / "Q.POI"), "00001");
    EXPECT_EQ(listing(locked_), "BOOT.LOG Q.POI Q.TAG");
  }
}

// A directory its user may write but not read (mode 0333): the lock of a
// collection there is still the one every writer meets, so adds at once
// lose no tagline, and neither do cyclic picks among them take a step twice.
TEST(UnreadableDirectory, EditsAtOnceShareTheLock) {
  TempDir scratch;
  const std::filesystem::path programs = scratch / "bin";
  std::filesystem::create_directory(programs);
  const std::filesystem::path quipset = programs / "quipset";
  std::filesystem::copy_file(testsupport::program_path("quipset"), quipset);
  const std::filesystem::path hidden = scratch / "hidden";
  std::filesystem::create_directory(hidden);
  write_file(hidden / "Q.TAG", testsupport::numbered_quipset(20));
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(hidden.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown((hidden / "Q.TAG").c_str(), kNobody, kNobody), 0);
  }
  ::chmod(hidden.c_str(), 0333);
  if (!unprivileged([&] {
        return ::access(quipset.c_str(), X_OK) == 0 && ::access(hidden.c_str(), R_OK) != 0 &&
               ::access(hidden.c_str(), W_OK | X_OK) == 0;
      })) {
    QUIPSET_SKIP_OUTSIDE_CI() << "the unprivileged user (uid " << kNobody
                              << ") cannot reach the programs, or reads the directory";
  }
  const std::string program = testsupport::shell_quoted(quipset.string());
  const std::string script = "cd " + testsupport::shell_quoted(hidden.string()) +
                             " || exit 1; for w in 1 2 3 4 5 6 7 8; do (for i in 1 2 3 4 5; do " +
                             program + " add Q.TAG writer $w adds $i >/dev/null || echo failed; " +
                             program +
                             " pick --no-author Q.TAG c >/dev/null || echo failed; done) & "
                             "pids=\"$pids $!\"; done; wait $pids";
  Finished ran = run({.args = {"/bin/sh", "-c", script},
                      .directory = scratch.path(),
                      .as_unprivileged_user = true},
                     std::chrono::seconds(120));
  ASSERT_FALSE(ran.hung);
  EXPECT_EQ(ran.out, "");
  EXPECT_EQ(ran.err, "");
  ::chmod(hidden.c_str(), 0755);
  const testsupport::CheckedFile checked =
      testsupport::check_quipset(testsupport::bytes_of(read_file(hidden / "Q.TAG").value_or("")));
  ASSERT_TRUE(checked.collection) << checked.fault;
  EXPECT_EQ(checked.collection->taglines.size(), 60u);
  // Forty steps of the cycle from its start: the pointer holds the last.
  EXPECT_EQ(read_file(hidden / "Q.POI"), "00039");
}

}  // namespace
}  // namespace quipset::robustness
