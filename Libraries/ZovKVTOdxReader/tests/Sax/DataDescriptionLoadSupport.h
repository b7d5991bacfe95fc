#pragma once
// Loading small data-description fragments with the grammar library, and one-line descriptions of
// what they loaded, so the tests read as tables of fragment -> expected model values.

#include "ZovKVTOdxReader/Sax/ZovHandlerDiagnosticBaseLoad.h"
#include "ZovKVTOdxReader/Sax/ZovODXDiagDataDictionarySpec.h"
#include "ZovKVTOdxReader/ZovHandlerIdRef.h"
#include "ZovKVTOdxReader/ZovODXBitLengthContainer.h"
#include "ZovKVTOdxReader/ZovODXCompuMethodContainer.h"
#include "ZovKVTOdxReader/ZovODXDataObjectProp.h"
#include "ZovKVTOdxReader/ZovODXDataObjectPropRefContainer.h"
#include "ZovKVTOdxReader/ZovODXDiagCodedTypeContainer.h"
#include "ZovKVTOdxReader/ZovODXLimitContainer.h"
#include "ZovKVTOdxReader/ZovODXPhysicalDefaultValueContainer.h"
#include "ZovKVTOdxReader/ZovODXPhysicalTypeContainer.h"
#include "ZovKVTOdxReader/ZovODXUnitSpec.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace DdTest {

using Zov::Pointer::CPtrOwn;

// Stands for every element that receives what the library's roots hand on.
class CHolder : public CZovODXBase,
                public IZovODXDiagCodedTypeContainer,
                public IZovODXPhysicalTypeContainer,
                public IZovODXCompuMethodContainer,
                public IZovODXLimitContainer,
                public IZovODXBitLengthContainer,
                public IZovODXDataObjectPropRefContainer,
                public IZovODXPhysicalDefaultValueContainer {
public:
    uint32_t GetClassId() const override { return CZovODXBase::CLASS_ID; }
    void setDiagCodedType(CPtrOwn<CZovODXDiagCodedType> value) override { codedType = value; }
    void setPhysicalType(CPtrOwn<CZovODXPhysicalType> value) override { physicalType = value; }
    void setCompuMethod(CPtrOwn<CZovODXCompuMethod> value) override { compuMethod = value; }
    void setLowerLimit(CPtrOwn<CZovODXLimit> value) override { lowerLimit = value; }
    void setUpperLimit(CPtrOwn<CZovODXLimit> value) override { upperLimit = value; }
    void setBitLength(uint32_t value) override { bitLength = value; }
    void setDataObjectPropRef(uint32_t value) override { dopRefs.push_back(value); }
    void setPhysicalDefaultValue(const CZovODXText& value) override { defaults.push_back(value); }

    CPtrOwn<CZovODXDiagCodedType> codedType;
    CPtrOwn<CZovODXPhysicalType> physicalType;
    CPtrOwn<CZovODXCompuMethod> compuMethod;
    CPtrOwn<CZovODXLimit> lowerLimit;
    CPtrOwn<CZovODXLimit> upperLimit;
    std::optional<uint32_t> bitLength;
    std::vector<uint32_t> dopRefs;
    std::vector<std::u16string> defaults;
};

// An element object that receives nothing.
class CBare : public CZovODXBase {
public:
    uint32_t GetClassId() const override { return CZovODXBase::CLASS_ID; }
};

// Grammar: F (the holder, root object) -> every root of the library, DDS and BARE;
// DDS (a data dictionary collector) -> DATA-OBJECT-PROPS; BARE (a CBare) -> the roots again.
class CFragmentLoad : public CZovHandlerDiagnosticBaseLoad {
public:
    CFragmentLoad();
    CHolder& Holder() const;
    // The collector of the last DDS, or null.
    CZovODXDiagDataDictionarySpec* Dictionary() const { return m_dictionary.Get(); }

    // All created objects of class T, in creation order.
    template <class T>
    std::vector<T*> CreatedOf() const {
        std::vector<T*> found;
        for (const auto& object : GetCreatedObjects())
            if (auto* t = dynamic_cast<T*>(object.Get())) found.push_back(t);
        return found;
    }

private:
    void AddRoots(CZovHandlerElement& element);

    CZovHandlerElement m_root, m_fragment, m_dictionaryElement, m_bare;
    CPtrOwn<CZovODXDiagDataDictionarySpec> m_dictionary;
};

struct Loaded {
    uint32_t code = 0;
    std::unique_ptr<CZovHandlerIdRef> ids;
    std::unique_ptr<CFragmentLoad> handler;
    CHolder& Holder() const { return handler->Holder(); }
};

// Parses `body` inside <F> with an ID registry (without one when `withIds` is false).
Loaded Load(const std::string& body, bool withIds = true);
// Numbers every created element and resolves the references, as the load driver does afterwards.
void Resolve(const CFragmentLoad& handler);

std::string Describe(const CZovODXDiagCodedType* codedType);
std::string Describe(const CZovODXPhysicalType* physicalType);
std::string Describe(const CZovODXLimit* limit);
std::string Describe(const CZovODXCompuMethod* method);
std::string Describe(const CZovODXInternalConstr* constraint);
// Resolved DOPs only (the unit is named by its short name).
std::string Describe(const CZovODXDataObjectProp* dop);
// Resolved unit specs only.
std::string Describe(const CZovODXUnitSpec* spec);

}  // namespace DdTest
