/*
 * Gives the value-description tests a way to build model objects by hand, write them to memory and
 * read them back. The structs derive from the library classes and republish setters with
 * using-declarations, adding no data and no overrides, so they are written like their base
 * classes. The Make functions fill such an object and return it in an owner of the library type,
 * ready to be placed in a larger object. WriteTagged and ReadTagged then take a finished object
 * through the stream, and both need the same string table.
 */
#pragma once
// Shared pieces of the value-description tests: a chapter over memory with the library's own
// resolver, and subclasses that open the loader's setters to the tests.

#include "ZovKVTOdxReader/Testing/ZovODXModelSetters.h"
#include "ZovKVTOdxReader/ZovODXAddParaInfo.h"
#include "ZovKVTOdxReader/ZovODXAddParaInfoCollection.h"
#include "ZovKVTOdxReader/ZovODXAddParaInfoCollectionContainer.h"
#include "ZovKVTOdxReader/ZovODXCompuInternalToPhys.h"
#include "ZovKVTOdxReader/ZovODXCompuMethod.h"
#include "ZovKVTOdxReader/ZovODXCompuRationalCoeff.h"
#include "ZovKVTOdxReader/ZovODXCompuScale.h"
#include "ZovKVTOdxReader/ZovODXInternalConstr.h"
#include "ZovKVTOdxReader/ZovODXLeadingLengthInfoType.h"
#include "ZovKVTOdxReader/ZovODXLimit.h"
#include "ZovKVTOdxReader/ZovODXMinMaxLengthType.h"
#include "ZovKVTOdxReader/ZovODXParamLengthInfoType.h"
#include "ZovKVTOdxReader/ZovODXPhysicalDimension.h"
#include "ZovKVTOdxReader/ZovODXPhysicalType.h"
#include "ZovKVTOdxReader/ZovODXScaleConstr.h"
#include "ZovKVTOdxReader/ZovODXSd.h"
#include "ZovKVTOdxReader/ZovODXSdg.h"
#include "ZovKVTOdxReader/ZovODXSdgCaption.h"
#include "ZovKVTOdxReader/ZovODXSdgs.h"
#include "ZovKVTOdxReader/ZovODXSdgsContainer.h"
#include "ZovKVTOdxReader/ZovODXStandardLengthType.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXUnit.h"
#include "ZovKVTOdxReader/ZovODXUnitGroup.h"
#include "ZovKVTOdxReader/ZovODXUnitSpec.h"
#include "ZovKVTOdxReader/ZovODXValueDouble.h"
#include "ZovKVTOdxReader/ZovODXValueString.h"

#include "Zov/Platform/ByteCodec.h"
#include "Zov/Storage/Testing/MemoryFile.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace ValueDescTest {

using ZovODXTesting::StandardLengthType;
using ZovODXTesting::LeadingLengthInfoType;
using ZovODXTesting::MinMaxLengthType;
using ZovODXTesting::ParamLengthInfoType;
using ZovODXTesting::Limit;
using ZovODXTesting::ValueDouble;
using ZovODXTesting::CompuRationalCoeff;
using ZovODXTesting::CompuScale;
using ZovODXTesting::CompuInternalToPhys;
using ZovODXTesting::CompuMethod;
using ZovODXTesting::ScaleConstr;
using ZovODXTesting::InternalConstr;
using ZovODXTesting::PhysicalType;

using Zov::Pointer::CPtrOwn;
using Zov::Pointer::CPtrUse;

// One chapter: a memory file, the container's string table and an ODX storage with the library's
// resolver over them.
struct Chapter {
    // The storage receives pointers to the file and the resolver, so both are declared before it
    // and are destroyed after it. The string table belongs to the caller, which lets several
    // chapters share it.
    explicit Chapter(CZovODXStringTableBin& strings, std::vector<uint8_t> bytes = {})
        : file(std::move(bytes)), storage(&file, &resolver, &strings) {}
    const std::vector<uint8_t>& Bytes() const { return file.Bytes(); }
    // True once reading has used up all bytes; an empty file counts as being at its end from the
    // start.
    bool AtEnd() const { return file.Position() == file.Bytes().size(); }
    Zov::Storage::Testing::CMemoryFile file;
    CZovODXStorageResolver resolver;
    CZovODXStorage2 storage;
};

