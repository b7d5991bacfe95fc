// Element actions of PARAMS and PARAM: the eight parameter kinds, chosen by "xsi:type", with their
// positions, coded and physical constants and references. A kind the grammar does not know skips
// its PARAM, which then does not appear in the list.

#include "ZovLoadActions.h"

#include "ZovKVTOdxReader/Sax/ZovHandlerDlcLoad.h"
#include "ZovKVTOdxReader/ZovHandlerIdRef.h"
#include "ZovKVTOdxReader/ZovODXAddParaInfoCollectionContainer.h"
#include "ZovKVTOdxReader/ZovODXBitPositionContainer.h"
#include "ZovKVTOdxReader/ZovODXBytePositionContainer.h"
#include "ZovKVTOdxReader/ZovODXCodedConst.h"
#include "ZovKVTOdxReader/ZovODXCodedValueContainer.h"
#include "ZovKVTOdxReader/ZovODXDopRefContainer.h"
#include "ZovKVTOdxReader/ZovODXDopSnrefContainer.h"
#include "ZovKVTOdxReader/ZovODXLengthKey.h"
#include "ZovKVTOdxReader/ZovODXMatchingRequestParam.h"
#include "ZovKVTOdxReader/ZovODXParamContainer.h"
#include "ZovKVTOdxReader/ZovODXPhysConst.h"
#include "ZovKVTOdxReader/ZovODXReserved.h"
#include "ZovKVTOdxReader/ZovODXTableKey.h"
#include "ZovKVTOdxReader/ZovODXTableStruct.h"
#include "ZovKVTOdxReader/ZovODXValue.h"

using namespace ZovLoad;
using Zov::Pointer::CPtrOwn;

namespace {

constexpr char16_t kParamShortName[] = u"SHORT-NAME";

using ParamList = CZovODXListOwn<CZovODXParam>;

// Start of a kind that nothing refers to.
template <class Kind>
void StartKind(CZovHandlerXml& handler, const xercesc::Attributes&) {
    // The attributes are ignored here, so an ID written on one of these kinds is not read.
    Dlc(handler).Create<Kind>();
}

// Start of a kind that references name by ID (LENGTH-KEY-REF, TABLE-KEY-REF).
template <class Kind>
void StartReferencedKind(CZovHandlerXml& handler, const xercesc::Attributes& attributes) {
    // The parameter is created first, because ReadId stores the ID on the current object.
    Dlc(handler).Create<Kind>();
    Dlc(handler).ReadId(attributes);
}

// End of every kind: its additional parameter info is finished, then PARAM's end appends it.
void EndKind(CZovHandlerXml& handler) {
    // The cast to the common base class lets one end action serve all eight kinds. The info is
    // finished here, before the parameter reaches the list, so the list receives a completed
    // parameter.
    if (auto* param = CurrentPart<CZovODXParam>(Dlc(handler)))
        static_cast<IZovODXAddParaInfoCollectionContainer&>(*param).finalizeLoading();
    // This runs even when no parameter is current, because the switch made by DispatchType has to
    // be undone in any case. It also leads to PARAM's own end action, so it must stay the last
    // step.
    handler.ReturnFromType();
}

// A text action on the interface `Owner` of the current object; the text is read only when the
// object has it, so a malformed number elsewhere raises nothing.
template <class Owner, class Apply>
void OnCurrent(CZovHandlerXml& handler, Apply&& apply) {
    // Apply receives a reference to the found interface and is not called at all when the current
    // object lacks it. Parsing therefore belongs inside the callable, not in front of the
    // OnCurrent call.
    if (auto* owner = CurrentPart<Owner>(Dlc(handler))) apply(*owner);
}

}  // namespace

