/*
 * Builds a small diagnostic model in memory and runs requests and responses through the coder
 * against it. Model creates the elements, numbers them and keeps most of them; one element refers
 * to another by number, and PostProcess resolves that number through the shared element table. A
 * referenced element therefore has to be made first, by the same Model: DOPs, then parameters,
 * then the structures, requests or responses that hold them. EncodeRequest turns a data tree into
 * bytes, DecodeResponse turns bytes into a tree, and Find and TextAt read values back out of that
 * tree. The Model must outlive whatever uses its elements.
 */
#pragma once
// Builds ODX model fixtures for the coder tests through the model's own classes (requests,
// responses, parameters, structures, fields, multiplexers, DTC DOPs, environment data,
// tables), with every reference resolved the way a load resolves it, and runs them the way
// the service executor does: request parameters in order into one PDU, responses tried in
// order until one decodes without the mismatch signal.

#include "Coding/ParamModel.h"

#include <Zov/KVTDataCollection/Coding/ZovKVTParamCoder.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTPdu.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataField.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>
#include <ZovKVTOdxReader/ZovODXDtcValue.h>
#include <ZovKVTOdxReader/ZovODXElementTable.h>
#include <ZovKVTOdxReader/ZovODXNegResponse.h>
#include <ZovKVTOdxReader/ZovODXPosResponse.h>
#include <ZovKVTOdxReader/ZovODXRequest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace OdxCoding {

