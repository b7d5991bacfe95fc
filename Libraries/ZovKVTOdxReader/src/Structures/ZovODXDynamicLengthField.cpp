/*
 * Persists a field whose item count is read from the data itself: an offset, the byte and bit
 * position of the count, and a numbered reference to the data object property for it. Setters or
 * ReadObject fill these in, PostProcess turns the number into an object, and the getters hand out
 * the results. Storage holds this class's version and members ahead of the CZovODXField part.
 */
#include "ZovKVTOdxReader/ZovODXDynamicLengthField.h"

#include "ZovKVTOdxReader/ZovODXDataObjectProp.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXDynamicLengthField)

CZovODXDynamicLengthField::CZovODXDynamicLengthField() = default;
CZovODXDynamicLengthField::~CZovODXDynamicLengthField() = default;

CZovODXDynamicLengthField& CZovODXDynamicLengthField::operator=(const CZovODXDynamicLengthField& other) {
    // Copies the inherited references and visibility, which a user-defined assignment would
    // otherwise leave out.
    CZovODXField::operator=(other);
    m_offset = other.m_offset;
    m_numOfItemsBytePosition = other.m_numOfItemsBytePosition;
    m_numOfItemsBitPosition = other.m_numOfItemsBitPosition;
    m_numOfItemsDop = other.m_numOfItemsDop;
    return *this;
}

void CZovODXDynamicLengthField::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.Write(m_offset);
    odx.Write(m_numOfItemsBytePosition);
    odx.Write(m_numOfItemsBitPosition);
    m_numOfItemsDop.Write(odx);
    CZovODXField::WriteObject(storage);
}

void CZovODXDynamicLengthField::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    // The calls name no member, so this order alone ties each value to its place. It has to follow
    // WriteObject: offset, byte position, bit position, reference, then the base part.
    odx.Read(m_offset);
    odx.Read(m_numOfItemsBytePosition);
    odx.Read(m_numOfItemsBitPosition);
    m_numOfItemsDop.Read(odx);
    CZovODXField::ReadObject(storage);
}

uint32_t CZovODXDynamicLengthField::GetOffset() const { return m_offset; }
uint32_t CZovODXDynamicLengthField::GetDetermineNumOfItemsBytePosition() const { return m_numOfItemsBytePosition; }
uint32_t CZovODXDynamicLengthField::GetDetermineNumOfItemsBitPosition() const { return m_numOfItemsBitPosition; }

Zov::Pointer::CPtrUse<CZovODXDataObjectProp> CZovODXDynamicLengthField::GetDetermineNumOfItemsDop() const {
    return m_numOfItemsDop.Get();
}

void CZovODXDynamicLengthField::PostProcess(const CZovODXElementTable& elements, uint32_t& failure) {
    CZovODXField::PostProcess(elements, failure);
    // Looks up the number given by setDataObjectPropRef or ReadObject, so either must have run
    // before.
    m_numOfItemsDop.Resolve(elements, this);
}

void CZovODXDynamicLengthField::setBytePosition(uint32_t bytePosition) { m_numOfItemsBytePosition = bytePosition; }
void CZovODXDynamicLengthField::setBitPosition(uint32_t bitPosition) { m_numOfItemsBitPosition = bitPosition; }
void CZovODXDynamicLengthField::setDataObjectPropRef(uint32_t numericId) { m_numOfItemsDop.SetId(numericId); }
uint32_t CZovODXDynamicLengthField::GetDetermineNumOfItemsDopId() const { return m_numOfItemsDop.GetId(); }