// Writes an object as the stream stores it (class id, then its levels).
inline std::vector<uint8_t> WriteTagged(CZovODXStringTableBin& strings, const Zov::Storage::IStorable& object) {
    // The string table is changed by this call: texts not yet in it get new indexes, so the order
    // of calls affects the bytes.
    Chapter out(strings);
    out.storage.Write(&object);
    return out.Bytes();
}

// Reads back what WriteTagged wrote into a slot of class T; the whole input must be consumed.
template <class T>
CPtrOwn<T> ReadTagged(CZovODXStringTableBin& strings, const std::vector<uint8_t>& bytes, bool* atEnd = nullptr) {
    Chapter in(strings, bytes);
    // The slot starts empty, so ReadOwned creates the object from the class id in the stream. A
    // class id of 0 leaves it empty, and the caller gets an empty owner.
    CPtrOwn<T> slot;
    in.storage.ReadOwned(slot);
    // Left-over input raises no error here; the caller learns of it through atEnd, which may be
    // null. If the read throws, atEnd is not written.
    if (atEnd) *atEnd = in.AtEnd();
    return slot;
}

// The stream's boolean arrays and counts written by hand.
inline void Count(Zov::Platform::ByteWriter& w, uint64_t n) { w.U64(n); }

// --- the loader's setters, opened ---


inline CPtrOwn<CZovODXLimit> MakeLimit(double value, enumIntervalType type) {
    // Created as the testing subclass to reach the setters, then handed out as the library type.
    auto* limit = new Limit();
    limit->setLimit(value);
    limit->setIntervalType(type);
    return CPtrOwn<CZovODXLimit>(limit);
}

inline CPtrOwn<CZovODXValueDouble> MakeDouble(double value) {
    auto* v = new ValueDouble();
    v->setValue(value);
    return CPtrOwn<CZovODXValueDouble>(v);
}
// Needs no subclass, as SetValue can be called on the library class itself.
inline CPtrOwn<CZovODXValueString> MakeString(const std::u16string& value) {
    auto* v = new CZovODXValueString();
    v->SetValue(value);
    return CPtrOwn<CZovODXValueString>(v);
}
// Keeps the order of the arguments, so Doubles({1, 2}) puts 1 at the head; no arguments give an
// empty list.
inline CZovODXCompuRationalCoeff::ValueList Doubles(std::initializer_list<double> values) {
    CZovODXCompuRationalCoeff::ValueList list;
    for (double v : values) list.AddTail(MakeDouble(v));
    return list;
}


// Elements get their identity the way the loader gives it.
template <class Base>
struct Identified : Base {
    // Sets three of the four identity fields; the long name stays as constructed. The this-> is
    // required because the setters come from a base that depends on the template parameter, where
    // plain names are not looked up.
    void Identify(const std::u16string& shortName, const std::u16string& id, uint32_t numericId) {
        this->setShortName(shortName);
        this->setID(id);
        this->setNumericId(numericId);
    }
};
// Identified is the direct base, so Identify is available besides the setters opened here.
struct PhysicalDimension : Identified<CZovODXPhysicalDimension> {
    using CZovODXPhysicalDimension::setCurrentExp;
    using CZovODXPhysicalDimension::setLengthExp;
    using CZovODXPhysicalDimension::setLuminousIntensityExp;
    using CZovODXPhysicalDimension::setMassExp;
    using CZovODXPhysicalDimension::setMolarAmountExp;
    using CZovODXPhysicalDimension::setTemperatureExp;
    using CZovODXPhysicalDimension::setTimeExp;
};
struct Unit : Identified<CZovODXUnit> {
    using CZovODXUnit::setDisplayName;
    using CZovODXUnit::setFactorSiToUnit;
    using CZovODXUnit::setOffsetSiToUnit;
    using CZovODXUnit::setPhysicalDimension;
};
struct UnitGroup : Identified<CZovODXUnitGroup> {
    using CZovODXUnitGroup::setCategory;
    using CZovODXUnitGroup::setUnitRefs;
};
// Derives straight from the library class, without Identified, so it offers no Identify.
struct UnitSpec : CZovODXUnitSpec {
    using CZovODXUnitSpec::setPhysicalDimensions;
    using CZovODXUnitSpec::setUnitGroups;
    using CZovODXUnitSpec::setUnits;
};

