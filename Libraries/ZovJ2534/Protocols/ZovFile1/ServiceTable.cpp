#include "ServiceTable.h"

#include "FileCodes.h"
#include "LocalTime.h"
#include "Programs.h"

#include <algorithm>
#include <cstring>

namespace Zov::File1 {
namespace {

using Handler = void (*)(ServiceCall&);

// Services of this library that this build does not carry: the answer says so, with the
// service id, result 1 and the closing 0.
void NotAvailable(ServiceCall& call) {
    call.answer.U32(call.id);
    call.answer.U32(Number(kNegResponse));
    call.answer.U32(0);
    call.result = kNegResponse;
}

// The CSV (0x400), encryption (0x500) and directory (0x600) ranges report failures in their
// error answer: tag, service id, full code and a UTF-16 message in 4096 bytes.
void RangeNotAvailable(ServiceCall& call) {
    const uint32_t tag = (call.id & 0xF00) | 0xFE;
    call.answer.U32(tag);
    call.answer.U32(call.id);
    call.answer.U32(kNegResponse);
    const std::u16string message = u"Service not available";
    call.answer.Utf16LE(message);
    for (size_t i = message.size() * 2; i < 4096; ++i) call.answer.U8(0);
    call.result = kNegResponse;
}

struct Entry {
    uint32_t id;
    bool withHandle;  // at least 8 bytes: the u32 after the id is a handle where there is one
    Handler handler;
};

constexpr Entry kServices[] = {
    {Service::kStartProgram, false, StartProgram},
    {1, true, NotAvailable},   // open a file
    {2, true, NotAvailable},   // close a file
    {3, true, NotAvailable},   // read from a file
    {4, true, NotAvailable},   // write formatted text
    {5, false, NotAvailable},  // check that a file can be read
    {6, true, NotAvailable},   // open a file object with settings
    {7, true, NotAvailable},   // write a time-stamped line
    {8, true, NotAvailable},   // write without escape processing
    {9, false, NotAvailable},  // settings files
    {10, false, NotAvailable},
    {11, false, NotAvailable},
    {12, false, NotAvailable},
    {13, false, NotAvailable},  // trace replay workers
    {14, false, NotAvailable},
    {Service::kProcessRunning, false, ProcessRunning},
    {16, true, NotAvailable},  // write, then read
    {17, true, NotAvailable},
    {18, true, NotAvailable},  // associated program check
    {19, true, NotAvailable},  // serial port by settings
    {20, true, NotAvailable},
    {21, false, NotAvailable},
    {22, false, NotAvailable},  // CAN driver version
    {23, true, NotAvailable},   // write only
    {Service::kStartTrackedProgram, true, StartTrackedProgram},
    {Service::kTrackedProgramState, false, TrackedProgramState},
    {32, false, NotAvailable},  // PDF forms
    {33, false, NotAvailable},
    {34, false, NotAvailable},
    {35, false, NotAvailable},
    {36, false, NotAvailable},
    {37, false, NotAvailable},
    {0x100, false, NotAvailable},  // trace loggers
    {0x102, false, NotAvailable},
    {0x103, false, NotAvailable},
    {Service::kLocalTime, true, LocalTime},
    {0x300, false, NotAvailable},  // bus-load generators
    {0x301, false, NotAvailable},
};

const Entry* Find(uint32_t id) {
    for (const Entry& e : kServices)
        if (e.id == id) return &e;
    return nullptr;
}

bool InRanges(uint32_t id) { return id >= 0x400 && id <= 0x6FF; }

}  // namespace

uint32_t Dispatch(Channel& channel, std::span<const uint8_t> request, uint8_t* response, uint32_t* responseLength) {
    const uint32_t capacity = *responseLength;
    const uint32_t id = Zov::Platform::LoadLE32(request.data());
    const Entry* entry = Find(id);
    if (!entry && !InRanges(id)) {
        // An id this library does not know: the answer is the response area as the caller
        // passed it, by the length it gave.
        channel.answer.Store({response, capacity});
        return 0;
    }
    if (entry && entry->withHandle && request.size() < 8) return kRequestTooShort;
    ServiceCall call{id, request.subspan(4), channel, {}, 0};
    if (entry)
        entry->handler(call);
    else
        RangeNotAvailable(call);
    const std::vector<uint8_t>& answer = call.answer.Data();
    const uint32_t written = uint32_t(std::min<size_t>(answer.size(), capacity));
    if (written) std::memcpy(response, answer.data(), written);
    *responseLength = written;
    channel.answer.Store(answer);
    return call.result;
}

}  // namespace Zov::File1
