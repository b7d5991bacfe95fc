#include "ServiceTable.h"

#include "FileCodes.h"
#include "LocalTime.h"
#include "AssociatedProgram.h"
#include "FileServices.h"
#include "Programs.h"
#include "SettingsFiles.h"
#include "FileCryptoServices.h"
#include "PdfServices.h"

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
    size_t minLength;  // shorter requests return 10 and store nothing
    Handler handler;
};

constexpr Entry kServices[] = {
    {Service::kStartProgram, 4, StartProgram},
    {1, 8, OpenFile},
    {2, 8, CloseFile},
    {3, 8, ReadFile},
    {4, 8, WriteFile},
    {5, 4, CheckFile},
    {6, 8, OpenWithSettings},
    {7, 8, WriteFile},
    {8, 8, WriteFile},
    {9, kSettingsTextRequest, WriteSettingsText},
    {10, kSettingsNumberRequest, WriteSettingsNumber},
    {11, kSettingsTextRequest, ReadSettingsText},
    {12, kSettingsNumberRequest, ReadSettingsNumber},
    {13, 4, NotAvailable},  // trace replay workers
    {14, 4, NotAvailable},
    {Service::kProcessRunning, 4, ProcessRunning},
    {16, 8, SendAndReceive},
    {17, 8, SendAndReceive},
    {18, 8, CheckAssociatedProgram},
    {19, 8 + SerialSettings::kSize, SendAndReceiveBySettings},
    {20, 8 + SerialSettings::kSize, SendAndReceiveBySettings},
    {21, 4 + SerialSettings::kSize, CloseBySettings},
    {22, 4, NotAvailable},  // CAN driver version
    {23, 8, SendAndReceive},
    {Service::kStartTrackedProgram, 8, StartTrackedProgram},
    {Service::kTrackedProgramState, 4, TrackedProgramState},
    {32, 4, PdfFormService},  // PDF forms
    {33, 4, PdfFormService},
    {34, 4, PdfFormService},
    {35, 4, PdfFormService},
    {36, 4, PdfFormService},
    {37, 4, PdfFormService},
    {0x100, 4, NotAvailable},  // trace loggers
    {0x102, 4, NotAvailable},
    {0x103, 4, NotAvailable},
    {Service::kLocalTime, 8, LocalTime},
    {0x300, 4, NotAvailable},  // bus-load generators
    {0x301, 4, NotAvailable},
};

const Entry* Find(uint32_t id) {
    for (const Entry& e : kServices)
        if (e.id == id) return &e;
    return nullptr;
}

bool InRanges(uint32_t id) { return id >= 0x400 && id <= 0x6FF; }

}  // namespace

uint32_t Dispatch(Channel& channel, std::span<const uint8_t> request, uint8_t* response, uint32_t* responseLength,
                  ZovRetriggerEvent* retrigger) {
    const uint32_t capacity = *responseLength;
    const uint32_t id = Zov::Platform::LoadLE32(request.data());
    const Entry* entry = Find(id);
    if (!entry && !InRanges(id)) {
        // An id this library does not know: the answer is the response area as the caller
        // passed it, by the length it gave.
        channel.answer.Store({response, capacity});
        return 0;
    }
    if (entry && request.size() < entry->minLength) return kRequestTooShort;
    ServiceCall call{id, request.subspan(4), channel, {}, 0, retrigger};
    if (entry)
        entry->handler(call);
    else if (id >= kCryptoRangeFirst && id <= kCryptoRangeLast)
        FileCryptoService(call);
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
