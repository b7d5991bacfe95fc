/*
 * Picks the table that a CSV request works on. An Open goes through ForOpen, which makes a missing
 * table; the other services go through Find, which only looks one up; a channel's close goes
 * through Forget. The registry's lock is held only while the slots are read or changed, so the
 * returned shared pointer is what keeps a table alive afterwards. A failure comes back as a null
 * table with a code and a message.
 */
#include "CsvTables.h"

#include "CsvCodes.h"

#include "Zov/Platform/ProcessExit.h"

namespace Zov::File1 {
namespace {

bool IsNumbered(uint32_t handle) { return handle >= 1 && handle <= kCsvNumberedTables; }
bool IsDefault(uint32_t handle) { return handle == 0 || handle == 0xFFFFFFFF; }

std::shared_ptr<CsvTable> NewTable(const Channel& owner) {
    auto table = std::make_shared<CsvTable>();
    // Kept as a bare address: Forget compares it and nothing here follows it.
    table->owner = &owner;
    return table;
}

// Made on the first CSV service, yet used by a channel's worker and by every channel's close
// until the exit hooks have stopped the in-process runtime: its end is registered as the library
// loads, so the hooks run before it (and it stays once the process's static objects go).
Zov::Platform::ProcessObject<CsvTables> gTables;

}  // namespace

CsvTables& CsvTables::Instance() { return *gTables; }

CsvChoice CsvTables::ForOpen(const Channel& channel, uint32_t handleType, uint32_t handle) {
    std::lock_guard guard(lock_);
    CsvChoice choice;
    if (handleType == 1) {
        // A channel seen for the first time gets an empty slot here, filled at once. A later Open
        // of type 1 gets the same table back, and the handle is echoed unchecked.
        auto& slot = defaults_[&channel];
        if (!slot) slot = NewTable(channel);
        choice.table = slot;
        choice.handle = handle;
        return choice;
    }
    if (handleType != 2) {
        choice.code = kCsvBadValue;
        choice.message = u"HandleType has an invalid value.";
        return choice;
    }
    // A handle from 1 to 512 is taken as it is, even when in use. Any other asks for the lowest
    // free one: with 1 and 2 in use, handle 0 gives 3.
    if (!IsNumbered(handle)) {
        handle = 0;
        for (uint32_t h = 1; h <= kCsvNumberedTables && !handle; ++h)
            if (!numbered_[h - 1]) handle = h;
        if (!handle) {
            choice.code = kCsvNoFreeHandle;
            choice.message = u"Too many handles are open. No new handle can be allocated.";
            return choice;
        }
    }
    auto& slot = numbered_[handle - 1];
    // An existing table keeps its first owner, so the close of another channel that opened it
    // later leaves it in place.
    if (!slot) slot = NewTable(channel);
    choice.table = slot;
    choice.handle = handle;
    return choice;
}

CsvChoice CsvTables::Find(const Channel& channel, uint32_t handle) {
    std::lock_guard guard(lock_);
    CsvChoice choice;
    choice.handle = handle;
    if (IsNumbered(handle)) {
        choice.table = numbered_[handle - 1];
        if (!choice.table) {
            choice.code = kCsvBadHandle;
            choice.message =
                u"This handle is not initialized. Use a valid handle or call Open on this handle to initialize it.";
        }
    } else if (IsDefault(handle)) {
        const auto it = defaults_.find(&channel);
        if (it != defaults_.end()) choice.table = it->second;
        if (!choice.table) {
            choice.code = kCsvNoFile;
            choice.message =
                u"The default channel handle (0 or -1) was specified, but it is not initialized. Call Open to "
                u"initialize the handle.";
        }
    } else {
        choice.code = kCsvBadHandle;
        choice.message = u"The specified handle is invalid.";
    }
    return choice;
}

void CsvTables::Forget(const Channel& channel) {
    std::lock_guard guard(lock_);
    defaults_.erase(&channel);
    for (auto& slot : numbered_)
        if (slot && slot->owner == &channel) slot.reset();
}

}  // namespace Zov::File1
