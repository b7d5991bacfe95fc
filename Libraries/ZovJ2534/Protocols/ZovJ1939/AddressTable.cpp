/*
 * Keeps a two-way map between node addresses and NAMEs for a net, together with the list of
 * handles using it. A handle gets the table from OfNet, joins through Register and leaves through
 * Unregister, which drops the table after its last user. byName_ and byAddress_ mirror each other,
 * so a change to one is made to the other under the same lock_. The process-wide map of tables has
 * its own lock, taken before lock_ when both are needed.
 */
#include "AddressTable.h"

#include "LibraryState.h"

#include <algorithm>

namespace Zov::J1939 {
namespace {
// The process's tables live with the handles (LibraryState.cpp), so that the receive threads,
// stopped when the library unloads, never find them gone.
std::mutex& TablesLock() { return NetTables().lock; }
std::map<uint32_t, std::shared_ptr<AddressTable>>& Tables() { return NetTables().byNet; }
}  // namespace

std::shared_ptr<AddressTable> AddressTable::OfNet(uint32_t net) {
    std::lock_guard lock(TablesLock());
    // Indexing inserts an empty pointer for a net not yet present; holding the lock across the
    // check keeps two threads from each making a table.
    auto& table = Tables()[net];
    if (!table) table = std::make_shared<AddressTable>();
    return table;
}

std::shared_ptr<AddressTable> AddressTable::Find(uint32_t net) {
    std::lock_guard lock(TablesLock());
    auto it = Tables().find(net);
    return it == Tables().end() ? nullptr : it->second;
}

bool AddressTable::Register(uint32_t handle) {
    std::lock_guard lock(lock_);
    if (std::find(users_.begin(), users_.end(), handle) == users_.end()) users_.push_back(handle);
    // Also true when the sole user registers again. Channel::Start takes true as its cue to
    // request claims and wait for the answers.
    return users_.front() == handle && users_.size() == 1;
}

void AddressTable::Unregister(const std::shared_ptr<AddressTable>& table, uint32_t net, uint32_t handle) {
    std::lock_guard tables(TablesLock());
    bool unused;
    {
        std::lock_guard lock(table->lock_);
        // Ownership passes to the next user, whose receive thread then keeps the table.
        table->users_.erase(std::remove(table->users_.begin(), table->users_.end(), handle), table->users_.end());
        unused = table->users_.empty();
    }
    // Comparing the pointers spares a different table that may by now be stored under the same
    // net.
    auto it = Tables().find(net);
    if (unused && it != Tables().end() && it->second == table) Tables().erase(it);
}

bool AddressTable::IsOwner(uint32_t handle) const {
    std::lock_guard lock(lock_);
    return !users_.empty() && users_.front() == handle;
}

void AddressTable::Set(uint8_t address, uint64_t name) {
    std::lock_guard lock(lock_);
    // Both stale pairings go first, or the two maps would disagree. With A at 0x80 and B at 0x81,
    // Set(0x81, A) removes B and 0x80 and leaves A at 0x81.
    if (auto old = byAddress_.find(address); old != byAddress_.end()) byName_.erase(old->second);
    if (auto moved = byName_.find(name); moved != byName_.end()) byAddress_.erase(moved->second);
    byAddress_[address] = name;
    byName_[name] = address;
}

void AddressTable::RemoveAddress(uint8_t address) {
    std::lock_guard lock(lock_);
    auto it = byAddress_.find(address);
    if (it == byAddress_.end()) return;
    byName_.erase(it->second);
    byAddress_.erase(it);
}

bool AddressTable::HasAddress(uint8_t address) const {
    std::lock_guard lock(lock_);
    return byAddress_.count(address) != 0;
}

bool AddressTable::HasName(uint64_t name) const {
    std::lock_guard lock(lock_);
    return byName_.count(name) != 0;
}

std::optional<uint8_t> AddressTable::AddressOf(uint64_t name) const {
    std::lock_guard lock(lock_);
    auto it = byName_.find(name);
    if (it == byName_.end()) return std::nullopt;
    return it->second;
}

std::optional<uint64_t> AddressTable::NameOf(uint8_t address) const {
    std::lock_guard lock(lock_);
    auto it = byAddress_.find(address);
    if (it == byAddress_.end()) return std::nullopt;
    return it->second;
}

std::optional<uint8_t> AddressTable::AddressOfMasked(uint64_t value, uint64_t mask) const {
    std::lock_guard lock(lock_);
    std::optional<uint8_t> found;
    for (const auto& [name, address] : byName_) {
        // Bits of value outside mask are ignored. A zero mask matches every node, so it gives a
        // result only when the table holds exactly one.
        if ((name & mask) != (value & mask)) continue;
        if (found) return std::nullopt;  // not the only one
        found = address;
    }
    return found;
}

std::vector<uint8_t> AddressTable::Dump() const {
    std::lock_guard lock(lock_);
    std::vector<uint8_t> out;
    for (const auto& [name, address] : byName_) {
        out.push_back(address);
        for (int i = 0; i < 8; ++i) out.push_back(uint8_t(name >> (8 * i)));
    }
    return out;
}

}  // namespace Zov::J1939

