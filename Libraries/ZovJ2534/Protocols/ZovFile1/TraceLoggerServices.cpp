// Services 0x100 to 0x103: trace loggers, several per channel, each known by a 64-bit key.

#include "FileCodes.h"
#include "TraceLogger.h"
#include "TraceServices.h"

#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/Paths.h"
#include "Zov/Platform/Text.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Zov::File1 {
namespace {

constexpr uint32_t kTraceFileOpen = 9;  // FILE_ERROR_TRACEFILE_OPEN less the family
constexpr auto kLoggerStopTimeout = std::chrono::milliseconds(5000);
constexpr size_t kEntryBytes = 12;

// Offsets in the body (request less its u32 id) of each start service's fields.
struct StartLayout {
    uint32_t id;
    bool hasTimeMode;
    size_t banner, comment, commentBytes, name, folder, count;
};
constexpr StartLayout kLayouts[] = {
    {0x100, false, 0, 12, 512, 524, 1036, 1548},
    {0x102, true, 0, 16, 512, 528, 1040, 1552},
    {0x103, true, 16, 528, 2048, 2576, 3088, 3600},
};

struct LoggerTable {
    std::mutex lock;
    std::map<const Channel*, std::map<uint64_t, std::shared_ptr<TraceLogger>>> byChannel;
    std::atomic<uint64_t> lastKey{0};
};

LoggerTable& Loggers() {
    static LoggerTable table;
    return table;
}

// False when rows were lost: a write or the close of the file failed.
bool End(const std::shared_ptr<TraceLogger>& logger) {
    // A thread that does not end in time keeps the logger until it does; its file is closed
    // now either way, so the client can read it.
    logger->Stop(kLoggerStopTimeout);
    return logger->Close();
}

}  // namespace

std::string CallFieldText(const ServiceCall& call, size_t offset, size_t bytes) {
    return Zov::Platform::Utf16ToUtf8(Zov::Platform::ReadUtf16Field(call.body, offset, bytes).text);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    // Both written the Windows way: '\' separates folders as '/' does. An empty folder names
    // the current one, not the file system's root.
    const std::string file = Zov::Platform::ToNativePath(name).string();
    if (folder.empty()) return file;
    return Zov::Platform::ToNativePath(folder).string() + "/" + file;
}

void StartTraceLogger(ServiceCall& call) {
    const StartLayout* layout = nullptr;
    for (const StartLayout& l : kLayouts)
        if (l.id == call.id) layout = &l;
    const uint8_t* b = call.body.data();
    const uint32_t count = Zov::Platform::LoadLE32(b + layout->count);
    const size_t entries = layout->count + 4;
    if ((call.body.size() - entries) / kEntryBytes < count) {
        call.result = kRequestTooShort;
        return;
    }
    const uint32_t format = Zov::Platform::LoadLE32(b + 8);
    if (format > 1) {
        call.result = kRequestTooShort;
        return;
    }
    TraceLoggerOptions options;
    options.format = TraceFormat(format);
    options.addDate = Zov::Platform::LoadLE32(b) != 0;
    options.append = Zov::Platform::LoadLE32(b + 4) != 0;
    options.absoluteTimes = layout->hasTimeMode && Zov::Platform::LoadLE32(b + 12) == 0;
    if (layout->banner) options.banner = CallFieldText(call, layout->banner, 512);
    options.comment = CallFieldText(call, layout->comment, layout->commentBytes);
    options.path = JoinPath(CallFieldText(call, layout->folder, 512), CallFieldText(call, layout->name, 512));

    auto logger = std::make_shared<TraceLogger>();
    if (!logger->Open(options)) {
        call.answer.U32(kTraceFileOpen);
        call.answer.U32(0);
        call.result = kNegResponse;
        return;
    }
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t* e = b + entries + k * kEntryBytes;
        logger->AddChannel({Zov::Platform::LoadLE32(e), Zov::Platform::LoadLE32(e + 4), Zov::Platform::LoadLE32(e + 8)});
    }
    const uint64_t key = ++Loggers().lastKey;
    {
        LoggerTable& table = Loggers();
        std::lock_guard guard(table.lock);
        table.byChannel[&call.channel][key] = logger;
    }
    call.answer.U32(call.id);
    call.answer.U64(key);
    call.answer.U32(0);
    logger->Start();
}

void StopTraceLogger(ServiceCall& call) {
    const uint64_t key = Zov::Platform::LoadLE64(call.body.data());
    std::shared_ptr<TraceLogger> logger;
    {
        LoggerTable& table = Loggers();
        std::lock_guard guard(table.lock);
        if (auto channel = table.byChannel.find(&call.channel); channel != table.byChannel.end())
            if (auto found = channel->second.find(key); found != channel->second.end()) {
                logger = std::move(found->second);
                channel->second.erase(found);
            }
    }
    // A trace that lost rows (a full disk, say) is no success: the stop answers as a start whose
    // file cannot be made does, with the code of a failed write. Otherwise the answer has no
    // fields.
    if (logger && !End(logger)) {
        call.answer.U32(Number(kErrorOnExecuting));
        call.answer.U32(0);
        call.result = kNegResponse;
    }
}

void PrepareTraceLoggers() { Loggers(); }

void StopAllTraceLoggers() {
    std::vector<std::shared_ptr<TraceLogger>> all;
    {
        LoggerTable& table = Loggers();
        std::lock_guard guard(table.lock);
        for (auto& [channel, loggers] : table.byChannel)
            for (auto& [key, logger] : loggers) all.push_back(std::move(logger));
        table.byChannel.clear();
    }
    for (const auto& logger : all) End(logger);
}

}  // namespace Zov::File1
