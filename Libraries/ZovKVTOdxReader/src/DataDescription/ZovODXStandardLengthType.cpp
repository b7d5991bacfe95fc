/*
 * Describes a coded type of fixed bit length with a bit mask, kept as a list of bool. The mask is
 * stored as a count followed by one byte per bit, and it is copied element by element on its way
 * in and out through the accessors. Reading treats the count with care, since it decides how much
 * memory the mask takes.
 */
#include "ZovKVTOdxReader/ZovODXStandardLengthType.h"

#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

#include <algorithm>

ZOV_ODX_REGISTER_STORABLE(CZovODXStandardLengthType)

namespace {

// Without a known end of data, a mask grows in segments of this size instead of trusting its count.
constexpr uint32_t kMaskSegment = 4096;

// The target is emptied before the source is read, so the two must be different lists; both
// callers return early when they are the same.
void CopyMask(const CZovODXStandardLengthType::BitMask& from, CZovODXStandardLengthType::BitMask& to) {
    to.RemoveAll();
    const int32_t count = from.GetCount();
    // One segment then takes the whole mask; an empty mask leaves the segment size as it was.
    if (count != 0) to.SetSegmentSize(count);
    for (bool bit : from) to.Add(bit);
}

}  // namespace

CZovODXStandardLengthType::CZovODXStandardLengthType() = default;
CZovODXStandardLengthType::CZovODXStandardLengthType(const CZovODXStandardLengthType& other) = default;
CZovODXStandardLengthType& CZovODXStandardLengthType::operator=(const CZovODXStandardLengthType& other) = default;
CZovODXStandardLengthType::~CZovODXStandardLengthType() = default;

void CZovODXStandardLengthType::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.Write(m_bitLength);
    // The mask's count is a 4-byte number here, unlike the 8-byte counts of collections.
    odx.Write(uint32_t(m_bitMask.GetCount()));
    // A mask of 1, 0, 1 is written as the count 3 and then the bytes 1, 0, 1.
    for (bool bit : m_bitMask) odx.Write(uint8_t(bit ? 1 : 0));
    CZovODXDiagCodedType::WriteObject(storage);
}

void CZovODXStandardLengthType::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.Read(m_bitLength);
    if (odx.GetFile()) {
        uint32_t count = 0;
        odx.Read(count);
        // The list counts in int32_t, so a count such as 0x80000000 would turn negative in the
        // casts below.
        if (count > uint32_t(INT32_MAX))
            throw Zov::Storage::CArchiveException(Zov::Storage::CArchiveException::endOfFile, "bit mask too long");
        odx.CheckCount(count, 1);
        // The old mask is still whole if the range check above throws.
        m_bitMask.RemoveAll();
        // A count of 12 gives segments of 12, a count of 10000 segments of 4096.
        if (count != 0) m_bitMask.SetSegmentSize(int32_t(std::min(count, kMaskSegment)));
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t bit = 0;
            odx.Read(bit);
            // Any byte other than 0 reads as a set bit.
            m_bitMask.Add(bit != 0);
        }
    }
    CZovODXDiagCodedType::ReadObject(storage);
}

void CZovODXStandardLengthType::GetBitMask(BitMask& mask) const {
    // Copying the mask onto itself would empty it first and lose every bit.
    if (&mask == &m_bitMask) return;
    CopyMask(m_bitMask, mask);
}

uint32_t CZovODXStandardLengthType::GetBitLength() const { return m_bitLength; }

void CZovODXStandardLengthType::setBitMask(const BitMask& mask) {
    if (&mask == &m_bitMask) return;
    CopyMask(mask, m_bitMask);
}

void CZovODXStandardLengthType::setBitLength(uint32_t bitLength) { m_bitLength = bitLength; }
