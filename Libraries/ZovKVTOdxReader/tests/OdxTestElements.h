#pragma once
// Small model classes and a resolver for exercising the element base and the object stream before
// the real model classes exist. They borrow class ids of the table as tags only.

#include "ZovKVTOdxReader/ZovODXCategory.h"
#include "ZovKVTOdxReader/ZovODXElementId.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

#include "Zov/Storage/IStorable.h"

#include <cstdint>
#include <string>

namespace OdxTest {

// An element whose identity setters are reachable from the tests.
class CElement : public CZovODXElementId {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXDtc;
    CElement() = default;
    CElement(const std::u16string& id, CZovODXElementId& source, CZovHandlerIdRef& handler)
        : CZovODXElementId(id, source, handler) {}
    CElement(const CElement& source, uint32_t numericId) : CZovODXElementId(source, numericId) {}
    CElement(const std::u16string& shortName, const std::u16string& longName, const std::u16string& id,
             uint32_t numericId) {
        Set(shortName, longName, id, numericId);
    }
    void Set(const std::u16string& shortName, const std::u16string& longName, const std::u16string& id,
             uint32_t numericId) {
        setShortName(shortName);
        setLongName(longName);
        setID(id);
        setNumericId(numericId);
    }
    uint32_t GetClassId() const override { return CLASS_ID; }
};

// Another element class, for references that name an element of the wrong class.
class COtherElement : public CZovODXElementId {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXUnit;
    uint32_t GetClassId() const override { return CLASS_ID; }
    using CZovODXElementId::setNumericId;
};

// A document root.
class CDocument : public CZovODXCategory {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXDiagLayerContainer;
    uint32_t GetClassId() const override { return CLASS_ID; }
    using CZovODXElementId::setID;
    using CZovODXElementId::setNumericId;
    using CZovODXElementId::setShortName;
};

// A model object without identity that holds references (as a limit or a switch key would).
class CPlainReferrer : public CZovODXBase, public IZovODXPostProcessable {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXSwitchKey;
    uint32_t GetClassId() const override { return CLASS_ID; }
    void PostProcess(const CZovODXElementTable&, uint32_t&) override {}
};

// An element that owns children in both array forms, a single owned child and a registration flag:
// the shapes that the model classes write.
class CParent : public CZovODXElementId {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXTable;
    using Array = Zov::Collection::CArray<Zov::Pointer::CPtrOwn<CZovODXElementId>>;
    uint32_t GetClassId() const override { return CLASS_ID; }

    void WriteObject(Zov::Storage::CStorage& storage) const override {
        CZovODXStorage2& odx = CZovODXStorage2::From(storage);
        odx.WriteVersion(1);
        odx.WriteRegister(this);
        odx.WriteOwnedArray(slots, true);
        odx.WriteOwned(child);
        CZovODXElementId::WriteObject(storage);
    }
    void ReadObject(Zov::Storage::CStorage& storage) override {
        CZovODXStorage2& odx = CZovODXStorage2::From(storage);
        odx.ReadVersion();
        odx.ReadRegister(this);
        odx.ReadOwnedArrayPair(slots, present);
        odx.ReadOwned(child);
        CZovODXElementId::ReadObject(storage);
    }
    using CZovODXElementId::setID;
    using CZovODXElementId::setNumericId;

    Array slots;
    Array present;
    Zov::Pointer::CPtrOwn<CZovODXElementId> child;
};

// Knows the test classes; counts what it creates.
class CResolver : public Zov::Storage::IStorableResolver {
public:
    Zov::Storage::IStorable* Create(uint32_t classId) override {
        ++created;
        switch (classId) {
            case CElement::CLASS_ID: return new CElement();
            case COtherElement::CLASS_ID: return new COtherElement();
            case CDocument::CLASS_ID: return new CDocument();
            case CPlainReferrer::CLASS_ID: return new CPlainReferrer();
            case CParent::CLASS_ID: return new CParent();
            default: --created; return nullptr;
        }
    }
    int created = 0;
};

}  // namespace OdxTest
