#include "ChannelSetup.h"

#include "Zov/Platform/ByteCodec.h"

namespace Zov::File1 {
namespace {

std::u16string SetupField(const uint8_t* at, size_t units) {
    std::u16string text;
    for (size_t i = 0; i < units; ++i) {
        const char16_t unit = char16_t(Zov::Platform::LoadLE16(at + 2 * i));
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

}  // namespace

ChannelSetup ChannelSetup::Read(const uint8_t* bytes) {
    ChannelSetup s;
    s.programPath = SetupField(bytes + 4, kTextUnits);
    s.arguments = SetupField(bytes + 4 + 2 * kTextUnits, kTextUnits);
    s.workingFolder = SetupField(bytes + 4 + 4 * kTextUnits, kTextUnits);
    s.windowMode = Zov::Platform::LoadLE32(bytes + 4 + 6 * kTextUnits);
    return s;
}

}  // namespace Zov::File1
