#pragma once
// The element part that holds the SDGS of a diag comm, service or DTC, and the interface through
// which the loader hands it over.

#include "ZovKVTOdxReader/ZovODXSdgs.h"

#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"
#include "Zov/Storage/Storage.h"

class IZovODXSdgsContainer {
public:
    virtual ~IZovODXSdgsContainer() = default;
    virtual void setSdgs(Zov::Pointer::CPtrOwn<CZovODXSdgs> sdgs) = 0;
};

// Never an object of its own in the stream: a holder overrides ReadObject and WriteObject with its
// whole-object versions (which override these too) and calls these for this part inside its stream.
class CZovODXSdgsContainer : public IZovODXSdgsContainer {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXSdgsContainer;

    CZovODXSdgsContainer();
    // Copies share the SDGS.
    CZovODXSdgsContainer(const CZovODXSdgsContainer& other);
    CZovODXSdgsContainer& operator=(const CZovODXSdgsContainer& other);
    ~CZovODXSdgsContainer() override;

    // Empty when the element has no SDGS.
    Zov::Pointer::CPtrUse<CZovODXSdgs> GetSdgs() const { return m_sdgs; }

    // This part: a version, then the SDGS as an owned object (class id 0 when none).
    virtual void ReadObject(Zov::Storage::CStorage& storage);
    virtual void WriteObject(Zov::Storage::CStorage& storage) const;

protected:
    void setSdgs(Zov::Pointer::CPtrOwn<CZovODXSdgs> sdgs) override;

private:
    Zov::Pointer::CPtrOwn<CZovODXSdgs> m_sdgs;
};
