#include "console/position.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "console/text_memory.h"

namespace quipset::console {
namespace {

// Whether a bare pair of numbers would be taken for a T without its name.
template <class T>
concept takes_bare_pair = requires(void (*use)(T)) {
  use({1, 2});
};

// The point of the two types: neither is made from bare numbers nor from the
// other without being named at the call.
static_assert(!takes_bare_pair<Cell>);
static_assert(!takes_bare_pair<Position>);
static_assert(!std::is_convertible_v<Position, Cell>);
static_assert(!std::is_convertible_v<Cell, Position>);
static_assert(!std::is_constructible_v<Cell, Position>);
static_assert(!std::is_constructible_v<Position, Cell>);

TEST(Position, StandsForTheCellOneRowAndOneColumnEarlier) {
  EXPECT_EQ(cell_of(Position(1, 1)), Cell(0, 0));
  EXPECT_EQ(cell_of(Position(80, 25)), Cell(24, 79));
  EXPECT_EQ(cell_of(Position(23, 10)), Cell(9, 22));
}

TEST(Cell, OffsetCountsRowsOf160BytesAndColumnsOf2) {
  EXPECT_EQ(offset_of(Cell(0, 0)), 0);
  EXPECT_EQ(offset_of(Cell(2, 25)), 2 * 160 + 25 * 2);
  EXPECT_EQ(offset_of(Cell(24, 79)), kScreenBytes - 2);
}

}  // namespace
}  // namespace quipset::console
