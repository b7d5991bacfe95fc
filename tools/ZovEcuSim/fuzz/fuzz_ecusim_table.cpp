// The ECU simulator's table as users write it: any text parses into a table or a clear error
// (never both), and a table answers every request from its rules or with a negative response.
//
// Input: the table text, then after a NUL byte (when there is one) a request to ask it.

#include "EcuTable.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Zov::EcuSim;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string_view text = input.substr(0, split);
    std::string error;
    std::optional<Table> table = ParseTable(text, error);
    if (table.has_value() == !error.empty()) std::abort();  // a table, or an error that says why
    if (!table) return 0;
    Bytes request;
    if (split != std::string_view::npos)
        request.assign(input.begin() + std::ptrdiff_t(split) + 1, input.end());
    else
        request = {0x22, 0xF1, 0x90};
    if (request.empty()) return 0;
    if (table->AnswersTo(request).empty()) std::abort();  // silence is an answer of its own
    return 0;
}
