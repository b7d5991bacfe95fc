#pragma once
// The NAMEs in use by the J1939 handles of every process of the machine: a table in named
// shared memory, 512 entries of 24 bytes (only 0 to 254 used), guarded by a named mutex.
//
// Entry layout (little-endian): 0 u32 owner process id (0 free); 4 u32 unused; 8 u64 NAME
// (least significant byte first); 16 u8 254 once freed after its process ended; 17 3 bytes
// unused; 20 u32 net (0xFFFFFFFF once freed after its process ended). The owner's liveness
// token (Zov/Platform/Liveness.h) of entry i is the u64 at kNameTableTokens + 8 i, in the room
// of the entries from 256 on, which hold no NAMEs.
//
// Entries whose owners ended are freed before every registration, so a crashed process never
// keeps its NAMEs. The owner is known by its token, not by its process id (Liveness.h says why).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class IZovCanDrvApi;

namespace Zov::Platform {
class NamedMutex;
class SharedMemory;
}  // namespace Zov::Platform

namespace Zov::J1939 {

inline constexpr const char* kNameTableName = "Global\\ZOV_J2534_SAEJ1939_GLOBAL_SHMEM_V2";
inline constexpr const char* kNameTableMutexName = "ZOV_J2534_SAEJ1939_GLOBAL_MUTEX";
inline constexpr uint32_t kNameTableSize = 0x3000;
inline constexpr uint32_t kNameTableEntrySize = 24;
inline constexpr uint32_t kNameTableUsedEntries = 255;
inline constexpr uint32_t kNameTableTokens = 256 * kNameTableEntrySize;  // 0x1800
static_assert(kNameTableTokens + 8 * kNameTableUsedEntries <= kNameTableSize);

// The library-made tester NAME of entry `index` (0-based): identity number index, function
// 129, arbitrary address capable.
uint64_t TesterName(uint32_t index);

class SharedNameTable {
public:
    // Opens the table (made through the CAN driver when missing) and its mutex. `suffix`
    // separates independent sets of virtual nets. Null with `result` set on failure: the driver's
    // code when it refused to make the table, its code for no room in the shared-memory folder
    // when that kept the mutex from being made, else 0x40007.
    static std::unique_ptr<SharedNameTable> Open(IZovCanDrvApi* can, const std::string& suffix, uint32_t& result);
    ~SharedNameTable();

    struct Made {
        uint32_t index;  // 1-based
        uint64_t name;
    };
    // Takes the first free entry for a library-made NAME; nothing when all are used.
    std::optional<Made> MakeTesterName(uint32_t net);
    // Registers `name` on `net`: the 1-based index, 0 when the NAME is in use on the net or
    // the table is full; nothing when the table's lock cannot be had (or this process has no
    // liveness token), which no other NAME would change.
    std::optional<uint32_t> Register(uint64_t name, uint32_t net);
    // Frees the entry when it is this process's.
    void Free(uint32_t index);
    // Frees every entry of this process (at unload).
    void FreeOwn();

private:
    uint8_t* Data() const;
    SharedNameTable() = default;
    bool Lock();
    void Unlock();
    void FreeEndedLocked();
    uint8_t* Entry(uint32_t index0) const;
    uint8_t* Token(uint32_t index0) const;
    bool OwnsLocked(uint32_t index0) const;
    void TakeLocked(uint32_t index0, uint32_t net);

    std::unique_ptr<Zov::Platform::SharedMemory> table_;
    std::unique_ptr<Zov::Platform::NamedMutex> mutex_;
};

}  // namespace Zov::J1939
