#pragma once
// A file object of a channel: an open text file or a serial port, addressed by the handle
// value its open service answered (for a serial port also by its settings).

#include "SerialPort.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace Zov::File1 {

struct FileObject {
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    uint32_t handle = 0;
    std::unique_ptr<std::FILE, Closer> stream;
    std::unique_ptr<SerialPort> serial;
    // Set once a write format held the marker backslash-0: from then on every write to a serial
    // port sends the text's terminating zero too.
    bool sendZero = false;
};

// A handle value not used by any open object of the process (never 0).
uint32_t NextFileHandle();

}  // namespace Zov::File1
