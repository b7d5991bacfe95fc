/*
 * Holds one owned CZovODXSdgs object and passes it through storage behind a version number. No
 * base class data is stored, so the stream ends with that object.
 */
#include "ZovKVTOdxReader/ZovODXSdgsContainer.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"

#include <utility>

CZovODXSdgsContainer::CZovODXSdgsContainer() = default;
CZovODXSdgsContainer::CZovODXSdgsContainer(const CZovODXSdgsContainer& other)
    : IZovODXSdgsContainer(other), m_sdgs(other.m_sdgs) {}
CZovODXSdgsContainer& CZovODXSdgsContainer::operator=(const CZovODXSdgsContainer& other) {
    // Copies this one member and does not call the base class assignment, unlike the copy
    // constructor, which does initialize the base from other.
    m_sdgs = other.m_sdgs;
    return *this;
}
CZovODXSdgsContainer::~CZovODXSdgsContainer() = default;

void CZovODXSdgsContainer::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.WriteOwned(m_sdgs);
}

void CZovODXSdgsContainer::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.ReadOwned(m_sdgs);
}

void CZovODXSdgsContainer::setSdgs(Zov::Pointer::CPtrOwn<CZovODXSdgs> sdgs) { m_sdgs = std::move(sdgs); }
