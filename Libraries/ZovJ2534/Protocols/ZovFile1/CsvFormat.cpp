/*
 * Converts between the bytes of a table file and its rows of cells. Reading decodes the bytes to
 * text, cuts the text into lines and each line into cells. The last two steps run separate state
 * machines over the same quotes and must agree on them, or a line end inside a quoted cell would
 * split its row. Writing goes the other way and quotes the cells that reading would otherwise take
 * apart or drop.
 */
#include "CsvFormat.h"

#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/Text.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace Zov::File1 {
namespace {

constexpr char16_t kSeparator = u';';
constexpr char16_t kQuote = u'"';
constexpr char16_t kComment = u'%';
constexpr char16_t kByteOrderMark = u'\uFEFF';

// What spreadsheet programs and editors put before UTF-8 text when they save it as such.
constexpr uint8_t kUtf8ByteOrderMark[] = {0xEF, 0xBB, 0xBF};

bool StartsWithUtf8Mark(std::span<const uint8_t> bytes) {
    return bytes.size() >= 3 && std::equal(std::begin(kUtf8ByteOrderMark), std::end(kUtf8ByteOrderMark), bytes.begin());
}

bool IsLineEnd(char16_t c) { return c == u'\r' || c == u'\n'; }

// The writer's files end in CR LF as UTF-16LE; an 8-bit file never ends in these four bytes.
bool LooksLikeUtf16(std::span<const uint8_t> bytes) {
    const size_t n = bytes.size();
    // UTF-16 text has an even number of bytes; this test also guards the two reads that follow.
    if (n % 2 != 0 || n < 2) return false;
    if (bytes[0] == 0xFF && bytes[1] == 0xFE) return true;
    return n >= 4 && bytes[n - 4] == 0x0D && bytes[n - 3] == 0 && bytes[n - 2] == 0x0A && bytes[n - 1] == 0;
}

}  // namespace

std::u16string DecodeCsvText(std::span<const uint8_t> bytes) {
    std::u16string text;
    if (LooksLikeUtf16(bytes)) {
        const size_t from = bytes[0] == 0xFF && bytes[1] == 0xFE ? 2 : 0;
        text.reserve((bytes.size() - from) / 2);
        // Zero units are dropped, so decoded text never holds one.
        for (size_t at = from; at + 1 < bytes.size(); at += 2) {
            const char16_t unit = char16_t(Zov::Platform::LoadLE16(bytes.data() + at));
            if (unit != 0) text.push_back(unit);
        }
        return text;
    }
    // After the writer's own form, whose UTF-16 units may begin with the same three bytes.
    if (StartsWithUtf8Mark(bytes)) {
        // Malformed sequences become U+FFFD; zero characters are skipped as in the other forms.
        const std::span<const uint8_t> rest = bytes.subspan(std::size(kUtf8ByteOrderMark));
        text = Zov::Platform::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
        std::erase(text, u'\0');
        return text;
    }
    text.reserve(bytes.size());
    // The bytes 41 00 42 00 become "AB" here, as the zero halves fall away.
    for (uint8_t b : bytes)
        if (b != 0) text.push_back(char16_t(b));
    return text;
}

// Cuts text into lines but keeps quotes and separators for ParseCsvLine. The states exist only to
// tell whether a line end is inside quotes.
std::vector<std::u16string> SplitCsvLines(std::u16string_view text) {
    enum State { Start, Plain, AfterSeparator, AfterOpeningQuote, Quoted, AfterInnerQuote, AfterLineEnd };
    std::vector<std::u16string> lines;
    std::u16string line;
    State state = Start;
    for (char16_t c : text) {
        // A line is stored only when the character after its line end arrives, so that CR LF ends
        // one line and not two. "a", CR, LF, "b" gives two lines; "a", LF, LF, "b" gives the same
        // two, without an empty one between them.
        if (state == AfterLineEnd) {
            lines.push_back(std::move(line));
            line.clear();
            state = Start;
            if (IsLineEnd(c)) continue;  // the second character of CR LF (or LF LF)
        }
        const bool separator = c == kSeparator, quote = c == kQuote, lineEnd = IsLineEnd(c);
        switch (state) {
            case Start:
            case AfterSeparator:
                if (lineEnd) { state = AfterLineEnd; continue; }
                state = separator ? AfterSeparator : quote ? AfterOpeningQuote : Plain;
                break;
            case Plain:
                if (lineEnd) { state = AfterLineEnd; continue; }
                if (separator) state = AfterSeparator;
                break;
            case AfterOpeningQuote:
                // A second quote right away is either an empty quoted cell or the start of a
                // doubled quote; the next character decides. Anything else, a line end included,
                // belongs to the cell.
                state = quote ? AfterInnerQuote : Quoted;
                break;
            case Quoted:
                if (quote) state = AfterInnerQuote;
                break;
            case AfterInnerQuote:
                if (lineEnd) { state = AfterLineEnd; continue; }
                if (separator) state = AfterSeparator;
                else if (quote) state = Quoted;
                break;
            case AfterLineEnd: break;
        }
        line.push_back(c);
    }
    // In Start nothing is pending. Every other state has a line in hand: one without a line end,
    // one whose line end was the last character, or one with a quote left open.
    if (state != Start) lines.push_back(std::move(line));
    return lines;
}

