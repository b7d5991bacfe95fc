#pragma once
// The frame record that the CAN channel and the ISO 15765-2 transport exchange, and the layout
// of the 29-bit identifiers the library uses: priority in bits 26-28, type in bits 16-23, target
// address in bits 8-15, source address in bits 0-7.

#include <cstdint>

namespace Zov::UdsDownload {

struct CanFrame {
    uint32_t id = 0;
    uint8_t length = 0;
    uint8_t data[8] = {};
};

constexpr uint8_t kTypePhysical = 0xDA;      // ISO 15765-2 normal fixed addressing, physical
constexpr uint8_t kTypeFunctional = 0xDB;    // functional
constexpr uint8_t kTypeRequest = 0xEA;       // J1939 request
constexpr uint8_t kTypeAddressClaim = 0xEE;  // J1939 address claimed

constexpr uint8_t kGlobalAddress = 0xFF;
constexpr uint8_t kNullAddress = 0xFE;
constexpr uint32_t kPriorityMask = 0x1C000000u;

constexpr uint8_t IdType(uint32_t id) { return uint8_t(id >> 16); }
constexpr uint8_t IdTarget(uint32_t id) { return uint8_t(id >> 8); }
constexpr uint8_t IdSource(uint32_t id) { return uint8_t(id); }
constexpr uint32_t MakeId(uint32_t priorityBits, uint8_t type, uint8_t target, uint8_t source) {
    return (priorityBits & kPriorityMask) | uint32_t(type) << 16 | uint32_t(target) << 8 | source;
}
constexpr bool IsDiagnosticType(uint8_t type) { return type == kTypePhysical || type == kTypeFunctional; }

}  // namespace Zov::UdsDownload
