// Writes the benchmark's collections into a directory: for each size a
// tagline source (quotesN.txt) and the same taglines in fortune's format
// (quotesN), plus one source of about 25 MB whose first separator comes
// after long runs of lines (quotes_long.txt) and one whose Quipset file
// takes about 25 MB (quotes_full.txt).
#include <fstream>
#include <iostream>
#include <string>

#include "bench/tagline_collection.h"

namespace {

constexpr std::size_t kSizes[] = {100, 4096, 65535};
constexpr std::size_t kLongSourceBytes = 25 * 1000 * 1000;
// Of eight lines of 70 characters, about 600 bytes each in a Quipset file.
constexpr std::size_t kFullTaglines = 42000;

bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) std::cerr << "make_sources: cannot write " << path << "\n";
  return static_cast<bool>(out);
}

int run(const std::string& directory) {
  using namespace quipset::bench;
  std::vector<Tagline> all = make_taglines(kSizes[std::size(kSizes) - 1]);
  for (std::size_t size : kSizes) {
    std::vector<Tagline> some(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(size));
    std::string name = directory + "/quotes" + std::to_string(size);
    if (!write_file(name + ".txt", tagline_source(some))) return 1;
    if (!write_file(name, fortune_source(some))) return 1;
  }
  // The taglines take about 11.5 MB; lines before the first separator make
  // up the rest.
  std::size_t taglines_bytes = tagline_source(all).size();
  std::size_t preamble = kLongSourceBytes > taglines_bytes ? kLongSourceBytes - taglines_bytes : 0;
  if (!write_file(directory + "/quotes_long.txt", tagline_source(all, preamble))) return 1;
  if (!write_file(directory + "/quotes_full.txt",
                  tagline_source(make_full_taglines(kFullTaglines))))
    return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_sources DIRECTORY\n";
    return 2;
  }
  return run(argv[1]);
}
