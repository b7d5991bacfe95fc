/*
 * Records, in memory shared between processes, which NAMEs are in use on which net. An entry is in
 * use while its process id is not 0, and a liveness token kept apart from the entries tells whose
 * it is. The methods ending in Locked rely on their caller holding the named mutex. Both ways of
 * taking an entry first free those of ended processes, so a crash does not use up the table.
 */
#include "SharedNameTable.h"

#include "J1939Defs.h"

#include "Zov/J2534/DriverSharedMemory.h"
#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/Liveness.h"
#include "Zov/Platform/NamedSync.h"
#include "Zov/Platform/SharedMemory.h"

#include <unistd.h>

namespace Zov::J1939 {
namespace {

using Zov::Platform::LoadLE32;
using Zov::Platform::LoadLE64;
using Zov::Platform::StoreLE32;
using Zov::Platform::StoreLE64;

// Byte offsets within an entry; the tokens have an area of their own at kNameTableTokens.
constexpr size_t kPid = 0, kName = 8, kFreedMark = 16, kNet = 20;
constexpr auto kLockTime = std::chrono::seconds(5);

uint32_t Self() { return uint32_t(::getpid()); }

}  // namespace

// Only the lowest byte varies, with the zero-based entry index cut to 8 bits, so entries less than
// 256 apart get different NAMEs.
uint64_t TesterName(uint32_t index) {
    const uint8_t b[8] = {uint8_t(index), 0x00, 0xA0, 0x1B, 0x00, 0x81, 0x00, 0x80};
    return LoadLE64(b);
}

std::unique_ptr<SharedNameTable> SharedNameTable::Open(IZovCanDrvApi* can, const std::string& suffix,
                                                       uint32_t& result) {
    const std::string name = kNameTableName + suffix;
    std::unique_ptr<SharedNameTable> t(new SharedNameTable);
    // Made by the driver when missing; it lasts while a process has it open, so the entries of
    // a process that crashed are found and freed by the others.
    uint32_t refused = 0;
    t->table_ = Zov::J2534::OpenDriverSharedMemory(can, name, kNameTableSize, refused);
    if (refused) {
        result = refused;
        return nullptr;
    }
    if (!t->table_) {
        result = kInvalidConfigCall;
        return nullptr;
    }
    std::error_code error;
    t->mutex_ = Zov::Platform::NamedMutex::Open(kNameTableMutexName + suffix, error);
    if (!t->mutex_) {
        const uint32_t refusal = Zov::J2534::NamedObjectRefusal(error);
        result = refusal ? refusal : kInvalidConfigCall;
        return nullptr;
    }
    result = 0;
    return t;
}

SharedNameTable::~SharedNameTable() = default;

uint8_t* SharedNameTable::Data() const { return static_cast<uint8_t*>(table_->Data()); }
uint8_t* SharedNameTable::Entry(uint32_t index0) const { return Data() + size_t(index0) * kNameTableEntrySize; }
uint8_t* SharedNameTable::Token(uint32_t index0) const { return Data() + kNameTableTokens + size_t(index0) * 8; }

// Ownership rests on the token; the process id is tested just for being in use.
bool SharedNameTable::OwnsLocked(uint32_t index0) const {
    return LoadLE32(Entry(index0) + kPid) != 0 && LoadLE64(Token(index0)) == Zov::Platform::OwnLivenessToken();
}

// The caller writes the NAME before unlocking, since the entry may still contain that of its
// former holder.
void SharedNameTable::TakeLocked(uint32_t index0, uint32_t net) {
    uint8_t* e = Entry(index0);
    StoreLE32(e + kPid, Self());
    StoreLE64(Token(index0), Zov::Platform::OwnLivenessToken());
    StoreLE32(e + kNet, net);
}

// False when the mutex was not obtained within kLockTime; the callers then leave the table alone
// and do not unlock.
bool SharedNameTable::Lock() { return Zov::Platform::Holds(mutex_->Lock(kLockTime)); }
void SharedNameTable::Unlock() { mutex_->Unlock(); }

void SharedNameTable::FreeEndedLocked() {
    const uint64_t own = Zov::Platform::OwnLivenessToken();
    for (uint32_t i = 0; i < kNameTableUsedEntries; ++i) {
        const uint64_t owner = LoadLE64(Token(i));
        if (LoadLE32(Entry(i) + kPid) == 0 || owner == own || !Zov::Platform::LivenessTokenEnded(owner)) continue;
        // Frees all entries of the ended owner in one pass, so the outer loop does not ask about
        // that owner again.
        for (uint32_t j = 0; j < kNameTableUsedEntries; ++j) {
            uint8_t* e = Entry(j);
            if (LoadLE32(e + kPid) == 0 || LoadLE64(Token(j)) != owner) continue;
            StoreLE32(e + kPid, 0);
            StoreLE64(Token(j), 0);
            e[kFreedMark] = kNullAddress;
            StoreLE64(e + kName, 0);
            StoreLE32(e + kNet, 0xFFFFFFFFu);
        }
    }
}

// Gives nullopt when the process has no liveness token, the mutex is not obtained or no entry is
// free.
std::optional<SharedNameTable::Made> SharedNameTable::MakeTesterName(uint32_t net) {
    if (!Zov::Platform::OwnLivenessToken() || !Lock()) return std::nullopt;
    FreeEndedLocked();
    std::optional<Made> made;
    for (uint32_t i = 0; i < kNameTableUsedEntries && !made; ++i) {
        uint8_t* e = Entry(i);
        if (LoadLE32(e + kPid) != 0) continue;
        TakeLocked(i, net);
        // The NAME is written too, so that a NAME registered elsewhere cannot equal it.
        StoreLE64(e + kName, TesterName(i));
        // The index handed out counts from 1 but the NAME is built from 0: free entry 2 gives
        // index 3 and TesterName(2).
        made = Made{i + 1, TesterName(i)};
    }
    Unlock();
    return made;
}

// Returns the 1-based entry, or 0 both when the NAME is already in use on this net and when the
// table is full. The same NAME on another net gets an entry of its own.
std::optional<uint32_t> SharedNameTable::Register(uint64_t name, uint32_t net) {
    if (!Zov::Platform::OwnLivenessToken() || !Lock()) return std::nullopt;
    FreeEndedLocked();
    uint32_t index = 0;
    for (uint32_t i = 0; i < kNameTableUsedEntries; ++i) {
        const uint8_t* e = Entry(i);
        if (LoadLE32(e + kPid) != 0 && LoadLE64(e + kName) == name && LoadLE32(e + kNet) == net) {
            Unlock();
            return 0;
        }
    }
    // Runs after the whole table was searched, as a free entry can lie before the one that has the
    // NAME.
    for (uint32_t i = 0; i < kNameTableUsedEntries && !index; ++i) {
        uint8_t* e = Entry(i);
        if (LoadLE32(e + kPid) != 0) continue;
        TakeLocked(i, net);
        StoreLE64(e + kName, name);
        index = i + 1;
    }
    Unlock();
    return index;
}

// Index 0, an index past the table and another process's entry are left alone. Clearing the
// process id is enough, since the searches pass over such an entry whatever else it contains.
void SharedNameTable::Free(uint32_t index) {
    if (index == 0 || index > kNameTableUsedEntries || !Lock()) return;
    if (OwnsLocked(index - 1)) StoreLE32(Entry(index - 1) + kPid, 0);
    Unlock();
}

// Without the mutex nothing is freed here; once this process has ended, FreeEndedLocked in another
// one can free its entries.
void SharedNameTable::FreeOwn() {
    if (!Lock()) return;
    for (uint32_t i = 0; i < kNameTableUsedEntries; ++i)
        if (OwnsLocked(i)) StoreLE32(Entry(i) + kPid, 0);
    Unlock();
}

}  // namespace Zov::J1939
