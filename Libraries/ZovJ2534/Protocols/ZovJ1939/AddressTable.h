#pragma once
// The nodes of one net as this process has seen them (source address and NAME from their
// address claims), made at the first connect on the net. The first handle registered owns it:
// only the owner's receive thread writes the claims it sees into it.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Zov::J1939 {

class AddressTable {
public:
    // The table of `net`, made when the process has none.
    static std::shared_ptr<AddressTable> OfNet(uint32_t net);
    // The table of `net` if the process has one.
    static std::shared_ptr<AddressTable> Find(uint32_t net);

    // Registers a user; true when it became the owner (the net's first user).
    bool Register(uint32_t handle);
    // Gives up `handle`'s use; the net's table is dropped with its last user (nobody watches
    // the net's claims any more, so the next first user fills a fresh one).
    static void Unregister(const std::shared_ptr<AddressTable>& table, uint32_t net, uint32_t handle);
    bool IsOwner(uint32_t handle) const;

    // The node at `address` now has `name` (the NAME moves away from any other address).
    void Set(uint8_t address, uint64_t name);
    void RemoveAddress(uint8_t address);
    bool HasAddress(uint8_t address) const;
    bool HasName(uint64_t name) const;
    std::optional<uint8_t> AddressOf(uint64_t name) const;
    std::optional<uint64_t> NameOf(uint8_t address) const;
    // The only node whose NAME under `mask` equals `value`.
    std::optional<uint8_t> AddressOfMasked(uint64_t value, uint64_t mask) const;
    // One 9-byte record per node (address, NAME least significant byte first), ordered by NAME.
    std::vector<uint8_t> Dump() const;

private:
    mutable std::mutex lock_;
    std::map<uint64_t, uint8_t> byName_;
    std::map<uint8_t, uint64_t> byAddress_;
    std::vector<uint32_t> users_;  // the first is the owner
};

}  // namespace Zov::J1939
