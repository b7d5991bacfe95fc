/*
 * Turns the raw setup record into strings and a window mode by fixed offsets; the caller must
 * supply all kSize bytes, as only a pointer arrives.
 */
#include "ChannelSetup.h"

#include "Zov/Platform/ByteCodec.h"

namespace Zov::File1 {

ChannelSetup ChannelSetup::Read(const uint8_t* bytes) {
    const std::span<const uint8_t> record(bytes, kSize);
    constexpr size_t kTextBytes = 2 * kTextUnits;
    ChannelSetup s;
    s.programPath = Zov::Platform::ReadUtf16Field(record, 4, kTextBytes).text;
    s.arguments = Zov::Platform::ReadUtf16Field(record, 4 + kTextBytes, kTextBytes).text;
    s.workingFolder = Zov::Platform::ReadUtf16Field(record, 4 + 2 * kTextBytes, kTextBytes).text;
    // 4 + 6 * 260 = 1564, the last four bytes of the record.
    s.windowMode = Zov::Platform::LoadLE32(bytes + 4 + 6 * kTextUnits);
    return s;
}

}  // namespace Zov::File1
