#include "Channel.h"

#include "Programs.h"
#include "CsvServices.h"
#include "DirectoryListing.h"

namespace Zov::File1 {

void Channel::Reset() {
    while (!files.empty()) files.pop_back();  // last to first
    ForgetCsvTables(*this);
    ForgetDirectoryListing(*this);
    setup = ChannelSetup{};
    answer.Clear();
    ForgetProgram(std::move(tracked));
}

std::optional<std::u16string> ServiceCall::Text(size_t offset, size_t maxUnits) const {
    std::u16string text;
    for (size_t at = offset; at + 1 < body.size(); at += 2) {
        const char16_t unit = char16_t(Zov::Platform::LoadLE16(body.data() + at));
        if (unit == 0) break;
        if (text.size() == maxUnits) return std::nullopt;
        text.push_back(unit);
    }
    return text;
}

}  // namespace Zov::File1
