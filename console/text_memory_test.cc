/*
 * Checks that the cell view and the byte view of the text memory agree on where things lie, and
 * that only writes that land reach the observer. Each test builds its own memory, so nothing
 * carries over between them. The adapter status at the end shares no state with the memory.
 */
#include "console/text_memory.h"

#include <gtest/gtest.h>

#include "testsupport/counting_observer.h"

namespace quipset::console {
namespace {

using testsupport::CountingObserver;

TEST(TextMemory, CellsLieAtRowTimes160PlusColumnTimes2) {
  TextMemory memory;
  memory.set_cell(Cell(2, 25), 'G', 0x9A);
  EXPECT_EQ(memory.read_byte(2 * 160 + 25 * 2), 'G');
  EXPECT_EQ(memory.read_byte(2 * 160 + 25 * 2 + 1), 0x9A);
  // The last cell: 24 * 160 + 79 * 2 = 3998, leaving 3999, the last byte of the image, for its
  // attribute.
  memory.write_byte(24 * 160 + 79 * 2, 0xBC);
  EXPECT_EQ(memory.character(Cell(24, 79)), 0xBC);
}

TEST(TextMemory, WritesOutsideTheScreenAreDropped) {
  TextMemory memory;
  CountingObserver observer;
  memory.set_observer(&observer);
  ScreenImage before = memory.image();
  memory.write_byte(4000, 1);
  memory.set_cell(Cell(25, 0), 'x', 7);
  // Column 80 has to be refused as a column: its offset would be 160, a valid byte that belongs to
  // row 1, column 0.
  memory.set_cell(Cell(0, 80), 'x', 7);
  memory.set_cell(Cell(-1, 0), 'x', 7);
  EXPECT_EQ(memory.image(), before);
  EXPECT_EQ(memory.read_byte(5000), 0);
  EXPECT_EQ(observer.changes, 0);
}

TEST(TextMemory, CopyImageAndChangesAreObserved) {
  TextMemory memory;
  CountingObserver observer;
  memory.set_observer(&observer);
  ScreenImage image;
  for (int i = 0; i < kScreenBytes; ++i) image[i] = static_cast<std::uint8_t>(i);
  std::uint64_t generation = memory.generation();
  memory.copy_image(image);
  EXPECT_EQ(memory.image(), image);
  EXPECT_EQ(observer.changes, 1);
  EXPECT_GT(memory.generation(), generation);
}

TEST(AdapterStatus, RetraceBitToggles) {
  AdapterStatus status;
  // A writer waits while bit 0 is set, then while it is clear: two reads
  // at most each time.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(status.read() & 1, i % 2 == 0 ? 1 : 0) << i;
}

}  // namespace
}  // namespace quipset::console
