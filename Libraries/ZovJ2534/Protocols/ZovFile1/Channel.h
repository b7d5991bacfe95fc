#pragma once
// The state of one channel of the file protocol library and one service call on it.

#include "AnswerStore.h"
#include "ChannelSetup.h"
#include "FileObject.h"

#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/Process.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Zov/J2534/ProtocolLibrary.h"

namespace Zov::File1 {

struct Channel {
    // Held by every entry point of the channel: its answer and objects are never read while
    // a request rebuilds them.
    std::mutex lock;
    ChannelSetup setup;
    AnswerStore answer;
    std::unique_ptr<Zov::Platform::ChildProcess> tracked;  // the program of services 24 and 25
    std::vector<std::unique_ptr<FileObject>> files;        // in the order they were opened

    // What the closing of the channel ends: its file objects, CSV tables and directory listing.
    // The setup, the stored answer and the tracked program stay for the handle's next opening.
    void Close();
};

struct ServiceCall {
    uint32_t id = 0;
    std::span<const uint8_t> body;  // the request after the service id
    Channel& channel;
    Zov::Platform::ByteWriter answer;
    uint32_t result = 0;  // what POnServiceRequest returns
    ZovRetriggerEvent* retrigger = nullptr;  // ends serial reads early when set

    // UTF-16 text of the body from `offset`: up to its first zero unit or its end; nullopt
    // when longer than `maxUnits`.
    std::optional<std::u16string> Text(size_t offset, size_t maxUnits) const;
};

}  // namespace Zov::File1
