/*
 * Offers short factory functions in which a test names only the properties it cares about. Coded
 * types travel as CPtrOwn, either into Store::Dop, which attaches them to a DOP, or into
 * Store::Keep, which holds them for a CODED-CONST. Both return raw pointers, and the functions at
 * the end put these into parameter sources. The Store therefore has to outlive the sources and the
 * layouts made from them.
 */
#pragma once
// Builds what the parameter layout and the packer read: coded types, DOPs (with physical type,
// computation method, constraint and unit) and the parameter descriptions over them. The
// built objects live in a ParamModel::Store for the length of a test.

#include "Coding/CodingModel.h"

#include <Zov/KVTDataCollection/Coding/ZovKVTParamSource.h>
#include <ZovKVTOdxReader/Testing/ZovODXModelSetters.h>
#include <ZovKVTOdxReader/ZovODXDataObjectProp.h>
#include <ZovKVTOdxReader/ZovODXDtcDop.h>
#include <ZovKVTOdxReader/ZovODXUnit.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Fills private fields of DOPs the way the loader does (the model names this struct its friend).
struct ZovODXModelTestAccess {
    // The setter is called through the container interface, so the same template serves data
    // object properties and DTC DOPs. Dop has to derive from that interface.
    template <class Dop>
    static void SetDiagCodedType(Dop& dop, Zov::Pointer::CPtrOwn<CZovODXDiagCodedType> t) {
        static_cast<IZovODXDiagCodedTypeContainer&>(dop).setDiagCodedType(t);
    }
    template <class Dop>
    static void SetPhysicalType(Dop& dop, Zov::Pointer::CPtrOwn<CZovODXPhysicalType> t) {
        static_cast<IZovODXPhysicalTypeContainer&>(dop).setPhysicalType(t);
    }
    template <class Dop>
    static void SetCompuMethod(Dop& dop, Zov::Pointer::CPtrOwn<CZovODXCompuMethod> m) {
        static_cast<IZovODXCompuMethodContainer&>(dop).setCompuMethod(m);
    }
    // Constraint and unit are set on CZovODXDataObjectProp only, so these two setters are not
    // templates.
    static void SetInternalConstr(CZovODXDataObjectProp& dop, Zov::Pointer::CPtrOwn<CZovODXInternalConstr> c) {
        dop.setInternalConstr(c);
    }
    // Only the pointer is stored; the unit has to be kept alive elsewhere, which Store does in its
    // own list.
    static void SetUnit(CZovODXDataObjectProp& dop, CZovODXUnit* unit) { dop.m_unit = unit; }
};

