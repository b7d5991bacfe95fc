#pragma once
// The configuration record of the J1939 protocol library as the adapter fills it (its codec,
// shared with the library, is Zov/J2534/J1939ConfigRecord.h), the J1939 NAME as the tester
// and ECU comparams describe it, and the PDU layout conversions between the ODX form
// (parameter group number, data) and the library's messages (parameter group number,
// priority, source, destination, data). The protocol id is ZOV_PASSTHRU_PROTOCOL_J1939.

#include <Zov/J2534/J1939ConfigRecord.h>
#include <Zov/J2534/PassThruCodes.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataValue.h>

#include <array>
#include <cstdint>

// IOCTL ids of the record: the higher the id, the more option fields the library takes.
namespace J1939ConfigId = Zov::J2534::J1939ConfigId;

// The nine components of a J1939 NAME, as read from their comparams (unmasked).
struct KVTJ1939NameParts {
    uint32_t identityNumber = 0;
    uint32_t manufacturerCode = 0;
    uint32_t ecuInstance = 0;
    uint32_t functionInstance = 0;
    uint32_t function = 0;
    uint32_t vehicleSystem = 0;
    uint32_t vehicleSystemInstance = 0;
    uint32_t industryGroup = 0;
    uint32_t arbitraryAddressCapable = 0;
};

// The 64-bit NAME of the components. Values are not masked to their field widths, as the
// comparams have always been combined: the identity number is OR-ed into the low half as is,
// the manufacturer code shifted as a 64-bit value, the others shifted within the high half
// (bits beyond bit 63 are lost).
uint64_t fn_BuildJ1939Name(const KVTJ1939NameParts& parts);
// The NAME field of the record: the NAME comparam's bytes OR-ed with the components' NAME,
// least significant byte first.
std::array<uint8_t, 8> fn_J1939NameBytes(const std::array<uint8_t, 8>& nameComparam, const KVTJ1939NameParts& parts);

// The record's fields; a new one holds the fixed values and zero comparams.
using KVTJ1939Config = Zov::J2534::J1939Record::Fields;

// Request and response PDUs: the ODX form lacks the priority and address bytes 3 to 5 of the
// library's messages.
// Inserts three zero bytes after the parameter group number (appends them to a PDU of fewer
// than 3 bytes).
void fn_J1939InsertAddressBytes(KVTByteArray& pdu);
// Removes bytes 3 to 5 of a PDU of 6 bytes or more and leaves one of fewer than 5 bytes as it
// is. A PDU of exactly 5 bytes has no complete address bytes to remove: it is refused with
// CZovKVTErrorProtocol.
void fn_J1939RemoveAddressBytes(KVTByteArray& pdu);
