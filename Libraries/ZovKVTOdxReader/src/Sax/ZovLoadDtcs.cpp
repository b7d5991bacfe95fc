// Element actions of DTC DOPs with their trouble codes, of environment data descriptions with
// the blocks they select by trouble code, and of environment data blocks of their own. Codes,
// levels and DTC values are decimal numbers in the document; texts stay strings.

#include "ZovLoadActions.h"

#include "ZovKVTOdxReader/Sax/ZovHandlerDlcLoad.h"
#include "ZovKVTOdxReader/ZovHandlerIdRef.h"
#include "ZovKVTOdxReader/ZovODXDtc.h"
#include "ZovKVTOdxReader/ZovODXDtcDop.h"
#include "ZovKVTOdxReader/ZovODXDtcValue.h"
#include "ZovKVTOdxReader/ZovODXEnvData.h"
#include "ZovKVTOdxReader/ZovODXEnvDataDesc.h"

using namespace ZovLoad;
using Zov::Pointer::CPtrOwn;

namespace {

// Used for the attribute of PARAM-SNREF. The SHORT-NAME child element of a DTC is linked
// separately below.
constexpr char16_t kDtcShortName[] = u"SHORT-NAME";

using DtcValueList = CZovODXListOwn<CZovODXDtcValue>;

// Common to both places where ENV-DATA may stand, so that the two elements differ only in what
// their end actions do.
void StartEnvData(CZovHandlerXml& handler, const xercesc::Attributes& attributes) {
    Dlc(handler).Create<CZovODXEnvData>();
    Dlc(handler).ReadId(attributes);
}

}  // namespace

