#pragma once
// Rows as the CSV services carry them: each cell followed by a zero unit (an empty cell as a
// single space), then two more zero units; characters only at unit positions 0 to 16380, so
// a longer row is cut inside the cell that reaches past that position and loses the cells
// after it.

#include "CsvFormat.h"

#include <cstdint>
#include <span>
#include <string>

namespace Zov::File1 {

// The units of a row's list up to and including its final zero units.
std::u16string RowListUnits(const CsvRow& row);

// The cells of a Put-a-row request: slots of 2048 bytes from `offset`, slot k taken when the
// body holds at least offset + 1024 + 2048 k bytes and while the list stays within 16380
// units; the first text is a cell even when empty, a later empty text ends the row.
CsvRow RowFromSlots(std::span<const uint8_t> body, size_t offset);

}  // namespace Zov::File1