// Takes the quotes off while it cuts: "a;b";c gives the cells a;b and c. A quote inside a cell
// that did not begin with one is an ordinary character.
CsvRow ParseCsvLine(std::u16string_view line) {
    enum State { Start, Plain, AfterSeparator, AfterOpeningQuote, Quoted, AfterInnerQuote };
    CsvRow row;
    std::u16string cell;
    State state = Start;
    auto endCell = [&] {
        row.push_back(std::move(cell));
        cell.clear();
        state = AfterSeparator;
    };
    for (char16_t c : line) {
        switch (state) {
            case Start:
            case AfterSeparator:
                if (c == kSeparator) endCell();
                else if (c == kQuote) state = AfterOpeningQuote;
                else { cell.push_back(c); state = Plain; }
                break;
            case Plain:
                if (c == kSeparator) endCell();
                else cell.push_back(c);
                break;
            case AfterOpeningQuote:
                if (c == kQuote) state = AfterInnerQuote;
                else { cell.push_back(c); state = Quoted; }
                break;
            case Quoted:
                if (c == kQuote) state = AfterInnerQuote;
                else cell.push_back(c);
                break;
            // The quote just read may close the cell or be the first of a pair. In "a""b" the
            // second of the pair is stored and the cell goes on, giving a"b. Other characters
            // after a closing quote are added to the cell.
            case AfterInnerQuote:
                if (c == kSeparator) endCell();
                else if (c == kQuote) { cell.push_back(c); state = Quoted; }
                else cell.push_back(c);
                break;
        }
    }
    // After a separator no cell is pending, so a; has one cell. An empty quoted cell ends in
    // AfterInnerQuote and does count, so a;"" has two.
    if (state != Start && state != AfterSeparator) row.push_back(std::move(cell));
    return row;
}

std::vector<CsvRow> ParseCsv(std::span<const uint8_t> bytes) {
    std::vector<CsvRow> rows;
    // The comment mark is looked for before the quotes are taken off, so a quoted first cell that
    // begins with it is kept as data.
    for (const std::u16string& line : SplitCsvLines(DecodeCsvText(bytes)))
        if (line.empty() || line.front() != kComment) rows.push_back(ParseCsvLine(line));
    return rows;
}

std::u16string FormatCsvRow(const CsvRow& row) {
    std::u16string out;
    for (size_t i = 0; i < row.size(); ++i) {
        const std::u16string& cell = row[i];
        // A first cell starting with the comment mark is quoted too, or the row would read
        // back as a comment line and be lost; so is one starting with U+FEFF, which at the
        // start of the file would read as a byte-order mark.
        const bool quoted = cell.find_first_of(u";\"\r\n") != std::u16string::npos ||
                            (i == 0 && !cell.empty() && (cell.front() == kComment || cell.front() == kByteOrderMark));
        if (!quoted) {
            out += cell;
        } else {
            out.push_back(kQuote);
            for (char16_t c : cell) {
                if (c == kQuote) out.push_back(kQuote);
                out.push_back(c);
            }
            out.push_back(kQuote);
        }
        // The last cell gets its separator too. Without it a row ending in an empty cell would
        // lose that cell when read: a and an empty cell are written as a;; and read back as two.
        out.push_back(kSeparator);
    }
    out += u"\r\n";
    return out;
}

// No rows give an empty file, which reads back as no rows.
std::vector<uint8_t> EncodeCsv(const std::vector<CsvRow>& rows) {
    Zov::Platform::ByteWriter out;
    for (const CsvRow& row : rows) out.Utf16LE(FormatCsvRow(row));
    return out.Take();
}

}  // namespace Zov::File1