struct Sd : CZovODXSd {
    using CZovODXSd::setSemInfo;
    using CZovODXSd::setValue;
};
// A null semInfo leaves the value absent, while a pointer to an empty string makes it present and
// empty. The text is copied, so the caller keeps its own string.
inline CPtrOwn<CZovODXSd> MakeSd(const std::u16string& value, const std::u16string* semInfo = nullptr) {
    auto* sd = new Sd();
    sd->setValue(value);
    if (semInfo) sd->setSemInfo(CPtrOwn<std::u16string>(new std::u16string(*semInfo)));
    return CPtrOwn<CZovODXSd>(sd);
}
// finalizeLoading is opened along with the add functions because no helper here calls it; a test
// that builds an Sdg decides when to do so.
struct Sdg : CZovODXSdg {
    using CZovODXSdg::addSd;
    using CZovODXSdg::addSdg;
    using CZovODXSdg::finalizeLoading;
    using CZovODXSdg::setSdgCaption;
};
struct Sdgs : CZovODXSdgs {
    using CZovODXSdgs::addSdg;
    using CZovODXSdgs::finalizeLoading;
};
// Adds no setters of its own; Identify is all that the tests need to fill a caption.
struct SdgCaption : Identified<CZovODXSdgCaption> {};

struct AddParaInfo : CZovODXAddParaInfo {
    using CZovODXAddParaInfo::setDataType;
    using CZovODXAddParaInfo::setName;
    using CZovODXAddParaInfo::setValue;
};
inline CPtrOwn<CZovODXAddParaInfo> MakeInfo(const std::u16string& name, const std::u16string& value,
                                            enumDataType type = DATATYPE_NONE) {
    // The type is set even when the caller omits it, so a default entry carries DATATYPE_NONE
    // explicitly.
    auto* info = new AddParaInfo();
    info->setName(name);
    info->setValue(value);
    info->setDataType(type);
    return CPtrOwn<CZovODXAddParaInfo>(info);
}
struct AddParaInfoCollection : CZovODXAddParaInfoCollection {
    using CZovODXAddParaInfoCollection::setName;
    using CZovODXAddParaInfoCollection::setParams;
};
inline CPtrOwn<CZovODXAddParaInfoCollection> MakeCollection(const std::u16string& name,
                                                            std::initializer_list<CPtrOwn<CZovODXAddParaInfo>> entries) {
    auto* collection = new AddParaInfoCollection();
    collection->setName(name);
    CZovODXAddParaInfoCollection::EntryList list;
    // Elements of an initializer list are const, so each owner is copied into the list and cannot
    // be moved. The order of the arguments becomes the order of the entries.
    for (const auto& e : entries) list.AddTail(e);
    collection->setParams(list);
    return CPtrOwn<CZovODXAddParaInfoCollection>(collection);
}
// Collections are added one at a time through addCollection, in contrast to AddParaInfoCollection,
// which takes its entries as a complete list.
struct AddParaInfoCollectionContainer : CZovODXAddParaInfoCollectionContainer {
    using CZovODXAddParaInfoCollectionContainer::addCollection;
    using CZovODXAddParaInfoCollectionContainer::finalizeLoading;
    using CZovODXAddParaInfoCollectionContainer::OverwriteDataType;
};

}  // namespace ValueDescTest
