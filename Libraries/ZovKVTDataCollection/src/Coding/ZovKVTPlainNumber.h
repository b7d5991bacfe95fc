#pragma once
// The plain numbers of a response (a plan's PlainNumber: unsigned or two's complement, 1 to 32
// bits of a fixed coded type, starting inside their first byte), decoded without a layout
// object and, where the conversion needs none, without value objects: the bulk of most
// responses takes these steps only.

#include <Zov/KVTDataCollection/Data/ZovKVTDataValue.h>

#include <cstdint>

class CZovKVTDataBase;
class CZovKVTDataParameter;
class CZovKVTParamPlan;

namespace KVTPlainNumber {

// The bits at bytePosition of the PDU as the byte-order, bit-unpacking and masking steps give
// them (mask: element k clear drops bit k); false, with nothing read, when the span does not
// lie inside the PDU or the number is not plain (see above).
bool ReadBits(const KVTByteArray& pdu, uint32_t bytePosition, uint32_t bitLength, uint32_t bitPosition, bool highLow,
              const KVTByteArray& mask, uint64_t& number);

// A two's complement number of bitLength bits (1 to 32) as a signed value.
int32_t Signed(uint64_t number, uint32_t bitLength);

// Places node where the layout object would place the plan's number (recording its place and
// size while the node tracks them) and reads the number: 0, or DATA_RUNTIME_PDU_SMALL when it
// does not lie inside the PDU. The plan must have a PlainNumber.
int Read(const CZovKVTParamPlan& plan, const KVTByteArray& pdu, CZovKVTDataBase* node, uint64_t& number);

// Writes the physical value's text and the DOP's unit into node as the simple-DOP decoder does
// from the packer's values; the plan's PlainNumber has a Direct conversion.
void WritePhysical(const CZovKVTParamPlan& plan, uint64_t number, CZovKVTDataParameter& node, bool validityText);

}  // namespace KVTPlainNumber
