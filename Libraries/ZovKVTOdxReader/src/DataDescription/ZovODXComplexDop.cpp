/*
 * Adds a level between the DOP base and complex DOPs that has no stored fields here, yet writes
 * its own version number, which ReadObject must consume before the base reads its part.
 */
#include "ZovKVTOdxReader/ZovODXComplexDop.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"

CZovODXComplexDop::CZovODXComplexDop() = default;
CZovODXComplexDop::~CZovODXComplexDop() = default;

CZovODXComplexDop& CZovODXComplexDop::operator=(const CZovODXComplexDop& other) {
    CZovODXDopBase::operator=(other);
    return *this;
}

void CZovODXComplexDop::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2::From(storage).WriteVersion(1);
    CZovODXDopBase::WriteObject(storage);
}

void CZovODXComplexDop::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2::From(storage).ReadVersion();
    CZovODXDopBase::ReadObject(storage);
}
