#pragma once
// Bit and byte primitives of the PDU coders. A coded value lies in the PDU at a byte position,
// a bit position (0 to 7) and a bit length; the coders cut the bytes it spans out of the PDU,
// bring them into high-byte-first order, turn them into a bit array or merge a bit array into
// them, and put them back.
//
// Within a span the last byte holds the least significant bits, and the bit position counts
// from bit 0 of that last byte upward. Bit arrays hold one element per bit (0 or 1), element 0
// the least significant bit of the value.

#include <Zov/KVTDataCollection/Data/ZovKVTDataValue.h>

#include <cstdint>

// Number of bytes a value of bitLength bits starting at bitPosition touches:
// ceil((bitLength + bitPosition) / 8), in unsigned 32-bit arithmetic.
uint32_t fn_GetByteSpan(uint32_t bitLength, uint32_t bitPosition);

// Copies the span of (bitLength, bitPosition) from bytePosition on into out and answers 0.
// A span that does not lie inside source answers 1, copies nothing and leaves out empty (no
// buffer is sized from a length before that length is known to fit).
int fn_ExtractBytes(const KVTByteArray& source, uint32_t bitLength, uint32_t bytePosition, uint32_t bitPosition,
                    KVTByteArray& out);

// Reverses all bytes (pairs false), or swaps the two bytes of every pair when pairs is true
// and the count is even (an odd count is left as it is). Answers 0.
int fn_ChangeByteOrder(KVTByteArray& bytes, bool pairs);

// ORs the bit array into the span's bytes, starting at bitPosition of the last byte and moving
// towards the first; bits that would pass the first byte are dropped. Bits are only ever set.
int fn_PackBits(const KVTByteArray& bits, uint32_t bitPosition, KVTByteArray& bytes);

// The bit array of a value of bitLength bits at bitPosition of the span's bytes, padded with 0
// to a multiple of 8 elements; element k is cleared where mask element k is 0 (elements beyond
// the mask are kept). An empty byte array raises CZovKVTErrorSystem DATA_SYSTEM_ERROR.
int fn_UnpackBits(const KVTByteArray& bytes, uint32_t bitPosition, uint32_t bitLength, KVTByteArray& bits,
                  const KVTByteArray& mask);

// Overwrites target from bytePosition on with source, growing target (new bytes 0) as needed.
int fn_InsertBytes(const KVTByteArray& source, uint32_t bytePosition, KVTByteArray& target);

// ORs a short byte sequence (length prefix, terminator) into the PDU at bytePosition: as given
// for high-low byte order, reversed for low-high. The PDU grows as needed; bytes it already
// holds inside the sequence are kept and ORed, also when it ends inside the sequence.
int fn_OrBytesAt(KVTByteArray& pdu, uint32_t bytePosition, bool highLowByteOrder, const KVTByteArray& bytes);
