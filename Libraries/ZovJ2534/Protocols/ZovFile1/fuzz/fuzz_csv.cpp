// Table files as the CSV services read them: whatever the bytes, the rows that load must be
// written and loaded again unchanged, and each row's list must fit its answer field.

#include "CsvFormat.h"
#include "CsvRowList.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Zov::File1;
    const std::vector<CsvRow> rows = ParseCsv({data, size});
    if (ParseCsv(EncodeCsv(rows)) != rows) std::abort();
    for (const CsvRow& row : rows)
        if (RowListUnits(row).size() > 16384) std::abort();
    return 0;
}
