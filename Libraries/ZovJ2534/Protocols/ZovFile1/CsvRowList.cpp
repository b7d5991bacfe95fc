/*
 * Converts rows between cells and the zero-separated unit lists and fixed slots of the services.
 * RowListUnits cuts a row that is too long, while RowFromSlots stops before the cell that would
 * not fit.
 */
#include "CsvRowList.h"

#include "CsvCodes.h"
#include "RangeAnswer.h"

namespace Zov::File1 {
namespace {

constexpr size_t kSlotBytes = 2048;
constexpr size_t kSlotUnits = kSlotBytes / 2;

}  // namespace

std::u16string RowListUnits(const CsvRow& row) {
    std::u16string list;
    for (const std::u16string& cell : row) {
        if (list.size() > kRowListLastChar) break;
        const std::u16string_view text = cell.empty() ? std::u16string_view(u" ") : std::u16string_view(cell);
        // At most 16381 characters and separators come before the last cell's zero unit; with the
        // two closing ones the list fills 16384 units, the whole field.
        const size_t room = kRowListLastChar + 1 - list.size();
        const bool cut = text.size() > room;
        list.append(text.substr(0, room));
        list.push_back(0);
        if (cut) break;
    }
    list.append(2, u'\0');
    return list;
}

CsvRow RowFromSlots(std::span<const uint8_t> body, size_t offset) {
    CsvRow row;
    size_t listUnits = 1;  // the closing zero unit
    for (size_t k = 0; body.size() >= offset + kSlotUnits + kSlotBytes * k; ++k) {
        std::u16string text = Zov::Platform::ReadUtf16Field(body, offset + kSlotBytes * k, 2 * kSlotUnits).text;
        if (k > 0 && text.empty()) break;
        // The cell and its zero unit are counted before the cell is taken.
        if (listUnits + text.size() + 1 > kRowListLastChar) break;
        listUnits += text.size() + 1;
        row.push_back(std::move(text));
    }
    return row;
}

}  // namespace Zov::File1
