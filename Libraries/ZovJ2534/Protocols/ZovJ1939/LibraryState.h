#pragma once
// Process-wide state of the J1939 library: the per-handle records (configuration, claim state
// and claim entry, shared-table entry, channel object), the shared NAME table and the named
// mutexes shared with the other processes.

#include "J1939Config.h"
#include "J1939Defs.h"

#include "Zov/J2534/ProtocolLibrary.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Zov::Platform {
class NamedMutex;
}

namespace Zov::J1939 {

class AddressTable;
class Channel;
class SharedNameTable;

// Claim states.
inline constexpr int kClaimNone = 0;
inline constexpr int kClaimClaiming = 1;
inline constexpr int kClaimClaimed = 3;
inline constexpr int kClaimRefused = -1;

// The address a handle holds on a net. The owner sends the protocol's answers for the address
// (address claims, clear to send, acknowledgments); handles that share it do not.
struct ClaimEntry {
    uint8_t address = kNullAddress;
    uint32_t net = 0;
    bool shared = false;
    bool owner = false;
};

struct HandleState {
    std::mutex lock;  // configuration, channel pointer and shared-table index
    HandleConfig config;
    uint32_t nameIndex = 0;  // 1-based entry in the shared NAME table, 0 none
    std::shared_ptr<Channel> channel;

    // Guarded by ClaimLock(): the claim state and entry change only under it.
    int claimState = kClaimNone;
    ClaimEntry claim;
    uint64_t claimName = 0;  // the NAME the handle claimed its address with
};

// The address tables of the process's nets.
struct AddressTables {
    std::mutex lock;
    std::map<uint32_t, std::shared_ptr<AddressTable>> byNet;
};
AddressTables& NetTables();

// 1 to 512; null outside.
HandleState* StateOf(uint32_t handle);
HandleConfig ConfigOf(uint32_t handle);
std::shared_ptr<Channel> ChannelOf(uint32_t handle);

// The process's lock of every claim state and claim entry (searches across handles included).
std::mutex& ClaimLock();

// Suffix of the shared objects' names: separates independent sets of virtual nets.
const std::string& NameSuffix();

// Opened by the first PConfig of the process; 0 or the failure (the driver's code for no room in
// the shared-memory folder when that kept the table or a mutex from being made).
uint32_t OpenSharedObjects(IZovCanDrvApi* can);
SharedNameTable* NameTable();
// Serialises claiming with sharing and closing across processes.
Zov::Platform::NamedMutex* SharedClaimMutex();

}  // namespace Zov::J1939
