/*
 * Serves the requests that open, read, search, change and save CSV tables. ServeCsv chooses the
 * table, locks it, checks the body against the service's minimum size and passes a CsvCall to
 * RunCsv. A handler writes Head and its data and returns 0, or returns a code through Fail, which
 * leaves its text in the table for ServeCsv to put into an error answer. Handlers read fixed
 * offsets without checking, so they depend on that size check. Edits change the rows in memory
 * only; Save writes them to the file.
 */
#include "CsvServices.h"

#include "CsvCodes.h"
#include "CsvRowList.h"
#include "CsvTables.h"
#include "RangeAnswer.h"

#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/Paths.h"
#include "Zov/Platform/Text.h"

#include <algorithm>
#include <filesystem>

namespace Zov::File1 {
namespace {

using Zov::Platform::LoadLE32;
namespace CS = CsvService;

constexpr size_t kNameUnits = 260;
constexpr size_t kSearchUnits = 1024;
constexpr size_t kCellAnswerUnits = 1024;
// Set (Put a cell, mode 2) grows a table up to these sizes; a larger index is out of bounds
// rather than an allocation the host cannot take.
constexpr size_t kGrowRowLimit = size_t(1) << 20;
constexpr size_t kGrowCellLimit = size_t(1) << 16;

const std::u16string kNoFileMessage = u"You cannot call this service without opening a file before.";
const std::u16string kBadSizeMessage =
    u"The used request has an invalid size. It might be incorrectly defined in ODX or you are using an outdated ODX.";
const std::u16string kBadModeMessage = u"The value specified for Mode is not valid.";

// Each size must cover the last byte its handler reads at a fixed offset. FindAll, for example,
// reads a flag at 2065 and so needs 16 + 2048 + 2 = 2066 bytes. The result 0 marks an unknown id.
size_t MinimumBody(uint32_t id) {
    switch (id) {
        // The open text starts at 536 and takes 256 units: 536 + 512 = 1048.
        case CS::kOpen: return 1048;
        case CS::kSetName: return 4 + 2 * kNameUnits;
        case CS::kClose:
        case CS::kRowCount:
        case CS::kColumnCount: return 4;
        case CS::kSave: return 5;
        case CS::kGetRow: return 8;
        case CS::kFindRow: return 8 + 2 * kSearchUnits;
        case CS::kGetCell: return 12;
        case CS::kPutRow: return 12;  // handle, mode and row index; the cell slots follow
        case CS::kPutCell: return 16 + 2 * kSearchUnits;
        case CS::kFindAll: return 16 + 2 * kSearchUnits + 2;
        default: return 0;  // no service
    }
}

// A new service needs an entry in MinimumBody as well as in RunCsv, or it is answered as unknown.
bool IsService(uint32_t id) { return MinimumBody(id) != 0; }

std::u16string Decimal(size_t n) { return Zov::Platform::Utf8ToUtf16(std::to_string(n)); }

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) { return Zov::Platform::EqualsNoCase(a, b); }

// One request on a chosen table: the answer under construction, or the failure.
struct CsvCall {
    uint32_t id;
    std::span<const uint8_t> body;
    uint32_t handle;  // as the answer names it
    CsvTable& table;
    Zov::Platform::ByteWriter answer;

