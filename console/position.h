// Places on the 80x25 screen, in the two ways the layers count them. The
// text memory and the writers that store into it directly take a 0-based
// Cell (row, column); the console layer and the screens built on it take a
// 1-based Position (column, row), as the DOS console did. Each is built
// explicitly and neither converts to the other by itself, so a swapped pair
// or a base mixed up shows at the call.
#pragma once

namespace quipset::console {

// Row 0 to 24, column 0 to 79.
struct Cell {
  constexpr explicit Cell(int row_index, int column_index) : row(row_index), column(column_index) {}

  int row;
  int column;

  friend constexpr bool operator==(const Cell&, const Cell&) = default;
};

// Column 1 to 80, row 1 to 25.
struct Position {
  constexpr explicit Position(int column_number, int row_number)
      : column(column_number), row(row_number) {}

  int column;
  int row;

  friend constexpr bool operator==(const Position&, const Position&) = default;
};

// The cell a position stands for.
constexpr Cell cell_of(Position position) { return Cell(position.row - 1, position.column - 1); }

}  // namespace quipset::console
