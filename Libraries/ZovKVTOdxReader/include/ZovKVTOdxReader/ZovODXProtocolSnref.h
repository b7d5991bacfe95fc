#pragma once
// PROTOCOL-SNREF of a diag comm: the short name of a protocol layer the diag comm is restricted to.

#include "ZovKVTOdxReader/ZovODXBase.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXText.h"

#include <cstdint>
#include <string>

class CZovODXProtocolSnref : public CZovODXBase {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXProtocolSnref;

    CZovODXProtocolSnref();
    CZovODXProtocolSnref(const CZovODXProtocolSnref& other);
    CZovODXProtocolSnref& operator=(const CZovODXProtocolSnref& other);
    ~CZovODXProtocolSnref() override;

    // Version 1, the short name, then the base level.
    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    std::u16string GetProtocolSnref() const { return m_protocolSnref; }

protected:
    virtual void setProtocolSnref(const CZovODXText& shortName);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    CZovODXText m_protocolSnref;
};