    // The offset plus four bytes must lie within the service's minimum body.
    uint32_t U32(size_t offset) const { return LoadLE32(body.data() + offset); }
    // The code must not be 0, which means success. An empty message makes ServeCsv use
    // DefaultMessage.
    uint32_t Fail(uint32_t code, std::u16string message = {}) {
        table.message = std::move(message);
        return code;
    }
    // Comes before any other data, as the writer appends in order.
    void Head() {
        answer.U32(id);
        answer.U32(handle);
    }
    // Needs an open file, so handlers test table.file before they call this.
    std::vector<CsvRow>& Rows() { return table.file->Rows(); }
};

// Pads the list with zeros to 16384 units, so a row answer has the same length whatever the row
// holds: 8 bytes of head and 32768 of list.
void PutRowList(Zov::Platform::ByteWriter& w, const CsvRow& row) {
    const std::u16string list = RowListUnits(row);
    w.Utf16LE(list);
    for (size_t i = list.size(); i < kRowListUnits; ++i) w.U16(0);
}

// An error while looking counts as not existing.
bool CsvExists(std::u16string_view name) {
    std::error_code ec;
    return std::filesystem::exists(Zov::Platform::ToNativePath(name), ec);
}

uint32_t Open(CsvCall& c) {
    CsvTable& t = c.table;
    const Zov::Platform::Utf16Field name = Zov::Platform::ReadUtf16Field(c.body, 8, 2 * kNameUnits);
    t.openName = name.text;
    t.openMode = c.U32(528);
    t.encryptionMode = c.U32(532);
    t.openText = Zov::Platform::ReadUtf16Field(c.body, 536, 2 * 256).text;
    // A name without its zero inside the field is not the name the client meant.
    if (!name.terminated || name.text.empty() || !CsvExists(name.text))
        return c.Fail(kCsvNotFound, u"The specified file could not be found.");
    // A table that was already loaded is given up only now that the new file is known to exist. A
    // failure after this point leaves no file open.
    t.file.reset();
    if (t.encryptionMode != 0) return c.Fail(kCsvBadValue, u"The value that was used for EncryptionMode is invalid.");
    // Loaded aside and moved into the table only on success, so the table never holds a file whose
    // loading failed.
    auto file = std::make_unique<CsvFile>(name.text);
    switch (file->Load()) {
        case CsvFile::LoadResult::Loaded: break;
        case CsvFile::LoadResult::CannotOpen: return c.Fail(kCsvCannotOpen, u"The specified file could not be opened.");
        case CsvFile::LoadResult::ReadFailed:
            return c.Fail(kCsvOpenFailed, u"An unexpected error occured while trying to open the file.");
    }
    t.file = std::move(file);
    c.Head();
    return 0;
}

// Renames the table in memory only. The next Save writes to the new name, while openName keeps the
// name given at Open for Save's check.
uint32_t SetName(CsvCall& c) {
    if (!c.table.file) return c.Fail(kCsvNoFile);
    const Zov::Platform::Utf16Field name = Zov::Platform::ReadUtf16Field(c.body, 4, 2 * kNameUnits);
    // A name without its zero inside the field is not the name the client meant.
    if (!name.terminated) return c.Fail(kCsvBadValue, u"The file name is not terminated within 260 characters.");
    c.table.file->SetName(name.text);
    c.Head();
    return 0;
}

uint32_t Close(CsvCall& c) {
    if (!c.table.file) return c.Fail(kCsvNoFile);
    // Drops the rows without saving them; changes not yet saved are lost.
    c.table.file.reset();
    c.Head();
    return 0;
}

// Save asks only for modes it refuses, so the modes that allow saving need no name here.
const char16_t* OpenModeName(uint32_t mode) { return mode == kCsvOpenRead ? u"Read" : u"Unknown"; }

uint32_t Save(CsvCall& c) {
    CsvTable& t = c.table;
    if (!t.file) return c.Fail(kCsvNoFile);
    if (t.openMode != 0 && t.openMode != 2 && t.openMode != kCsvOpenAppend)
        return c.Fail(kCsvNotAllowed, std::u16string(u"Saving not allowed with current Open Mode: ") +
                                          OpenModeName(t.openMode) +
                                          u"; Open the file with one of: ReadWrite, Write or Append as OpenMode.");
    // The byte right after the handle, hence the minimum body of 5.
    const bool overwrite = c.body[4] != 0;
    // Without Overwrite the save is refused while the file named at Open exists, and also while
    // the file it would replace exists.
    if (!overwrite && (CsvExists(t.openName) || CsvExists(t.file->Name())))
        return c.Fail(kCsvFileExists,
                      u"The specified file already exists. Set the Overwrite parameter to 1 if you want to overwrite it.");
    // A failed save leaves the rows in memory, so the client can try again, also under another
    // name.
    if (t.file->Save()) return c.Fail(kCsvWriteFailed, u"Failed to write to the output file.");
    c.Head();
    return 0;
}

uint32_t RowCount(CsvCall& c) {
    if (!c.table.file) return c.Fail(kCsvNoFile);
    c.Head();
    c.answer.U32(uint32_t(c.Rows().size()));
    return 0;
}

uint32_t ColumnCount(CsvCall& c) {
    if (!c.table.file) return c.Fail(kCsvNoFile);
    c.Head();
    // Rows may differ in length and the first one speaks for the table: with rows of 3 and 5 cells
    // the answer is 3.
    c.answer.U32(c.Rows().empty() ? 0 : uint32_t(c.Rows().front().size()));
    return 0;
}

uint32_t GetRow(CsvCall& c) {
    if (!c.table.file) return c.Fail(kCsvNoFile);
    const uint32_t row = c.U32(4);
    // The index is unsigned, so this one test is enough; in an empty table every index fails it.
    if (row >= c.Rows().size())
        return c.Fail(kCsvBadRow, u"The specified RowIndex is out of bounds. Only " + Decimal(c.Rows().size()) +
                                      u" Rows are available in the file.");
    c.Head();
    PutRowList(c.answer, c.Rows()[row]);
    return 0;
}

// Finds the first row whose cell in the given column equals the text, ignoring case, and answers
// the whole row.
uint32_t FindRow(CsvCall& c) {
    if (!c.table.file) return c.Fail(kCsvNoFile);
    const uint32_t column = c.U32(4);
    const std::u16string text = Zov::Platform::ReadUtf16Field(c.body, 8, 2 * kSearchUnits).text;
    const std::vector<CsvRow>& rows = c.Rows();
    const CsvRow* found = nullptr;
    for (size_t r = 0; r < rows.size() && !found; ++r) {
        // A row too short for the column fails the request, but only if the search gets to it.
        // With rows of 3, 3 and 2 cells and column 2, a match in row 1 succeeds; without a match
        // the request fails at row 2.
        if (column >= rows[r].size())
            return c.Fail(kCsvBadColumn, u"At Row Index " + Decimal(r) + u": Only " + Decimal(rows[r].size()) +
                                             u" Columns available.");
        if (EqualsIgnoringCase(rows[r][column], text)) found = &rows[r];
    }
    // An empty table is not a failure: it answers with an empty list, all zeros.
    if (!rows.empty() && !found) return c.Fail(kCsvNothingFound, u"The data you looked for was not found anywhere.");
    c.Head();
    PutRowList(c.answer, found ? *found : CsvRow{});
    return 0;
}

uint32_t GetCell(CsvCall& c) {
    if (!c.table.file) return c.Fail(kCsvNoFile);
    const uint32_t row = c.U32(4), column = c.U32(8);
    if (row >= c.Rows().size())
        return c.Fail(kCsvBadRow, u"The specified row index is out of bounds. Row indices start with 0 and end at "
                                  u"[RowCount - 1].");
    // Tested against this row's own length, which can differ from the count ColumnCount gives.
    if (column >= c.Rows()[row].size())
        return c.Fail(kCsvBadColumn, u"The specified column index is out of bounds. Column indices start with 0 and "
                                     u"end at [ColumnCount - 1].");
    const std::u16string& cell = c.Rows()[row][column];
    c.Head();
    // A longer cell is cut to 1024 units. A cell that fills the field leaves no room for a
    // terminating zero, so the reader must stop at the field's end.
    const size_t units = std::min(cell.size(), kCellAnswerUnits);
    c.answer.Utf16LE(std::u16string_view(cell).substr(0, units));
    for (size_t i = units; i < kCellAnswerUnits; ++i) c.answer.U16(0);
    return 0;
}

// Mode 0 adds the row at the end, 1 replaces the row at the index and 2 inserts before it. The
// answer names the index where the row now stands.
uint32_t PutRow(CsvCall& c) {
    CsvRow row = RowFromSlots(c.body, 12);
    if (!c.table.file) return c.Fail(kCsvNoFile);
    const uint32_t mode = c.U32(4), index = c.U32(8);
    std::vector<CsvRow>& rows = c.Rows();
    if (c.table.openMode == kCsvOpenAppend && mode != 0)
        return c.Fail(kCsvNotAllowed, u"The specified Operation is not allowed because this file was opened with "
                                      u"OpenMode=Append. Either use Mode=RowAdd to append rows or open the file with "
                                      u"another OpenMode.");
    // Mode 0 ignores the index. For the other modes this test makes the access below valid, and as
    // an index equal to the row count fails, an insert cannot add at the end.
    if (mode != 0 && index >= rows.size())
        return c.Fail(kCsvBadRow, u"The specified RowIndex is out of bounds. Only " + Decimal(rows.size()) +
                                      u" Rows are available in the file.");
    uint32_t answered = index;
    switch (mode) {
        case 0:
            // Taken before the row is added: the old count is the new row's index.
            answered = uint32_t(rows.size());
            rows.push_back(std::move(row));
            break;
        case 1: rows[index] = std::move(row); break;
        case 2: rows.insert(rows.begin() + index, std::move(row)); break;
        default: return c.Fail(kCsvBadValue, kBadModeMessage);
    }
    c.Head();
    c.answer.U32(answered);
    return 0;
}

// Mode 0 adds a cell at the end of a row, 1 adds a new row with the text at the column, 2 sets a
// cell and grows the table if needed, 3 replaces an existing cell and 4 inserts a cell before it.
// The answer gives the row and column where the text ended up.
uint32_t PutCell(CsvCall& c) {
    if (!c.table.file) return c.Fail(kCsvNoFile);
    const uint32_t mode = c.U32(4), row = c.U32(8), column = c.U32(12);
    std::u16string text = Zov::Platform::ReadUtf16Field(c.body, 16, 2 * kSearchUnits).text;
    std::vector<CsvRow>& rows = c.Rows();
    // The first row's length stands for the table's width. In an empty table it is 0, so mode 1
    // fails there for every column.
    const size_t n = rows.size(), columns = rows.empty() ? 0 : rows.front().size();
    // Mode 2 is left out because it may grow the table, and mode 1 because it ignores the row
    // index.
    if ((mode == 0 || mode == 3 || mode == 4) && row >= n)
        return c.Fail(kCsvBadRow, u"The specified RowIndex is out of bounds.");
    if ((mode == 1 || mode == 3 || mode == 4) && column >= columns)
        return c.Fail(kCsvBadColumn, u"The specified ColumnIndex is out of bounds.");
    if (c.table.openMode == kCsvOpenAppend && mode != 1)
        return c.Fail(kCsvNotAllowed, u"The specified Operation is not allowed because this file was opened with "
                                      u"OpenMode=Append. Either use Mode=AddToColumn to append rows or open the file "
                                      u"with another OpenMode.");
    const std::u16string noCell = u"The row at the specified index has no cell at the specified index. Consider using "
                                  u"AddToRow or Set if you want to add a cell at the end.";
    uint32_t answerRow = row, answerColumn = column;
    switch (mode) {
        case 0:
            answerColumn = uint32_t(rows[row].size());
            rows[row].push_back(std::move(text));
            break;
        case 1: {
            // The cells before the column stay empty: column 2 gives two empty cells and then the
            // text.
            CsvRow added(size_t(column) + 1);
            added[column] = std::move(text);
            answerRow = uint32_t(rows.size());
            rows.push_back(std::move(added));
            break;
        }
        case 2:
            // The limits apply only where the table would have to grow; a cell that already exists
            // can be set at any index. Both are tested before anything is resized, so a refused
            // request leaves the table unchanged.
            if (row >= n && row >= kGrowRowLimit) return c.Fail(kCsvBadRow, u"The specified RowIndex is out of bounds.");
            if (column >= (row < n ? rows[row].size() : 0) && column >= kGrowCellLimit)
                return c.Fail(kCsvBadColumn, u"The specified ColumnIndex is out of bounds.");
            // Setting row 5 in a table of 3 rows makes 6 rows; rows 3 and 4 have no cells at all.
            if (row >= n) rows.resize(size_t(row) + 1);
            if (column >= rows[row].size()) rows[row].resize(size_t(column) + 1);
            rows[row][column] = std::move(text);
            break;
        case 3:
            // The earlier test used the first row's length, and this row may be shorter.
            if (column >= rows[row].size()) return c.Fail(kCsvBadColumn, noCell);
            rows[row][column] = std::move(text);
            break;
        case 4:
            if (column >= rows[row].size()) return c.Fail(kCsvBadColumn, noCell);
            // The cell at the column and those after it move one place to the right.
            rows[row].insert(rows[row].begin() + column, std::move(text));
            break;
        default: return c.Fail(kCsvBadValue, kBadModeMessage);
    }
    c.Head();
    c.answer.U32(answerRow);
    c.answer.U32(answerColumn);
    return 0;
}

// Kind 0 searches all cells, kind 1 one row and kind 2 one column. Each row is answered at most
// once, with its index, the index of the matching cell and its list. Any other kind finds nothing
// and so fails as such.
uint32_t FindAll(CsvCall& c) {
    if (!c.table.file) return c.Fail(kCsvNoFile);
    const uint32_t kind = c.U32(4), row = c.U32(8), column = c.U32(12);
    const std::u16string text = Zov::Platform::ReadUtf16Field(c.body, 16, 2 * kSearchUnits).text;
    const bool ignoreCase = c.body[2064] != 0, wholeCell = c.body[2065] != 0;
    const std::vector<CsvRow>& rows = c.Rows();
    // Only kind 1 uses the row index; the other kinds ignore it.
    if (kind == 1 && row >= rows.size()) return c.Fail(kCsvBadRow, u"The specified RowIndex is out of bounds.");

    const std::u16string lowered = Zov::Platform::ToLowerAscii(text);
    // An empty search text is found in every cell when parts of cells count, but matches only
    // empty cells when the whole cell must match.
    auto matches = [&](const std::u16string& cell) {
        if (wholeCell) return ignoreCase ? EqualsIgnoringCase(cell, text) : cell == text;
        if (!ignoreCase) return cell.find(text) != std::u16string::npos;
        return Zov::Platform::ToLowerAscii(cell).find(lowered) != std::u16string::npos;
    };
    // Index 0 is a valid match, so no match has to be nullopt.
    auto firstMatch = [&](const CsvRow& r) -> std::optional<uint32_t> {
        for (size_t i = 0; i < r.size(); ++i)
            if (matches(r[i])) return uint32_t(i);
        return std::nullopt;
    };

    c.Head();
    bool any = false;
    // Returns false once the answer is full, which ends the loops below.
    auto add = [&](size_t r, uint32_t cellIndex) {
        any = true;
        const std::u16string list = RowListUnits(rows[r]);
        // The answer store keeps answers under 256 KB: matches that no longer fit are left off.
        if (c.answer.Size() + 8 + 2 * list.size() >= kAnswerCapacity) return false;
        // Entries are not padded as PutRowList's are: a row with the single cell "ab" has a list
        // of 5 units and takes 4 + 4 + 10 = 18 bytes. The next entry follows directly.
        c.answer.U32(uint32_t(r));
        c.answer.U32(cellIndex);
        c.answer.Utf16LE(list);
        return true;
    };
    switch (kind) {
        case 0:
            for (size_t r = 0; r < rows.size(); ++r)
                if (const auto i = firstMatch(rows[r]); i && !add(r, *i)) break;
            break;
        case 1:
            if (const auto i = firstMatch(rows[row])) add(row, *i);
            break;
        case 2:
            // A row too short for the column is skipped here, while FindRow fails on it.
            for (size_t r = 0; r < rows.size(); ++r)
                if (column < rows[r].size() && matches(rows[r][column]) && !add(r, column)) break;
            break;
        default: break;
    }
    // The head already written does no harm, as ServeCsv drops the call's answer when a code comes
    // back.
    if (!any) return c.Fail(kCsvNothingFound, u"No matching data has been found.");
    return 0;
}

// ServeCsv turns unknown ids away before this, so the default is not reached from there.
uint32_t RunCsv(CsvCall& c) {
    switch (c.id) {
        case CS::kOpen: return Open(c);
        case CS::kSetName: return SetName(c);
        case CS::kClose: return Close(c);
        case CS::kSave: return Save(c);
        case CS::kRowCount: return RowCount(c);
        case CS::kColumnCount: return ColumnCount(c);
        case CS::kGetRow: return GetRow(c);
        case CS::kFindRow: return FindRow(c);
        case CS::kGetCell: return GetCell(c);
        case CS::kPutRow: return PutRow(c);
        case CS::kPutCell: return PutCell(c);
        case CS::kFindAll: return FindAll(c);
        default: return 0;
    }
}

// Texts for failures reported without one; codes not listed here get an empty text.
std::u16string DefaultMessage(uint32_t code) {
    if (code == kCsvNoFile) return kNoFileMessage;
    if (code == kCsvBadSize) return kBadSizeMessage;
    return {};
}

}  // namespace