// Two structures here work alike: DTCS and ENV-DATAS each create a holder that collects its own
// elements and references to others separately, and the end tag passes both parts to the enclosing
// DOP or description. DTCs and blocks are numbered at their start tags so that references can name
// them. DTC DOPs, descriptions and blocks of the dictionary finish through EndAddDop.
void CZovHandlerDlcLoad::BuildDtcGrammar() {
    m_elemDtcDop.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        Dlc(h).Create<CZovODXDtcDop>();
        Dlc(h).ReadId(a);
    };
    m_elemDtcDop.m_pfnEnd = &EndAddDop;
    // The holder must be current while DTC and DTC-REF are read, because both look for it to add
    // themselves.
    m_elemDtcs.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) { Dlc(h).Create<CZovODXDtcs>(); };
    // Own DTCs first, then the references.
    m_elemDtcs.m_pfnEnd = [](CZovHandlerXml& h) {
        Dlc(h).Attach<CZovODXDtcs, CZovODXDtcDop>([](CZovODXDtcDop& dop, const CPtrOwn<CZovODXDtcs>& dtcs) {
            // The holder keeps two separate lists, so the mixed order of the document is not
            // preserved: DTC, DTC-REF, DTC arrives as two elements and one reference.
            dop.setDtcs(dtcs->GetElements());
            dop.setDtcRefs(dtcs->GetRefs());
        });
    };
    m_elemDtcRef.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        // The ID-REF is read before the owner is looked up, so a reference without it fails even
        // where no holder is current.
        const uint32_t dtc = Dlc(h).ReadIdRef(a);
        if (auto* dtcs = CurrentPart<CZovODXDtcs>(Dlc(h))) dtcs->AddRef(dtc);
    };
    m_elemDtcRef.m_pfnEnd = &EndEmpty;
    m_elemDtc.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        Dlc(h).Create<CZovODXDtc>();
        Dlc(h).ReadId(a);
    };
    m_elemDtc.m_pfnEnd = [](CZovHandlerXml& h) {
        Dlc(h).Attach<CZovODXDtc, CZovODXDtcs>([](CZovODXDtcs& dtcs, const CPtrOwn<CZovODXDtc>& dtc) { dtcs.AddElement(dtc); });
    };
    m_elemTroubleCode.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        // The trouble code is read as a signed number, whereas the level below is read as
        // unsigned.
        if (auto* dtc = CurrentPart<CZovODXDtc>(Dlc(h))) dtc->setTroubleCode(ParseSigned(text, length));
    };
    m_elemDisplayTroubleCode.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        // Kept as a string because display codes usually contain letters, as in P0100.
        if (auto* dtc = CurrentPart<CZovODXDtc>(Dlc(h))) dtc->setDisplayTroubleCode(h.MakeString(text, length));
    };
    m_elemText.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        if (auto* dtc = CurrentPart<CZovODXDtc>(Dlc(h))) dtc->setText(h.MakeString(text, length));
    };
    // The level is one byte: a larger number keeps its low eight bits.
    m_elemLevel.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        // 260 is stored as 4 and 256 as 0. The mask makes the narrowing to uint8_t explicit.
        if (auto* dtc = CurrentPart<CZovODXDtc>(Dlc(h))) dtc->setLevel(uint8_t(ParseUnsigned(text, length) & 0xFFu));
    };

    m_elemEnvDataDesc.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        Dlc(h).Create<CZovODXEnvDataDesc>();
        Dlc(h).ReadId(a);
    };
    m_elemEnvDataDesc.m_pfnEnd = &EndAddDop;
    m_elemParamSnref.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        CZovHandlerDlcLoad& self = Dlc(h);
        auto* description = CurrentPart<CZovODXEnvDataDesc>(self);
        const char16_t* shortName = Attribute(a, kDtcShortName);
        // This reference goes by short name, not by ID. All three conditions must hold, and a
        // missing attribute is skipped without an error, unlike a missing ID-REF. The name goes
        // through Pool because a SAX attribute value is valid only during the start call.
        if (description && shortName && self.GetIdRef()) description->setParamSnref(self.GetIdRef()->Pool(shortName));
    };
    m_elemParamSnref.m_pfnEnd = &EndEmpty;
    m_elemEnvDataDescEnvDatas.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) {
        Dlc(h).Create<CZovODXEnvDatas>();
    };
    m_elemEnvDataDescEnvDatas.m_pfnEnd = [](CZovHandlerXml& h) {
        Dlc(h).Attach<CZovODXEnvDatas, CZovODXEnvDataDesc>(
            [](CZovODXEnvDataDesc& description, const CPtrOwn<CZovODXEnvDatas>& blocks) {
                // Blocks written inside the description and references to blocks elsewhere are
                // passed on as two lists, in the same way as for DTCS.
                description.setEnvDatas(blocks->GetElements());
                description.setEnvDataRefs(blocks->GetRefs());
            });
    };
    m_elemEnvDataRef.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        const uint32_t block = Dlc(h).ReadIdRef(a);
        // Only the number is stored, so the block it names may stand earlier or later in the
        // document.
        if (auto* blocks = CurrentPart<CZovODXEnvDatas>(Dlc(h))) blocks->AddRef(block);
    };
    m_elemEnvDataRef.m_pfnEnd = &EndEmpty;
    // The same block in two places: inside a description it belongs to it; in the data dictionary
    // it is a DOP of its own that descriptions elsewhere refer to.
    m_elemEnvDataOfDesc.m_pfnStart = &StartEnvData;
    // Joins the holder of the enclosing description, so the block reaches the description when
    // ENV-DATAS ends.
    m_elemEnvDataOfDesc.m_pfnEnd = [](CZovHandlerXml& h) {
        Dlc(h).Attach<CZovODXEnvData, CZovODXEnvDatas>(
            [](CZovODXEnvDatas& blocks, const CPtrOwn<CZovODXEnvData>& block) { blocks.AddElement(block); });
    };
    m_elemEnvDataOfDictionary.m_pfnStart = &StartEnvData;
    m_elemEnvDataOfDictionary.m_pfnEnd = &EndAddDop;
    // Its presence is the value; its content is not read.
    m_elemAllValue.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) {
        // Without the element the setter is not called and the block keeps its initial value. Even
        // an element with text such as 0 sets 1.
        if (auto* block = CurrentPart<CZovODXEnvData>(Dlc(h))) block->setAllValue(1);
    };
    m_elemAllValue.m_pfnEnd = &EndEmpty;
    // This list has to be current while the DTC-VALUE children are read; the block gets the
    // finished list at the end tag.
    m_elemDtcValues.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) { Dlc(h).Create<DtcValueList>(); };
    m_elemDtcValues.m_pfnEnd = [](CZovHandlerXml& h) {
        Dlc(h).Attach<DtcValueList, CZovODXEnvData>(
            [](CZovODXEnvData& block, const CPtrOwn<DtcValueList>& values) { block.setDtcValues(values->GetList()); });
    };
    // Made at the element's end, from its text: the value is complete when it joins the list.
    m_elemDtcValue.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        CZovHandlerDlcLoad& self = Dlc(h);
        // The list is fetched and held before Create is called, because Create is also what makes
        // a new object current elsewhere in this method.
        CPtrOwn<DtcValueList> values = self.CurrentAs<DtcValueList>();
        if (!values) return;
        // Parsed as signed and then converted to unsigned, which leaves 0 and positive numbers
        // unchanged but turns -1 into 4294967295.
        const int32_t value = ParseSigned(text, length);
        // The value is passed to the constructor, so unlike V and VT it is a created object of the
        // pass and needs no setter call afterwards.
        values->Add(self.Create<CZovODXDtcValue>(uint32_t(value)));
    };

    using E = CZovHandlerElement;
    E::AddElement(m_elemDtcDops, u"DTC-DOP", m_elemDtcDop);
    AddNameElements(m_elemDtcDop);
    // These three elements are the same ones a DATA-OBJECT-PROP uses, so a change to their actions
    // affects both kinds of DOP.
    E::AddElement(m_elemDtcDop, u"DIAG-CODED-TYPE", m_elemDiagCodedType);
    E::AddElement(m_elemDtcDop, u"PHYSICAL-TYPE", m_elemPhysicalType);
    E::AddElement(m_elemDtcDop, u"COMPU-METHOD", m_elemCompuMethod);
    E::AddElement(m_elemDtcDop, u"DTCS", m_elemDtcs);
    E::AddElement(m_elemDtcs, u"DTC-REF", m_elemDtcRef);
    E::AddElement(m_elemDtcs, u"DTC", m_elemDtc);
    // A DTC has no long name in this grammar.
    E::AddElement(m_elemDtc, u"SHORT-NAME", m_elemShortName);
    E::AddElement(m_elemDtc, u"TROUBLE-CODE", m_elemTroubleCode);
    E::AddElement(m_elemDtc, u"DISPLAY-TROUBLE-CODE", m_elemDisplayTroubleCode);
    E::AddElement(m_elemDtc, u"TEXT", m_elemText);
    E::AddElement(m_elemDtc, u"LEVEL", m_elemLevel);
    E::AddElement(m_elemDtc, u"SDGS", m_elemSdgs);

    E::AddElement(m_elemEnvDataDescs, u"ENV-DATA-DESC", m_elemEnvDataDesc);
    AddNameElements(m_elemEnvDataDesc);
    E::AddElement(m_elemEnvDataDesc, u"PARAM-SNREF", m_elemParamSnref);
    E::AddElement(m_elemEnvDataDesc, u"ENV-DATAS", m_elemEnvDataDescEnvDatas);
    E::AddElement(m_elemEnvDataDescEnvDatas, u"ENV-DATA-REF", m_elemEnvDataRef);
    E::AddElement(m_elemEnvDataDescEnvDatas, u"ENV-DATA", m_elemEnvDataOfDesc);
    // The tag ENV-DATA maps to a different element depending on its parent: under the dictionary's
    // ENV-DATAS it becomes a DOP, under the ENV-DATAS of a description it joins that description.
    E::AddElement(m_elemEnvDatas, u"ENV-DATA", m_elemEnvDataOfDictionary);
    // Both variants must accept the same content, so the links are made in one loop; a child added
    // for only one of them would be known in only one place.
    for (CZovHandlerElement* block : {&m_elemEnvDataOfDesc, &m_elemEnvDataOfDictionary}) {
        AddNameElements(*block);
        E::AddElement(*block, u"ALL-VALUE", m_elemAllValue);
        E::AddElement(*block, u"DTC-VALUES", m_elemDtcValues);
        E::AddElement(*block, u"BYTE-SIZE", m_elemByteSize);
        E::AddElement(*block, u"PARAMS", m_elemParams);
    }
    // DTC-VALUE has only a text action, so no start or end action is set for it here.
    E::AddElement(m_elemDtcValues, u"DTC-VALUE", m_elemDtcValue);
}