namespace ParamModel {

using Zov::Pointer::CPtrOwn;

// The using-declaration makes the setter public, so that Store can name a unit.
struct Unit : CZovODXUnit {
    using CZovODXUnit::setDisplayName;
};

// A STANDARD-LENGTH coded type; the encoding defaults as the loader gives it.
inline CPtrOwn<CZovODXDiagCodedType> Std(int dataType, uint32_t bits, bool highLow = true,
                                         std::optional<int> encoding = std::nullopt,
                                         std::initializer_list<bool> mask = {}) {
    // The concrete class is needed for its setters; the caller gets only the owning pointer to the
    // base type.
    auto* type = new CodingModel::StandardLengthType();
    type->setBaseDataType(enumDataType(dataType));
    // An encoding passed in wins, as with ENCODING_SM; otherwise the default for this data type is
    // looked up.
    type->setBaseTypeEncoding(enumEncoding(encoding.value_or(CZovODXDiagCodedType::DefaultEncoding(enumDataType(dataType)))));
    type->setIsHighLowByteOrder(highLow);
    type->setBitLength(bits);
    CZovODXStandardLengthType::BitMask bitMask;
    // The flags keep their order, so {true, false} is later read from the layout as the bytes 1,
    // 0. With no flags an empty mask is set.
    for (bool bit : mask) bitMask.Add(bit);
    type->setBitMask(bitMask);
    return CPtrOwn<CZovODXDiagCodedType>(type);
}

inline CPtrOwn<CZovODXDiagCodedType> MinMax(int dataType, uint32_t min, std::optional<uint32_t> max,
                                            enumTermination termination, bool highLow = true) {
    auto* type = new CodingModel::MinMaxLengthType();
    type->setBaseDataType(enumDataType(dataType));
    type->setBaseTypeEncoding(CZovODXDiagCodedType::DefaultEncoding(enumDataType(dataType)));
    type->setIsHighLowByteOrder(highLow);
    type->setMinLength(min);
    // Without a maximum the setter is not called at all, so the type stays unbounded instead of
    // getting a limit of 0.
    if (max) type->setMaxLength(*max);
    type->setTermination(termination);
    return CPtrOwn<CZovODXDiagCodedType>(type);
}

inline CPtrOwn<CZovODXDiagCodedType> Leading(int dataType, uint32_t prefixBits, bool highLow = true) {
    auto* type = new CodingModel::LeadingLengthInfoType();
    type->setBaseDataType(enumDataType(dataType));
    type->setBaseTypeEncoding(CZovODXDiagCodedType::DefaultEncoding(enumDataType(dataType)));
    type->setIsHighLowByteOrder(highLow);
    // This is the width of the length prefix, not of the value: 8 means one prefix byte, whose
    // content then gives the length of the value.
    type->setBitLength(prefixBits);
    return CPtrOwn<CZovODXDiagCodedType>(type);
}

inline CPtrOwn<CZovODXPhysicalType> Physical(int dataType, uint32_t precision = 0) {
    auto* type = new ZovODXTesting::PhysicalType();
    type->setBaseDataType(enumDataType(dataType));
    type->setPrecision(precision);
    return CPtrOwn<CZovODXPhysicalType>(type);
}

inline CPtrOwn<CZovODXCompuMethod> Identical() { return CodingModel::MakeMethod(COMPU_IDENTICAL, {}); }

// Owns the model objects of one test.
class Store {
public:
    // A DATA-OBJECT-PROP; without a physical data type it has no physical type.
    CZovODXDataObjectProp* Dop(CPtrOwn<CZovODXDiagCodedType> codedType, std::optional<int> physicalType = std::nullopt,
                               CPtrOwn<CZovODXCompuMethod> method = {},
                               CPtrOwn<CZovODXInternalConstr> constraint = {},
                               const std::u16string& unit = u"") {
        // Each part is attached only if it was passed in, so a test can build a DOP that lacks,
        // say, a unit or a constraint and see how the layout copes.
        auto dop = std::make_unique<CZovODXDataObjectProp>();
        if (codedType) ZovODXModelTestAccess::SetDiagCodedType(*dop, codedType);
        if (physicalType) ZovODXModelTestAccess::SetPhysicalType(*dop, Physical(*physicalType));
        if (method) ZovODXModelTestAccess::SetCompuMethod(*dop, method);
        if (constraint) ZovODXModelTestAccess::SetInternalConstr(*dop, constraint);
        if (!unit.empty()) {
            auto made = std::make_unique<Unit>();
            made->setDisplayName(unit);
            // The DOP gets the raw pointer before ownership moves into the list. Moving the
            // unique_ptr does not move the unit, so the pointer stays valid.
            ZovODXModelTestAccess::SetUnit(*dop, made.get());
            m_units.push_back(std::move(made));
        }
        m_dops.push_back(std::move(dop));
        // The list holds pointers, so growing it leaves the DOPs where they are and results of
        // earlier calls remain usable.
        return m_dops.back().get();
    }
    // A DOP whose physical value is the coded value (IDENTICAL) of the given physical type.
    CZovODXDataObjectProp* IdenticalDop(CPtrOwn<CZovODXDiagCodedType> codedType, int physicalType) {
        return Dop(codedType, physicalType, Identical());
    }
    // Needed where a coded type belongs to no DOP. The stored pointer keeps the type alive after
    // the caller's temporary is gone.
    CZovODXDiagCodedType* Keep(CPtrOwn<CZovODXDiagCodedType> codedType) {
        m_codedTypes.push_back(codedType);
        return codedType.Get();
    }

private:
    std::vector<std::unique_ptr<CZovODXDataObjectProp>> m_dops;
    std::vector<std::unique_ptr<CZovODXUnit>> m_units;
    std::vector<CPtrOwn<CZovODXDiagCodedType>> m_codedTypes;
};

// Parameter descriptions. Without a byte position the parameter follows its previous sibling.
inline CZovKVTParamSource Positioned(EZovKVTParamKind kind, std::optional<uint32_t> bytePosition, uint32_t bitPosition) {
    // A missing position is stored as 0 with the flag cleared. Since 0 is also a valid explicit
    // position, the flag alone tells the two apart.
    CZovKVTParamSource p;
    p.kind = kind;
    p.hasBytePosition = bytePosition.has_value();
    p.bytePosition = bytePosition.value_or(0);
    p.bitPosition = bitPosition;
    return p;
}
// A null DOP is allowed and gives a parameter without coded type or length. Tests for table and
// length keys start from this source and change its kind.
inline CZovKVTParamSource Value(const CZovODXDopBase* dop, std::optional<uint32_t> bytePosition = std::nullopt,
                                uint32_t bitPosition = 0, const std::u16string& physicalDefault = u"") {
    CZovKVTParamSource p = Positioned(EZovKVTParamKind::Value, bytePosition, bitPosition);
    p.dop = dop;
    p.text = physicalDefault;
    return p;
}
// Refers to a coded type directly, without a DOP, and its text is the coded value rather than a
// physical one.
inline CZovKVTParamSource CodedConst(const CZovODXDiagCodedType* codedType, const std::u16string& codedValue,
                                     std::optional<uint32_t> bytePosition = std::nullopt, uint32_t bitPosition = 0) {
    CZovKVTParamSource p = Positioned(EZovKVTParamKind::CodedConst, bytePosition, bitPosition);
    p.codedType = codedType;
    p.text = codedValue;
    return p;
}
// Fills the same fields as Value, but the kind turns the text from a default into a fixed value
// that the node's text cannot replace.
inline CZovKVTParamSource PhysConst(const CZovODXDopBase* dop, const std::u16string& constant,
                                    std::optional<uint32_t> bytePosition = std::nullopt, uint32_t bitPosition = 0) {
    CZovKVTParamSource p = Positioned(EZovKVTParamKind::PhysConst, bytePosition, bitPosition);
    p.dop = dop;
    p.text = constant;
    return p;
}
// The length is in bits and there is no type, so 4 bits at bit position 4 fill the upper half of
// one byte.
inline CZovKVTParamSource Reserved(uint32_t bitLength, std::optional<uint32_t> bytePosition = std::nullopt,
                                   uint32_t bitPosition = 0) {
    CZovKVTParamSource p = Positioned(EZovKVTParamKind::Reserved, bytePosition, bitPosition);
    p.bitLength = bitLength;
    return p;
}
// The length is in bytes here, unlike Reserved, and the bit position is fixed at 0.
inline CZovKVTParamSource MatchingRequest(uint32_t byteLength, std::optional<uint32_t> bytePosition = std::nullopt) {
    CZovKVTParamSource p = Positioned(EZovKVTParamKind::MatchingRequestParam, bytePosition, 0);
    p.byteLength = byteLength;
    return p;
}

}  // namespace ParamModel
