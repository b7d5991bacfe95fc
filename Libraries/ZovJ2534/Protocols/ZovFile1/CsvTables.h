#pragma once
// The CSV tables of the process: 512 numbered tables (handles 1 to 512) that any channel may
// use, and one default table per channel (handle 0 or 0xFFFFFFFF). A table stays in use from
// the Open that created it until its owning channel closes.
//
// Channels of different worker threads reach the same numbered table: the registry's lock
// guards the slots, each table's own lock guards its content while a request works on it.

#include "CsvFile.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Zov::File1 {

struct Channel;

struct CsvTable {
    std::mutex lock;
    const Channel* owner = nullptr;  // the channel whose Open created the table
    std::unique_ptr<CsvFile> file;   // none while no file is open
    std::u16string openName;         // the name given at Open
    uint32_t openMode = 0;
    uint32_t encryptionMode = 0;
    std::u16string openText;         // kept from Open, not used
    std::u16string message;          // the last failure's message, cleared by each request
};

inline constexpr uint32_t kCsvNumberedTables = 512;

struct CsvChoice {
    std::shared_ptr<CsvTable> table;  // null on failure
    uint32_t handle = 0;              // for Open: the handle the answer names
    uint32_t code = 0;                // the failure
    std::u16string message;
};

class CsvTables {
public:
    static CsvTables& Instance();

    // The table of an Open: handle type 1 the channel's default table, 2 the numbered table
    // `handle` (or the lowest free one when `handle` is outside 1 to 512); created when missing.
    CsvChoice ForOpen(const Channel& channel, uint32_t handleType, uint32_t handle);
    // The table of any other service; it must exist.
    CsvChoice Find(const Channel& channel, uint32_t handle);
    // Deletes, without saving, the channel's default table and every numbered table it owns.
    void Forget(const Channel& channel);

private:
    std::mutex lock_;
    std::array<std::shared_ptr<CsvTable>, kCsvNumberedTables> numbered_;  // handle h at h - 1
    std::map<const Channel*, std::shared_ptr<CsvTable>> defaults_;
};

}  // namespace Zov::File1
