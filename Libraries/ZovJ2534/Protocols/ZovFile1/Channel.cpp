#include "Channel.h"

#include "CsvServices.h"
#include "DirectoryListing.h"

namespace Zov::File1 {

void Channel::Close() {
    while (!files.empty()) files.pop_back();  // last to first
    ForgetCsvTables(*this);
    ForgetDirectoryListing(*this);
}

std::optional<std::u16string> ServiceCall::Text(size_t offset, size_t maxUnits) const {
    // One unit more than the limit tells a text that is too long from one that fills it.
    Zov::Platform::Utf16Field field = Zov::Platform::ReadUtf16Field(body, offset, 2 * (maxUnits + 1));
    if (field.text.size() > maxUnits) return std::nullopt;
    return std::move(field.text);
}

}  // namespace Zov::File1