uint32_t ServeCsv(Channel& channel, std::span<const uint8_t> request, uint8_t* response, uint32_t* responseLength) {
    // The caller must pass at least the four bytes of the id, as they are read before any size is
    // tested.
    const uint32_t id = LoadLE32(request.data());
    const std::span<const uint8_t> body = request.subspan(4);
    // This is the one failure given as the return value. Later ones return 0 and carry their code
    // inside the answer.
    if (body.size() < 4) return kRequestTooShort;
    if (*responseLength >= 4) Zov::Platform::StoreLE32(response, id);

    auto fail = [&](uint32_t code, std::u16string_view message) {
        const std::vector<uint8_t> answer =
            RangeErrorAnswer(kCsvErrorTag, id, code, message.empty() ? DefaultMessage(code) : std::u16string(message));
        DeliverRangeAnswer(channel, answer, response, responseLength);
        return 0u;
    };

    CsvChoice choice;
    CsvTables& tables = CsvTables::Instance();
    // Only Open names a handle type as well as a handle; the other services begin with the handle
    // alone.
    if (id == CS::kOpen) {
        // The handle type and handle must be there to choose the table.
        if (body.size() < 8) return fail(kCsvBadSize, {});
        choice = tables.ForOpen(channel, LoadLE32(body.data()), LoadLE32(body.data() + 4));
    } else {
        choice = tables.Find(channel, LoadLE32(body.data()));
    }
    // Without a table there is nothing to lock, so code and text come from the choice itself.
    if (!choice.table) return fail(choice.code, choice.message);

    // Held until the answer is delivered, so the message read after a failure is the one this
    // request left.
    std::lock_guard guard(choice.table->lock);
    CsvTable& table = *choice.table;
    table.message.clear();
    if (!IsService(id)) {
        *responseLength = 0;
        // An unknown id gets an empty response, but only after its handle has led to a table; a
        // bad handle is reported first.
        return 0;
    }
    // Has to come before RunCsv, whose handlers rely on the size.
    if (body.size() < MinimumBody(id)) return fail(kCsvBadSize, {});
    CsvCall call{id, body, choice.handle, table, {}};
    if (const uint32_t code = RunCsv(call)) return fail(code, table.message);
    DeliverRangeAnswer(channel, call.answer.Data(), response, responseLength);
    return 0;
}

void ForgetCsvTables(const Channel& channel) { CsvTables::Instance().Forget(channel); }

}  // namespace Zov::File1
