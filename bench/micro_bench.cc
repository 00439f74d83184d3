// The inner loops that decide the converter's time: the CRC-16 over the
// bytes of a record, the source line reader, the scan and check of a whole
// source, and the screen update after every line read and every record
// written; the companion's turning of code page 437 lines into UTF-8, and
// the hash of a tagline's duplicate key that merge and dedupe make of
// every record.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/tagline_collection.h"
#include "collection/source_reader.h"
#include "collection/tagline_key.h"
#include "companion/check.h"
#include "console/clock.h"
#include "console/pc.h"
#include "converter/scan.h"
#include "converter/screen.h"
#include "format/crc16.h"
#include "format/crc16_internal.h"
#include "testsupport/memory_file_system.h"
#include "text/cp437.h"

namespace quipset::bench {
namespace {

std::vector<std::uint8_t> some_bytes(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t state = 1;
  for (std::uint8_t& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

// The definition: one table look-up a byte.
void BM_Crc16ByteStep(benchmark::State& state) {
  std::vector<std::uint8_t> bytes = some_bytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::uint16_t crc = 0;
    for (std::uint8_t byte : bytes) crc = format::crc16_step(crc, byte);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
// 74 bytes: a stored line of 70 characters with its prefix and line end,
// the piece the writer hands over.
BENCHMARK(BM_Crc16ByteStep)->Arg(74)->Arg(4096)->Arg(1 << 20);

void BM_Crc16(benchmark::State& state) {
  std::vector<std::uint8_t> bytes = some_bytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::uint16_t crc = format::crc16(bytes);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
// 24 bytes: just past the pieces left to the tables; 200 bytes: a typical
// record of a few lines.
BENCHMARK(BM_Crc16)->Arg(24)->Arg(74)->Arg(200)->Arg(4096)->Arg(1 << 20);

// The portable tables, which crc16() falls back to without carry-less
// multiplication.
void BM_Crc16Table(benchmark::State& state) {
  std::vector<std::uint8_t> bytes = some_bytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::uint16_t crc = format::internal::crc16_table(bytes, 0);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc16Table)->Arg(24)->Arg(74)->Arg(200)->Arg(4096)->Arg(1 << 20);

// The whole 4096-tagline source, line by line, from memory.
void BM_SourceReader(benchmark::State& state) {
  const std::string source = tagline_source(make_taglines(4096));
  testsupport::MemoryFileSystem files;
  files.put("quotes.txt", testsupport::Bytes(source.begin(), source.end()));
  std::int64_t lines = 0;
  for (auto _ : state) {
    collection::SourceReader reader(files);
    if (reader.open("quotes.txt") != 0) state.SkipWithError("open failed");
    do {
      if (reader.read_line() != 0) state.SkipWithError("read failed");
      benchmark::DoNotOptimize(reader.line().data());
      ++lines;
    } while (!reader.at_end());
    reader.close();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
  state.SetItemsProcessed(lines);
}
BENCHMARK(BM_SourceReader);

// The lines of 4096 taglines in code page 437: as generated (ASCII) with an
// e acute in every eighth line, or with every byte moved above ASCII, so
// that each is a glyph of two or three bytes in UTF-8.
std::vector<std::string> cp437_lines(bool glyphs) {
  std::vector<std::string> lines;
  for (const Tagline& tagline : make_taglines(4096)) {
    for (std::string line : tagline) {
      if (glyphs) {
        for (char& c : line) c = static_cast<char>(0x80 | static_cast<unsigned char>(c));
      } else if (lines.size() % 8 == 0) {
        line[line.size() / 2] = '\x82';
      }
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

// Line by line into one buffer, as extract, pick and grep convert.
void BM_Cp437ToUtf8(benchmark::State& state) {
  const std::vector<std::string> lines = cp437_lines(state.range(0) != 0);
  std::size_t bytes = 0;
  for (const std::string& line : lines) bytes += line.size();
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (const std::string& line : lines) {
      text::append_cp437_to_utf8(out, line);
      out += '\n';
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
// 0: ASCII-heavy, 1: glyph-heavy.
BENCHMARK(BM_Cp437ToUtf8)->Arg(0)->Arg(1);

// A headless PC showing the working screen, as a converter run has it.
class WorkingScreen {
 public:
  WorkingScreen() : input_(::open("/dev/null", O_RDONLY)) {
    pc_ = console::open_headless_pc(clock_, input_);
    screen_.emplace(*pc_);
    screen_->show_screen(converter::ScreenKind::kWorking);
  }
  ~WorkingScreen() {
    screen_.reset();
    pc_->close();
    ::close(input_);
  }
  converter::Screen& screen() { return *screen_; }

 private:
  console::SystemClock clock_;
  int input_;
  std::unique_ptr<console::Pc> pc_;
  std::optional<converter::Screen> screen_;
};

// The 4096-tagline source from memory, in the converter's first pass: the
// rules and the screen update after every line.
void BM_Scan(benchmark::State& state) {
  const std::string source = tagline_source(make_taglines(4096));
  testsupport::MemoryFileSystem files;
  files.put("quotes.txt", testsupport::Bytes(source.begin(), source.end()));
  WorkingScreen working;
  for (auto _ : state) {
    converter::ScanResult scan =
        converter::scan_source("quotes.txt", source.size(), files, working.screen());
    benchmark::DoNotOptimize(scan.tagline_count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_Scan);

// The same source through quipset check, every rule and warning looked at.
void BM_CheckSource(benchmark::State& state) {
  const std::string source = tagline_source(make_taglines(4096));
  testsupport::MemoryFileSystem files;
  files.put("quotes.txt", testsupport::Bytes(source.begin(), source.end()));
  for (auto _ : state) {
    companion::SourceCheck check = companion::check_source(
        files, "quotes.txt",
        [](const companion::SourceFinding& finding) { benchmark::DoNotOptimize(finding.line); });
    benchmark::DoNotOptimize(check.taglines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_CheckSource);

// After every line of the scan: the three counters and the source's bar,
// over a 12 MB source read in lines of 38 bytes.
void BM_ScanLineUpdate(benchmark::State& state) {
  WorkingScreen working;
  constexpr std::uint64_t kFileSize = 12'000'000;
  std::int64_t bytes = 0, lines = 0, taglines = 0;
  for (auto _ : state) {
    bytes += 38;
    lines += 1;
    if (lines % 5 == 0) taglines += 1;
    if (static_cast<std::uint64_t>(bytes) > kFileSize) bytes = lines = taglines = 0;
    working.screen().show_source_counters(bytes, lines, taglines);
    working.screen().show_progress(converter::Panel::kSource, kFileSize,
                                   static_cast<std::uint64_t>(bytes));
    working.screen().check_signals();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ScanLineUpdate);

// After every record of the writer: two counters and the destination's bar.
void BM_WriterRecordUpdate(benchmark::State& state) {
  WorkingScreen working;
  constexpr std::uint32_t kTaglines = 65535;
  std::int64_t bytes = 0;
  std::uint32_t saved = 0;
  for (auto _ : state) {
    bytes += 170;
    if (++saved > kTaglines) bytes = saved = 0;
    working.screen().show_destination_counters(bytes, saved);
    working.screen().show_progress(converter::Panel::kDestination, kTaglines, saved);
    working.screen().check_signals();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_WriterRecordUpdate);

// The key hash of each record of the 4096 taglines as a Quipset file
// stores them (a prefix on each line, CR LF after it), sixteen bytes at a
// time where the processor can (Arg 1) or a byte at a time (Arg 0).
void BM_TaglineKeyHash(benchmark::State& state) {
  std::vector<std::string> records;
  std::size_t bytes = 0;
  for (const Tagline& tagline : make_taglines(4096)) {
    std::string record;
    for (const std::string& line : tagline) record += "  " + line + "\r\n";
    bytes += record.size();
    records.push_back(std::move(record));
  }
  const bool fast = state.range(0) != 0;
  for (auto _ : state) {
    for (const std::string& record : records) {
      benchmark::DoNotOptimize(fast ? collection::tagline_key_hash(record)
                                    : collection::tagline_key_hash_bytewise(record));
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * records.size()));
}
BENCHMARK(BM_TaglineKeyHash)->Arg(0)->Arg(1);

}  // namespace
}  // namespace quipset::bench

BENCHMARK_MAIN();