// PARAM itself creates no object. For a PARAM of type VALUE, PARAMS has made the list,
// DispatchType switches to m_elemValue, and that start action creates the parameter. The child
// elements then fill it, EndKind finishes it and returns to PARAM, and PARAM's end adds it to the
// list. When PARAMS ends, the list goes to its container.
void CZovHandlerDlcLoad::BuildParamGrammar() {
    m_elemParams.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) { Dlc(h).Create<ParamList>(); };
    m_elemParams.m_pfnEnd = [](CZovHandlerXml& h) {
        // The target is the container class and not a particular definition, so the same PARAMS
        // element serves any parent that derives from it.
        Dlc(h).Attach<ParamList, CZovODXParamContainer>(
            [](CZovODXParamContainer& container, const CPtrOwn<ParamList>& params) {
                container.setParams(params->GetList());
            });
    };
    m_elemParam.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) { h.DispatchType(a); };
    // Runs from the kind's end: the parameter is current, the list is the parent.
    m_elemParam.m_pfnEnd = [](CZovHandlerXml& h) {
        Dlc(h).Attach<CZovODXParam, ParamList>(
            [](ParamList& params, const CPtrOwn<CZovODXParam>& param) { params.Add(param); });
    };

    m_elemCodedConst.m_pfnStart = &StartKind<CZovODXCodedConst>;
    m_elemMatchingRequestParam.m_pfnStart = &StartKind<CZovODXMatchingRequestParam>;
    m_elemPhysConst.m_pfnStart = &StartKind<CZovODXPhysConst>;
    m_elemValue.m_pfnStart = &StartKind<CZovODXValue>;
    m_elemReserved.m_pfnStart = &StartKind<CZovODXReserved>;
    m_elemTableStruct.m_pfnStart = &StartKind<CZovODXTableStruct>;
    // These two kinds are the targets of LENGTH-KEY-REF and TABLE-KEY-REF, so their ID must be
    // read for those references to resolve.
    m_elemLengthKey.m_pfnStart = &StartReferencedKind<CZovODXLengthKey>;
    m_elemTableKey.m_pfnStart = &StartReferencedKind<CZovODXTableKey>;
    // A kind added to the grammar must also be entered in this loop and in the one further down.
    // Without EndKind it would never return to PARAM and so would not be added to the list.
    for (CZovHandlerElement* kind : {&m_elemCodedConst, &m_elemMatchingRequestParam, &m_elemPhysConst, &m_elemValue,
                                     &m_elemReserved, &m_elemTableStruct, &m_elemLengthKey, &m_elemTableKey})
        kind->m_pfnEnd = &EndKind;

    // Shared with DETERMINE-NUMBER-OF-ITEMS, MUX and SWITCH-KEY.
    m_elemBytePosition.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        OnCurrent<IZovODXBytePositionContainer>(h, [&](IZovODXBytePositionContainer& owner) {
            // The parse sits inside the callable, so the text is converted only when the current
            // object has a byte position.
            owner.setBytePosition(ParseUnsigned(text, length));
        });
    };
    m_elemBitPosition.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        OnCurrent<IZovODXBitPositionContainer>(h, [&](IZovODXBitPositionContainer& owner) {
            owner.setBitPosition(ParseUnsigned(text, length));
        });
    };
    // Coded and physical constants stay texts; the engine converts them with their types.
    m_elemCodedValue.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        // The interface is used because CODED-CONST and RESERVED both carry a coded value and
        // share this element.
        OnCurrent<IZovODXCodedValueContainer>(
            h, [&](IZovODXCodedValueContainer& owner) { owner.setCodedValue(h.MakeString(text, length)); });
    };
    m_elemRequestBytePos.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        // The request position is parsed as a signed number and the byte length below as an
        // unsigned one, so a minus sign is acceptable here but not there.
        OnCurrent<CZovODXMatchingRequestParam>(
            h, [&](CZovODXMatchingRequestParam& param) { param.setRequestBytePos(ParseSigned(text, length)); });
    };
    m_elemByteLength.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        OnCurrent<CZovODXMatchingRequestParam>(
            h, [&](CZovODXMatchingRequestParam& param) { param.setByteLength(ParseUnsigned(text, length)); });
    };
    m_elemPhysConstantValue.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        OnCurrent<CZovODXPhysConst>(
            h, [&](CZovODXPhysConst& param) { param.setPhysConstantValue(h.MakeString(text, length)); });
    };

    // References read ID-REF first: a missing one ends the pass whatever the current object is.
    m_elemDopRef.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        // The ID is resolved outside OnCurrent on purpose. Inside the callable, a missing ID-REF
        // would go unnoticed whenever the current object takes no DOP reference.
        const uint32_t dop = Dlc(h).ReadIdRef(a);
        OnCurrent<IZovODXDopRefContainer>(h, [&](IZovODXDopRefContainer& owner) { owner.setDopRef(dop); });
    };
    m_elemDopRef.m_pfnEnd = &EndEmpty;
    m_elemDopSnref.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        CZovHandlerDlcLoad& self = Dlc(h);
        const char16_t* shortName = Attribute(a, kParamShortName);
        // A short name reference is optional in its handling: without SHORT-NAME or a registry the
        // DOP stays unset and the pass continues, whereas DOP-REF above insists on its ID-REF.
        if (!shortName || !self.GetIdRef()) return;
        OnCurrent<IZovODXDopSnrefContainer>(
            h, [&](IZovODXDopSnrefContainer& owner) { owner.setDopSnref(self.GetIdRef()->Pool(shortName)); });
    };
    m_elemDopSnref.m_pfnEnd = &EndEmpty;
    m_elemTableRef.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        const uint32_t table = Dlc(h).ReadIdRef(a);
        OnCurrent<CZovODXTableKey>(h, [&](CZovODXTableKey& key) { key.setTableRef(table); });
    };
    m_elemTableRef.m_pfnEnd = &EndEmpty;
    // In a TABLE-KEY the key's fixed row; in a TABLE one of the table's rows, collected until the
    // table ends.
    m_elemTableRowRef.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        CZovHandlerDlcLoad& self = Dlc(h);
        const uint32_t row = self.ReadIdRef(a);
        // Anything that is not a TABLE-KEY falls into the else branch without a further check.
        // Hanging this element under another parent would therefore mix its rows with those
        // collected for a table.
        if (auto* key = CurrentPart<CZovODXTableKey>(self))
            key->setTableRowRef(row);
        else
            self.GetTableRows().AddRef(row);
    };
    m_elemTableRowRef.m_pfnEnd = &EndEmpty;
    m_elemTableKeyRef.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        const uint32_t key = Dlc(h).ReadIdRef(a);
        // The number stored is the ID of a TABLE-KEY parameter, which is why that kind reads its
        // ID at the start.
        OnCurrent<CZovODXTableStruct>(h, [&](CZovODXTableStruct& param) { param.setTableKeyRef(key); });
    };
    m_elemTableKeyRef.m_pfnEnd = &EndEmpty;

    using E = CZovHandlerElement;
    E::AddElement(m_elemParams, u"PARAM", m_elemParam);
    // The names given to AddType are compared with the xsi:type value, not with element names.
    // PARAM has no child elements of its own here; they hang on the kinds.
    E::AddType(m_elemParam, u"CODED-CONST", m_elemCodedConst);
    E::AddType(m_elemParam, u"MATCHING-REQUEST-PARAM", m_elemMatchingRequestParam);
    E::AddType(m_elemParam, u"PHYS-CONST", m_elemPhysConst);
    E::AddType(m_elemParam, u"VALUE", m_elemValue);
    E::AddType(m_elemParam, u"RESERVED", m_elemReserved);
    E::AddType(m_elemParam, u"TABLE-KEY", m_elemTableKey);
    E::AddType(m_elemParam, u"TABLE-STRUCT", m_elemTableStruct);
    E::AddType(m_elemParam, u"LENGTH-KEY", m_elemLengthKey);
    // Names and positions are common to all kinds, but they must be added to each one, because
    // after the dispatch the kind's element decides which children are accepted.
    for (CZovHandlerElement* kind : {&m_elemCodedConst, &m_elemMatchingRequestParam, &m_elemPhysConst, &m_elemValue,
                                     &m_elemReserved, &m_elemTableStruct, &m_elemLengthKey, &m_elemTableKey}) {
        AddNameElements(*kind);
        E::AddElement(*kind, u"BYTE-POSITION", m_elemBytePosition);
        E::AddElement(*kind, u"BIT-POSITION", m_elemBitPosition);
    }
    E::AddElement(m_elemCodedConst, u"CODED-VALUE", m_elemCodedValue);
    E::AddElement(m_elemCodedConst, u"DIAG-CODED-TYPE", m_elemDiagCodedType);
    E::AddElement(m_elemMatchingRequestParam, u"REQUEST-BYTE-POS", m_elemRequestBytePos);
    E::AddElement(m_elemMatchingRequestParam, u"BYTE-LENGTH", m_elemByteLength);
    E::AddElement(m_elemPhysConst, u"PHYS-CONSTANT-VALUE", m_elemPhysConstantValue);
    // These three kinds name their DOP either by ID or by short name. Both forms are accepted, and
    // each is stored through its own interface.
    for (CZovHandlerElement* kind : {&m_elemPhysConst, &m_elemValue, &m_elemLengthKey}) {
        E::AddElement(*kind, u"DOP-REF", m_elemDopRef);
        E::AddElement(*kind, u"DOP-SNREF", m_elemDopSnref);
    }
    E::AddElement(m_elemValue, u"PHYSICAL-DEFAULT-VALUE", m_elemPhysicalDefaultValue);
    // RESERVED accepts a bit length as well as a coded value with its coded type, using the same
    // element objects as the other users of those names.
    E::AddElement(m_elemReserved, u"BIT-LENGTH", m_elemBitLength);
    E::AddElement(m_elemReserved, u"CODED-VALUE", m_elemCodedValue);
    E::AddElement(m_elemReserved, u"DIAG-CODED-TYPE", m_elemDiagCodedType);
    E::AddElement(m_elemTableKey, u"TABLE-REF", m_elemTableRef);
    E::AddElement(m_elemTableKey, u"TABLE-ROW-REF", m_elemTableRowRef);
    E::AddElement(m_elemTableStruct, u"TABLE-KEY-REF", m_elemTableKeyRef);
}
