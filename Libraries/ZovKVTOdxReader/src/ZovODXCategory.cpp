/*
 * Adds a container link to CZovODXElementId. Assignment copies the link, but the stored form holds
 * only a version and the base part.
 */
#include "ZovKVTOdxReader/ZovODXCategory.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"

CZovODXCategory::CZovODXCategory() = default;
CZovODXCategory::~CZovODXCategory() = default;

CZovODXCategory& CZovODXCategory::operator=(const CZovODXCategory& other) {
    CZovODXElementId::operator=(other);
    m_container = other.m_container;
    return *this;
}

void CZovODXCategory::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2::From(storage).WriteVersion(1);
    CZovODXElementId::WriteObject(storage);
}

void CZovODXCategory::ReadObject(Zov::Storage::CStorage& storage) {
    // m_container is not stored, so it keeps its value through a read.
    CZovODXStorage2::From(storage).ReadVersion();
    CZovODXElementId::ReadObject(storage);
}

void CZovODXCategory::CollectVolatile() {}
