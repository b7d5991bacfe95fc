/*
 * Packs J1939 NAMEs and converts PDUs between the forms with and without three address bytes after
 * the PGN. J1939Prot.cpp inserts the bytes on the way in and removes them on the way out. Both
 * directions treat bytes 3 to 5 as the address bytes.
 */
#include <Zov/KVTDataCollection/Protocol/J1939Config.h>

#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/Platform/ByteCodec.h>

#include <algorithm>

namespace {
constexpr size_t kPgnBytes = 3;
constexpr size_t kAddressBytes = 3;
}  // namespace

uint64_t fn_BuildJ1939Name(const KVTJ1939NameParts& p) {
    uint32_t high = 0;
    high |= p.ecuInstance;                     // bit 32
    high |= p.functionInstance << 3;           // bit 35
    high |= p.function << 8;                   // bit 40
    // Shifts by 17, not 16: the J1939 NAME keeps bit 48 reserved, and it stays zero as long as
    // function fits its 8 bits.
    high |= p.vehicleSystem << 17;             // bit 49
    high |= p.vehicleSystemInstance << 24;     // bit 56
    high |= p.industryGroup << 28;             // bit 60
    high |= p.arbitraryAddressCapable << 31;   // bit 63
    uint64_t name = p.identityNumber;
    // Widened before the shift, so no upper bits are lost; code 1 gives 0x200000.
    name |= static_cast<uint64_t>(p.manufacturerCode) << 21;
    name |= static_cast<uint64_t>(high) << 32;
    return name;
}

std::array<uint8_t, 8> fn_J1939NameBytes(const std::array<uint8_t, 8>& nameComparam, const KVTJ1939NameParts& parts) {
    std::array<uint8_t, 8> bytes{};
    Zov::Platform::StoreLE64(bytes.data(), fn_BuildJ1939Name(parts));
    // The raw comparam can only add bits: 0x10 from the parts and 0x01 raw give 0x11.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] |= nameComparam[i];
    return bytes;
}

void fn_J1939InsertAddressBytes(KVTByteArray& pdu) {
    // A PDU shorter than 3 bytes gets the zeros at its end.
    const size_t at = std::min(pdu.size(), kPgnBytes);
    pdu.insert(pdu.begin() + static_cast<std::ptrdiff_t>(at), kAddressBytes, uint8_t{0});
}

void fn_J1939RemoveAddressBytes(KVTByteArray& pdu) {
    // Eight bytes shrink to 5; 4 or fewer pass unchanged.
    if (pdu.size() >= kPgnBytes + kAddressBytes) {
        pdu.erase(pdu.begin() + kPgnBytes, pdu.begin() + kPgnBytes + kAddressBytes);
    } else if (pdu.size() == kPgnBytes + kAddressBytes - 1) {
        throw CZovKVTErrorProtocol(DATA_DATA_SIZE, u"J1939 Protocol - PDU of 5 bytes has no complete address bytes");
    }
}
