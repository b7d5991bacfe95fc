#pragma once
// The CSV text format of the table services: semicolon-separated cells, quotes around cells
// that hold a semicolon, a quote or a line end (quotes inside doubled), lines whose first
// character is '%' are comments.
//
// Files are written as UTF-16LE without byte-order mark, each row ending in CR LF. Reading
// accepts that form (recognised by its final CR LF in UTF-16LE, or a UTF-16LE byte-order
// mark), UTF-8 after its byte-order mark (EF BB BF) and, for every other file, the 8-bit
// form: each byte one character of ISO 8859-1, zero bytes skipped, which also reads UTF-16LE
// files holding only characters up to U+00FF.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Zov::File1 {

using CsvRow = std::vector<std::u16string>;

// The characters of a table file's bytes.
std::u16string DecodeCsvText(std::span<const uint8_t> bytes);
// The lines of a text: line ends inside quotes stay in the line; CR, LF and runs of two line
// ends (CR LF, LF LF) end a line; a line end at the end of the text adds no line.
std::vector<std::u16string> SplitCsvLines(std::u16string_view text);
// The cells of one line; a semicolon at the end adds no empty cell, an empty line has none.
CsvRow ParseCsvLine(std::u16string_view line);
// The rows of a table file: every line but comment lines.
std::vector<CsvRow> ParseCsv(std::span<const uint8_t> bytes);

// One row as written: each cell followed by a semicolon, then CR LF.
std::u16string FormatCsvRow(const CsvRow& row);
// The bytes of a table file (UTF-16LE, no byte-order mark).
std::vector<uint8_t> EncodeCsv(const std::vector<CsvRow>& rows);

}  // namespace Zov::File1
