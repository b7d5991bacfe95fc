#include "ServiceTable.h"

#include "FileCodes.h"
#include "LocalTime.h"
#include "AssociatedProgram.h"
#include "FileServices.h"
#include "Programs.h"
#include "SettingsFiles.h"
#include "CanDriverVersion.h"
#include "CsvServices.h"
#include "DirectoryListing.h"
#include "BusLoadGenerator.h"
#include "TraceServices.h"
#include "FileCryptoServices.h"
#include "PdfServices.h"

#include <algorithm>
#include <cstring>

namespace Zov::File1 {
namespace {

using Handler = void (*)(ServiceCall&);

struct Entry {
    uint32_t id;
    size_t minLength;  // shorter requests return 10 and store nothing
    Handler handler;
    // The service writes no answer fields when it succeeds: as for an id the library does not
    // know, the answer is then the response area as the caller passed it, by the length it gave.
    bool answersArea = false;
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
    {13, 4, StartReplay},
    {14, 8, StopReplay},
    {Service::kProcessRunning, 4, ProcessRunning},
    {16, 8, SendAndReceive},
    {17, 8, SendAndReceive},
    {18, 8, CheckAssociatedProgram},
    {19, 8 + SerialSettings::kSize, SendAndReceiveBySettings},
    {20, 8 + SerialSettings::kSize, SendAndReceiveBySettings},
    {21, 4 + SerialSettings::kSize, CloseBySettings},
    {22, 4, CanDriverVersion},
    {23, 8, SendAndReceive},
    {Service::kStartTrackedProgram, 8, StartTrackedProgram},
    {Service::kTrackedProgramState, 4, TrackedProgramState},
    {32, 4, PdfFormService},  // PDF forms
    {33, 4, PdfFormService},
    {34, 4, PdfFormService},
    {35, 4, PdfFormService},
    {36, 4, PdfFormService},
    {37, 4, PdfFormService},
    {0x100, 1556, StartTraceLogger},
    {0x101, 12, StopTraceLogger, true},
    {0x102, 1560, StartTraceLogger},
    {0x103, 3608, StartTraceLogger},
    {Service::kLocalTime, 8, LocalTime},
    {0x300, 14, StartBusLoad},
    {0x301, 5, StopBusLoad},
};

const Entry* Find(uint32_t id) {
    for (const Entry& e : kServices)
        if (e.id == id) return &e;
    return nullptr;
}

bool InRanges(uint32_t id) { return id >= 0x400 && id <= 0x6FF; }  // CSV, encryption, directories

}  // namespace

uint32_t Dispatch(Channel& channel, std::span<const uint8_t> request, uint8_t* response, uint32_t* responseLength,
                  ZovRetriggerEvent* retrigger) {
    const uint32_t capacity = *responseLength;
    const uint32_t id = Zov::Platform::LoadLE32(request.data());
    if (IsCsvRange(id)) return ServeCsv(channel, request, response, responseLength);
    if (IsDirectoryRange(id)) return ServeDirectory(channel, request, response, responseLength);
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
    else
        FileCryptoService(call);  // the CSV and directory ranges went their own way above
    if (call.result == kRequestTooShort) return call.result;  // a refused request stores nothing
    if (entry && entry->answersArea && call.answer.Data().empty()) {
        channel.answer.Store({response, capacity});
        return call.result;
    }
    const std::vector<uint8_t>& answer = call.answer.Data();
    const uint32_t written = uint32_t(std::min<size_t>(answer.size(), capacity));
    if (written) std::memcpy(response, answer.data(), written);
    *responseLength = written;
    channel.answer.Store(answer);
    return call.result;
}

}  // namespace Zov::File1
