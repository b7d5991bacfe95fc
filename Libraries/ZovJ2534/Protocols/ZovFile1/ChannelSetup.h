#pragma once
// The channel setup record of configuration 0x20002 (1568 bytes, little-endian): 4 bytes not
// read, the program path, its arguments and the working folder (UTF-16 fields of 260 units,
// each zero-terminated unless full), then the window mode of service 0.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Zov::File1 {

struct ChannelSetup {
    static constexpr size_t kSize = 1568;
    static constexpr size_t kTextUnits = 260;

    std::u16string programPath;
    std::u16string arguments;
    std::u16string workingFolder;
    uint32_t windowMode = 0;  // 0 default, 1 new console without a window, else no window

    static ChannelSetup Read(const uint8_t* bytes);
};

}  // namespace Zov::File1