// PDU bytes as upper-case hex digits, the form the expected PDUs are written in.
inline std::string Hex(const KVTByteArray& bytes) {
    // Two digits per byte, high half first, so 0x0A gives "0A" and no leading zero is lost; an
    // empty array gives an empty string.
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

using Zov::Pointer::CPtrOwn;
namespace T = ZovODXTesting;
using P = CPtrOwn<CZovODXParam>;
using Params = std::vector<P>;

// The using-declaration makes setParams public on this type, so Model can fill in the parameters
// after construction. The two response types below do the same.
struct RequestDef : T::Named<CZovODXRequest> {
    using CZovODXParamContainer::setParams;
};
struct PosResponseDef : T::Named<CZovODXPosResponse> {
    using CZovODXParamContainer::setParams;
};
struct NegResponseDef : T::Named<CZovODXNegResponse> {
    using CZovODXParamContainer::setParams;
};

// A DTC of a DTC DOP, answering what it was made with.
struct Dtc : CZovODXDtc {
    uint32_t code = 0;
    std::u16string display, text, level;
    uint32_t GetTroubleCode() const override { return code; }
    std::u16string GetDisplayTroubleCode() const override { return display; }
    std::u16string GetText() const override { return text; }
    std::u16string GetLevel() const override { return level; }
};
struct DtcDop : T::Named<CZovODXDtcDop> {
    // Held through unique_ptr so that a Dtc stays at its address when the vector grows;
    // GetDtcByIndex hands out pointers to them.
    std::vector<std::unique_ptr<Dtc>> dtcs;
    uint32_t GetDtcCount() const override { return uint32_t(dtcs.size()); }
    // An index past the end gives null instead of reading outside the vector.
    Zov::Pointer::CPtrUse<CZovODXDtc> GetDtcByIndex(uint32_t i) const override {
        return i < dtcs.size() ? dtcs[i].get() : nullptr;
    }
};

// Plain input for Model::Dtcs, which copies each entry into a Dtc of its own.
struct DtcDef {
    uint32_t code;
    std::u16string display, text, level;
};
// A null structure is allowed and makes a case without a structure reference. A limit left empty
// is still passed on, as an empty optional, to MakeLimit.
struct CaseDef {
    std::u16string name;
    std::optional<CodingModel::L> lower, upper;
    const CZovODXStructure* structure;
};
// A null structure is allowed here too: the row then has a key but no structure reference.
struct RowDef {
    std::u16string name, key;
    const CZovODXStructure* structure;
};

// Elements returned as raw pointers belong to the Model, or to an element it keeps, and must not
// be deleted by the caller. Parameters and environment data come back as owning pointers instead,
// because the container they are put into holds them.
class Model {
public:
    Model() : m_elements(ZOV_ODX_ELEMENT_TABLE_BUCKETS) {}

    // ---- simple DOPs ----
    CZovODXDataObjectProp* Dop(const std::u16string& name, CPtrOwn<CZovODXDiagCodedType> codedType, int physicalType,
                               CPtrOwn<CZovODXCompuMethod> method, const std::u16string& unit = u"",
                               uint32_t precision = 0) {
        // A null method leaves the DOP without a computation method, and an empty unit text leaves
        // it without a unit.
        auto* dop = Register(new T::Named<CZovODXDataObjectProp>(), name);
        ZovODXModelTestAccess::SetDiagCodedType(*dop, codedType);
        ZovODXModelTestAccess::SetPhysicalType(*dop, ParamModel::Physical(physicalType, precision));
        if (method) ZovODXModelTestAccess::SetCompuMethod(*dop, method);
        if (!unit.empty()) {
            // The unit goes into m_units as well as to the DOP, so it has an owner for as long as
            // the Model lives.
            auto* made = new ParamModel::Unit();
            made->setDisplayName(unit);
            m_units.emplace_back(made);
            ZovODXModelTestAccess::SetUnit(*dop, made);
        }
        return dop;
    }
    // An unsigned number of that many bits (high byte first) whose physical value is the coded one.
    CZovODXDataObjectProp* Uint(const std::u16string& name, uint32_t bits, bool highLow = true) {
        return Dop(name, ParamModel::Std(DATATYPE_A_UINT32, bits, highLow), DATATYPE_A_UINT32, ParamModel::Identical());
    }
    // Physical = factor * coded + offset, as a float64 (or physicalType), with a unit and the
    // physical type's PRECISION.
    CZovODXDataObjectProp* Linear(const std::u16string& name, uint32_t bits, double factor, double offset,
                                  const std::u16string& unit, uint32_t precision = 0,
                                  int physicalType = DATATYPE_A_FLOAT64) {
        // MakeLinear takes the offset first and the factor second, the reverse of this method's
        // own parameters. With factor 0.5 and offset -40, a coded 100 becomes 0.5 * 100 - 40 = 10.
        return Dop(name, ParamModel::Std(DATATYPE_A_UINT32, bits), physicalType,
                   CodingModel::MakeLinear({offset, factor}), unit, precision);
    }
    // Texts for coded values (each value maps to its text).
    CZovODXDataObjectProp* TextTable(const std::u16string& name, uint32_t bits,
                                     const std::vector<std::pair<double, std::u16string>>& texts) {
        // Lower and upper limit are the same value, so each scale covers a single point: the pair
        // {1, "On"} gives a text to 1 and to nothing beside it.
        std::vector<CodingModel::Scale> scales;
        for (const auto& [value, text] : texts) {
            CodingModel::Scale s;
            s.lower = CodingModel::L{value};
            s.upper = CodingModel::L{value};
            s.text = text;
            scales.push_back(s);
        }
        return Dop(name, ParamModel::Std(DATATYPE_A_UINT32, bits), DATATYPE_A_UNICODE2STRING,
                   CodingModel::MakeMethod(COMPU_TEXTTABLE, scales));
    }

    // ---- parameters ----
    P Value(const std::u16string& name, const CZovODXDopBase* dop, std::optional<uint32_t> byte = std::nullopt,
            uint32_t bit = 0, const std::u16string& physicalDefault = u"") {
        // The DOP is linked by number and looked up in this Model's table, so it must come from
        // the same Model and must not be null. Without a byte the position stays unset, which is
        // not the same as position 0.
        auto* p = Place(new T::Value(), name, byte, bit);
        p->setDopRef(dop->getNumericId());
        p->setPhysicalDefaultValue(physicalDefault);
        return Resolved(p);
    }
    P CodedConst(const std::u16string& name, uint32_t bits, const std::u16string& value,
                 std::optional<uint32_t> byte = std::nullopt, uint32_t bit = 0) {
        return CodedConst(name, ParamModel::Std(DATATYPE_A_UINT32, bits), value, byte, bit);
    }
    P CodedConst(const std::u16string& name, CPtrOwn<CZovODXDiagCodedType> codedType, const std::u16string& value,
                 std::optional<uint32_t> byte = std::nullopt, uint32_t bit = 0) {
        // No PostProcess here: the coded type is handed over directly, so there is no number to
        // resolve.
        auto* p = Place(new T::CodedConst(), name, byte, bit);
        p->setDiagCodedType(codedType);
        p->setCodedValue(value);
        return P(p);
    }
    P PhysConst(const std::u16string& name, const CZovODXDopBase* dop, const std::u16string& value,
                std::optional<uint32_t> byte = std::nullopt) {
        // The bit position is fixed at 0; unlike Value, this parameter can't be placed inside a
        // byte.
        auto* p = Place(new T::PhysConst(), name, byte, 0);
        p->setDopRef(dop->getNumericId());
        p->setPhysConstantValue(value);
        return Resolved(p);
    }
    P Reserved(const std::u16string& name, uint32_t bitLength, std::optional<uint32_t> byte = std::nullopt,
               uint32_t bit = 0, std::optional<std::u16string> codedValue = std::nullopt) {
        auto* p = Place(new T::Reserved(), name, byte, bit);
        p->setBitLength(bitLength);
        // The coded type is set only together with a coded value, and reuses bitLength so that
        // both describe the same bits. Without a value the parameter is just a gap of that length.
        if (codedValue) {
            p->setDiagCodedType(ParamModel::Std(DATATYPE_A_UINT32, bitLength));
            p->setCodedValue(*codedValue);
        }
        return P(p);
    }
    P Matching(const std::u16string& name, int32_t requestBytePos, uint32_t byteLength,
               std::optional<uint32_t> byte = std::nullopt) {
        // Described by a place in the request, not by a DOP, which is why decoding a response also
        // needs the request bytes.
        auto* p = Place(new T::MatchingRequestParam(), name, byte, 0);
        p->setRequestBytePos(requestBytePos);
        p->setByteLength(byteLength);
        return P(p);
    }
    P LengthKey(const std::u16string& name, const CZovODXDopBase* dop, std::optional<uint32_t> byte = std::nullopt,
                uint32_t bit = 0) {
        auto* p = Place(new T::LengthKey(), name, byte, bit);
        p->setDopRef(dop->getNumericId());
        return Resolved(p);
    }
    P TableKeyOf(const std::u16string& name, const CZovODXTable* table, std::optional<uint32_t> byte = std::nullopt) {
        // Place leaves the number at 0, so Numbered identifies the key a second time with a real
        // one. TableStruct refers to its key by that number.
        auto* p = Numbered(Place(new T::TableKey(), name, byte, 0), name);
        p->setTableRef(table->getNumericId());
        return Resolved(p);
    }
    P TableKeyAt(const std::u16string& name, const CZovODXTableRow* row, std::optional<uint32_t> byte = std::nullopt) {
        auto* p = Numbered(Place(new T::TableKey(), name, byte, 0), name);
        // Refers to one fixed row instead of a whole table; the row got its number when Table made
        // it.
        p->setTableRowRef(row->getNumericId());
        return Resolved(p);
    }
    P TableStruct(const std::u16string& name, const P& key, std::optional<uint32_t> byte = std::nullopt) {
        auto* p = Place(new T::TableStruct(), name, byte, 0);
        // The key has to come from TableKeyOf or TableKeyAt, since parameters from the other
        // methods keep number 0 and can't be found by it. A null key leaves the reference unset.
        if (key) p->setTableKeyRef(key->getNumericId());
        return Resolved(p);
    }

    // ---- structures and fields ----
    CZovODXStructure* Structure(const std::u16string& name, const Params& params,
                                std::optional<uint32_t> byteSize = std::nullopt) {
        // The parameter pointers are copied into the structure's list, so the caller's own stay
        // usable, for example as the key passed to TableStruct. Without byteSize no size is set.
        auto* s = Register(new T::Structure(), name);
        s->setParams(List(params));
        if (byteSize) s->setByteSize(*byteSize);
        return s;
    }
    CZovODXStaticField* StaticField(const std::u16string& name, const CZovODXStructure* item, uint32_t count,
                                    uint32_t itemByteSize) {
        // Count and item size are plain numbers, so they can be set after Field has already
        // resolved the references.
        auto* f = Field(new T::StaticField(), name, item);
        f->setFixedNumberOfItems(count);
        f->setItemByteSize(itemByteSize);
        return f;
    }
    CZovODXEndOfPduField* EndOfPduField(const std::u16string& name, const CZovODXStructure* item, uint32_t min,
                                        uint32_t max) {
        auto* f = Field(new T::EndOfPduField(), name, item);
        f->setMinNumberOfItems(min);
        f->setMaxNumberOfItems(max);
        return f;
    }
    // An END-OF-PDU-FIELD that names an environment data description and no basic structure.
    CZovODXEndOfPduField* EndOfPduFieldOfEnvData(const std::u16string& name, const CZovODXEnvDataDesc* desc) {
        // Doesn't go through Field, which would dereference an item structure that this kind of
        // field lacks; it registers, sets the reference and resolves it by itself.
        auto* f = Register(new T::EndOfPduField(), name);
        f->setEnvDataDescRef(desc->getNumericId());
        f->PostProcess(m_elements, m_failure);
        return f;
    }
    CZovODXDynamicLengthField* DynamicLengthField(const std::u16string& name, const CZovODXStructure* item,
                                                  const CZovODXDataObjectProp* countDop, uint32_t countByte,
                                                  uint32_t offset) {
        // The count DOP's reference must be set before Field is called, because Field runs
        // PostProcess and a reference set later would stay unresolved.
        auto* f = new T::DynamicLengthField();
        f->setDataObjectPropRef(countDop->getNumericId());
        f->setBytePosition(countByte);
        f->setOffset(offset);
        return Field(f, name, item);
    }
    CZovODXDynamicEndmarkerField* EndmarkerField(const std::u16string& name, const CZovODXStructure* item,
                                                 const CZovODXDataObjectProp* markerDop, const std::u16string& value) {
        // Same order as in DynamicLengthField: the marker DOP's reference goes in first, then
        // Field resolves it along with the item structure.
        auto* f = new T::DynamicEndmarkerField();
        f->setDataObjectPropRef(markerDop->getNumericId());
        f->setTerminationValue(value);
        return Field(f, name, item);
    }

    // ---- multiplexers ----
    CZovODXMux* Mux(const std::u16string& name, const CZovODXDataObjectProp* keyDop, uint32_t keyByte,
                    uint32_t casesByte, const std::vector<CaseDef>& cases, std::optional<CaseDef> defaultCase) {
        // The mux itself gets no PostProcess. The switch key and each case resolve their own
        // references before they are handed over.
        auto* mux = Register(new T::Mux(), name);
        auto* key = new T::SwitchKey();
        key->setBytePosition(keyByte);
        // A null keyDop gives a switch key without a DOP reference.
        if (keyDop) key->setDataObjectPropRef(keyDop->getNumericId());
        key->PostProcess(m_elements, m_failure);
        mux->setSwitchKey(CPtrOwn<CZovODXSwitchKey>(key));
        mux->setBytePosition(casesByte);
        CZovODXMux::CaseList list;
        for (const CaseDef& c : cases) list.AddTail(MakeCase(c));
        mux->setCases(list);
        // The default case is kept apart from the list, so it doesn't count among the cases
        // reached by index.
        if (defaultCase) mux->setDefaultCase(MakeCase(*defaultCase));
        return mux;
    }

    // ---- trouble codes and environment data ----
    CZovODXDtcDop* Dtcs(const std::u16string& name, uint32_t bits, const std::vector<DtcDef>& dtcs) {
        // Repeats the steps of Dop because that method creates a different class. Physical and
        // coded value are identical, so the number read from the bits is the trouble code itself.
        auto* dop = Register(new DtcDop(), name);
        ZovODXModelTestAccess::SetDiagCodedType(*dop, ParamModel::Std(DATATYPE_A_UINT32, bits));
        ZovODXModelTestAccess::SetPhysicalType(*dop, ParamModel::Physical(DATATYPE_A_UINT32));
        ZovODXModelTestAccess::SetCompuMethod(*dop, ParamModel::Identical());
        for (const DtcDef& d : dtcs) {
            auto dtc = std::make_unique<Dtc>();
            dtc->code = d.code;
            dtc->display = d.display;
            dtc->text = d.text;
            dtc->level = d.level;
            dop->dtcs.push_back(std::move(dtc));
        }
        return dop;
    }
    CPtrOwn<CZovODXEnvData> EnvData(const std::u16string& name, const Params& params, bool allValue,
                                    const std::vector<uint32_t>& dtcValues) {
        // Numbered but not registered: the caller gets the owning pointer and normally passes it
        // to EnvDataDesc, which copies it into its list.
        auto* e = Numbered(new T::EnvData(), name);
        e->setParams(List(params));
        // The flag and the list of values are set independently, so a test can combine allValue
        // with DTC values or leave both out.
        e->setAllValue(allValue ? 1 : 0);
        CZovODXEnvData::DtcValueList values;
        for (uint32_t v : dtcValues) values.AddTail(CPtrOwn<CZovODXDtcValue>(new CZovODXDtcValue(v)));
        e->setDtcValues(values);
        return CPtrOwn<CZovODXEnvData>(e);
    }
    CZovODXEnvDataDesc* EnvDataDesc(const std::u16string& name, const std::u16string& paramSnref,
                                    const std::vector<CPtrOwn<CZovODXEnvData>>& envDatas) {
        // Names its parameter by short name and not by number, so nothing is resolved here and the
        // parameter may be made later.
        auto* d = Register(new T::EnvDataDesc(), name);
        d->setParamSnref(paramSnref);
        CZovODXEnvDataDesc::EnvDataList list;
        for (const auto& e : envDatas) list.AddTail(e);
        d->setEnvDatas(list);
        return d;
    }

    // ---- tables ----
    CZovODXTable* Table(const std::u16string& name, const CZovODXDataObjectProp* keyDop, const std::vector<RowDef>& rows) {
        // Works in passes: make and number the rows, give them to the table, post-process the
        // table, then post-process the rows. A null keyDop leaves the table without a key DOP.
        auto* table = Register(new T::Table(), name);
        if (keyDop) table->setKeyDopRef(keyDop->getNumericId());
        CZovODXTable::RowList list;
        std::vector<T::TableRow*> made;
        for (const RowDef& r : rows) {
            auto* row = new T::TableRow();
            row->Identify(r.name, u"ID_" + r.name, NextId());
            row->setKey(r.key);
            if (r.structure) row->setStructureRef(r.structure->getNumericId());
            // Enters the row's number in the element table, so that TableKeyAt can refer to a row
            // as others refer to a DOP.
            row->ResolveNumericId(m_elements);
            list.AddTail(CPtrOwn<CZovODXTableRow>(row));
            made.push_back(row);
        }
        table->setTableRows(list);
        table->PostProcess(m_elements, m_failure);
        // The raw pointers in made are still valid because the list passed to the table owns the
        // rows.
        for (T::TableRow* row : made) row->PostProcess(m_elements, m_failure);
        return table;
    }
    const CZovODXTableRow* Row(const CZovODXTable* table, uint32_t index) {
        // The row stays the table's property; use it with TableKeyAt or for comparing, not for
        // keeping beyond the Model.
        return table->GetTableRowByIndex(index).Get();
    }

    // ---- requests and responses ----
    CZovODXRequest* Request(const std::u16string& name, const Params& params) {
        // The order of params is the order in which EncodeRequest later codes them. The same holds
        // for the responses below and DecodeResponse.
        auto* r = Register(new RequestDef(), name);
        r->setParams(List(params));
        return r;
    }
    CZovODXResponse* PosResponse(const std::u16string& name, const Params& params) {
        auto* r = Register(new PosResponseDef(), name);
        r->setParams(List(params));
        return r;
    }
    CZovODXResponse* NegResponse(const std::u16string& name, const Params& params) {
        auto* r = Register(new NegResponseDef(), name);
        r->setParams(List(params));
        return r;
    }

private:
    // Counts up before returning, so the first number is 101. It never gives out the 0 that Place
    // uses for elements nobody refers to.
    uint32_t NextId() { return ++m_nextId; }

    // Gives the element a number others can refer to by; its owner keeps it.
    template <class X>
    X* Numbered(X* element, const std::u16string& name) {
        // Identify comes first, since ResolveNumericId is given only the table and needs the
        // number to be in the element already.
        element->Identify(name, u"ID_" + name, NextId());
        element->ResolveNumericId(m_elements);
        return element;
    }
    // The same for an element the model keeps.
    template <class X>
    X* Register(X* element, const std::u16string& name) {
        Numbered(element, name);
        // Takes ownership, so an element passed here must not also be given to another independent
        // owner. The cast to the common base lets one vector keep elements of different kinds.
        m_kept.emplace_back(static_cast<CZovODXElementId*>(element));
        return element;
    }
    template <class X>
    X* Place(X* p, const std::u16string& name, std::optional<uint32_t> byte, uint32_t bit) {
        // Number 0 marks a parameter that is not entered in the element table; the table keys are
        // numbered afterwards.
        p->Identify(name, u"ID_" + name, 0);
        if (byte) p->setBytePosition(*byte);
        p->setBitPosition(bit);
        return p;
    }
    template <class X>
    P Resolved(X* p) {
        // Call this last: references are looked up now, so a setter that runs afterwards would
        // leave its reference unresolved.
        p->PostProcess(m_elements, m_failure);
        return P(static_cast<CZovODXParam*>(p));
    }
    template <class X>
    X* Field(X* field, const std::u16string& name, const CZovODXStructure* item) {
        // item is dereferenced for its number and must not be null. References particular to a
        // kind of field have to be set before this call, as the PostProcess below resolves them
        // all.
        Register(field, name);
        field->setBasicStructureRef(item->getNumericId());
        field->PostProcess(m_elements, m_failure);
        return field;
    }
    CPtrOwn<CZovODXCase> MakeCase(const CaseDef& c) {
        auto* made = new T::Case();
        // A case is never looked up by number, so it carries NO_TABLE_ENTRY and skips
        // ResolveNumericId.
        made->Identify(c.name, u"ID_" + c.name, CZovODXElementId::NO_TABLE_ENTRY);
        made->setLowerLimit(CodingModel::MakeLimit(c.lower));
        made->setUpperLimit(CodingModel::MakeLimit(c.upper));
        if (c.structure) made->setStructureRef(c.structure->getNumericId());
        made->PostProcess(m_elements, m_failure);
        return CPtrOwn<CZovODXCase>(made);
    }
    static CZovODXParamContainer::ParamList List(const Params& params) {
        // Keeps the order of the vector, which matters because requests and responses are coded by
        // parameter index.
        CZovODXParamContainer::ParamList list;
        for (const P& p : params) list.AddTail(p);
        return list;
    }

    // Declared before m_kept, so it is destroyed after the elements entered in it.
    CZovODXElementTable m_elements;
    uint32_t m_failure = 0;
    uint32_t m_nextId = 100;
    std::vector<CPtrOwn<CZovODXElementId>> m_kept;
    std::vector<std::unique_ptr<CZovODXUnit>> m_units;
};

// ---- running requests and responses ----

// The request PDU of the client's data tree: parameters in order, cut at the furthest end.
inline KVTByteArray EncodeRequest(const CZovODXParamContainer& request, CZovKVTDataStructure& tree,
                                  int* result = nullptr) {
    CZovKVTPdu pdu;
    int r = 0;
    // Stops at the first parameter that returns a non-zero code. The bytes written up to then are
    // still returned, so a test that expects success should pass result and check it.
    for (uint32_t i = 0; i < request.GetParamCount() && r == 0; ++i)
        r = fn_EncodeRequestParam(nullptr, request.GetParamByIndex(i).Get(), &tree, &pdu);
    if (result) *result = r;
    KVTByteArray bytes = pdu.fn_GetBytes();
    // fn_GetMax may be below the buffer's size or, with nothing written, negative. A maximum of 3
    // leaves 3 bytes, a negative one gives an empty PDU, and a buffer shorter than the maximum is
    // filled up with zeros.
    bytes.resize(size_t(std::max(pdu.fn_GetMax(), 0)), 0);
    return bytes;
}

// matched and result answer different questions: a response can fit and still end with a non-zero
// result. tree is null unless a response fitted.
struct DecodedResponse {
    int matched = -1;  // index of the response that fits, -1 when none does
    int result = 0;
    std::unique_ptr<CZovKVTDataStructure> tree;
};

// Tries the responses in order; the first one that decodes without the mismatch signal fits.
inline DecodedResponse DecodeResponse(const std::vector<const CZovODXParamContainer*>& responses,
                                      const KVTByteArray& response, const KVTByteArray& request,
                                      bool validityText = false, bool textTableMapping = false) {
    DecodedResponse out;
    for (size_t k = 0; k < responses.size(); ++k) {
        // A fresh tree for each attempt, so nodes added before a mismatch are dropped with it and
        // don't show up in the next response's result.
        auto tree = std::make_unique<CZovKVTDataStructure>(u"Response");
        // Only the mismatch signal moves on to the next response; another exception reaches the
        // test.
        try {
            int r = 0;
            // A non-zero code ends the loop but is no mismatch: this response still counts as the
            // fitting one and later ones aren't tried.
            for (uint32_t i = 0; i < responses[k]->GetParamCount() && r == 0; ++i)
                r = fn_DecodeResponseParam(nullptr, responses[k]->GetParamByIndex(i).Get(), response, request,
                                           tree.get(), validityText, textTableMapping);
            out.matched = int(k);
            out.result = r;
            out.tree = std::move(tree);
            return out;
        } catch (KVTMismatchSignal) {
        }
    }
    // Reached when no response fitted, or the list was empty: matched is -1 and tree is null.
    return out;
}

// The node at a path of short names; "#n" picks item n of a field.
inline CZovKVTDataBase* Find(CZovKVTDataBase* node, const std::vector<std::u16string>& path) {
    // The path {"List", "#1", "Id"} takes List from the root structure, then the field's item with
    // index 1, then that item's Id. An empty path gives the starting node itself.
    for (const std::u16string& step : path) {
        // A missing child makes node null, and the walk ends here at the next step instead of
        // dereferencing it.
        if (!node) return nullptr;
        // "#" is an index only on a field; on a structure the whole step is looked up as a short
        // name. What follows "#" must start with a number, or std::stoul throws.
        if (auto* field = dynamic_cast<CZovKVTDataField*>(node); field && !step.empty() && step[0] == u'#')
            node = field->fn_GetStructureByIndex(uint32_t(std::stoul(std::string(step.begin() + 1, step.end()))));
        else if (auto* structure = dynamic_cast<CZovKVTDataStructure*>(node))
            node = structure->fn_GetParameterBySName(step);
        else
            return nullptr;
    }
    return node;
}

// The value text at a path, or "<none>" when there is no such node.
inline std::u16string TextAt(CZovKVTDataBase* root, const std::vector<std::u16string>& path) {
    // The marker keeps a missing node apart from one whose text is empty, and lets a null root be
    // passed without a crash.
    CZovKVTDataBase* node = Find(root, path);
    return node ? node->fn_GetValueAsString() : u"<none>";
}

}  // namespace OdxCoding
