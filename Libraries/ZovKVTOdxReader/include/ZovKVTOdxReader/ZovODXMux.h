#pragma once
// MUX: a complex DOP whose layout depends on a switch value in the PDU. The switch key is read
// first; the structure of the case whose limits hold it (or of the default case) follows at the
// multiplexer's byte position. Selecting the case is the engine's work.

#include "ZovKVTOdxReader/ZovODXBytePositionContainer.h"
#include "ZovKVTOdxReader/ZovODXCase.h"
#include "ZovKVTOdxReader/ZovODXComplexDop.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXSwitchKey.h"

#include "Zov/Collection/Array.h"
#include "Zov/Collection/ListSimple.h"
#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"

#include <cstdint>

class CZovODXMux : public CZovODXComplexDop, public IZovODXBytePositionContainer {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXMux;
    using CaseList = Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<CZovODXCase>>;

    CZovODXMux();
    CZovODXMux(const CZovODXMux&) = delete;
    CZovODXMux& operator=(const CZovODXMux&) = delete;
    ~CZovODXMux() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }
    IZovODXBytePositionContainer* AsBytePositionContainer() override { return this; }

    // Where the selected case's structure starts, relative to the multiplexer's start.
    virtual uint32_t GetBytePosition() const;
    // Empty when absent.
    virtual Zov::Pointer::CPtrUse<CZovODXSwitchKey> GetSwitchKey() const;
    virtual Zov::Pointer::CPtrUse<CZovODXCase> GetDefaultCase() const;
    virtual uint32_t GetCaseCount() const;
    // In document order; empty at or past the count.
    virtual Zov::Pointer::CPtrUse<CZovODXCase> GetCaseByIndex(uint32_t index) const;

protected:
    void setBytePosition(uint32_t bytePosition) override;
    void setSwitchKey(Zov::Pointer::CPtrOwn<CZovODXSwitchKey> switchKey);
    void setDefaultCase(Zov::Pointer::CPtrOwn<CZovODXCase> defaultCase);
    void setCases(const CaseList& cases);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    uint32_t m_bytePosition = 0;
    Zov::Pointer::CPtrOwn<CZovODXSwitchKey> m_switchKey;
    Zov::Pointer::CPtrOwn<CZovODXCase> m_defaultCase;
    Zov::Collection::CArray<Zov::Pointer::CPtrOwn<CZovODXCase>> m_cases;
};
