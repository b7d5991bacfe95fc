// Element actions of the five diagnostic layers, their comparam spec reference and data
// dictionary, and of the ECU variant patterns.

#include "ZovLoadActions.h"

#include "ZovKVTOdxReader/Sax/ZovHandlerDlcLoad.h"
#include "ZovKVTOdxReader/Sax/ZovODXDiagDataDictionarySpec.h"
#include "ZovKVTOdxReader/ZovHandlerIdRef.h"
#include "ZovKVTOdxReader/ZovODXAddParaInfoCollectionContainer.h"
#include "ZovKVTOdxReader/ZovODXBaseVariant.h"
#include "ZovKVTOdxReader/ZovODXDiagLayer.h"
#include "ZovKVTOdxReader/ZovODXEcuSharedData.h"
#include "ZovKVTOdxReader/ZovODXEcuVariant.h"
#include "ZovKVTOdxReader/ZovODXEcuVariantPattern.h"
#include "ZovKVTOdxReader/ZovODXFunctionalGroup.h"
#include "ZovKVTOdxReader/ZovODXMatchingParameter.h"
#include "ZovKVTOdxReader/ZovODXProtocol.h"

using namespace ZovLoad;
using Zov::Pointer::CPtrOwn;

namespace {

constexpr char16_t kLayerIdRef[] = u"ID-REF";
constexpr char16_t kLayerShortName[] = u"SHORT-NAME";

using PatternList = CZovODXListOwn<CZovODXEcuVariantPattern>;
using MatchingParameterList = CZovODXListOwn<CZovODXMatchingParameter>;
using AddLayerId = void (CZovHandlerIdRef::*)(uint32_t);

// Start of a layer: the new layer is current; its ID is marked loaded, then read.
template <class Layer>
void StartLayer(CZovHandlerXml& handler, const xercesc::Attributes& attributes) {
    // Dlc turns the base handler that the element callbacks receive into the loading handler,
    // whose current object, parent and ID registry the actions work on.
    CZovHandlerDlcLoad& self = Dlc(handler);
    // The layer has to exist before ReadId runs, because the ID is stored on the current object.
    // With the order reversed, the ID would go to whatever was current before this element.
    self.Create<Layer>();
    self.RegisterLayerId(attributes);
    self.ReadId(attributes);
}

// End of a layer: into its list, onto the ID registry's list of its kind, and its additional
// parameter info finished. Returns the layer (empty when the current object is none).
template <class Layer>
CPtrOwn<Layer> FinishLayer(CZovHandlerXml& handler, AddLayerId addId) {
    CZovHandlerDlcLoad& self = Dlc(handler);
    // The list type is built from the layer type, so a protocol goes into a list of protocols and
    // a base variant into a list of base variants. One template therefore serves all five kinds
    // without a switch.
    self.Attach<Layer, CZovODXListOwn<Layer>>(
        [](CZovODXListOwn<Layer>& layers, const CPtrOwn<Layer>& layer) { layers.Add(layer); });
    // Attach passes the layer to its callback alone, so it is fetched again here for the remaining
    // steps and for the caller.
    CPtrOwn<Layer> layer = self.CurrentAs<Layer>();
    if (!layer) return layer;
    // addId is a pointer to the registry method for this kind of layer, and the numeric ID is what
    // gets listed. Without a registry this step alone is skipped; the layer is still finished and
    // returned.
    if (CZovHandlerIdRef* idRef = self.GetIdRef()) (idRef->*addId)(layer->getNumericId());
    // This belongs in the end action: by then the child elements have been read, so the parameter
    // info they contributed is complete. The call goes through the interface, and the static_cast
    // compiles only for layer types that derive from it.
    static_cast<IZovODXAddParaInfoCollectionContainer&>(*layer).finalizeLoading();
    return layer;
}

// A SHORT-NAME attribute as a pooled string; none without the attribute or an ID registry.
const std::u16string* ShortNameReference(CZovHandlerDlcLoad& self, const xercesc::Attributes& attributes) {
    // A missing SHORT-NAME gives null instead of an error, unlike a missing ID-REF, which ends the
    // pass. Callers therefore have to test the result before they use it.
    const char16_t* shortName = Attribute(attributes, kLayerShortName);
    if (!shortName || !self.GetIdRef()) return nullptr;
    // The address points at the string held for the pool, not at a local copy. The caller must not
    // delete it.
    return &self.GetIdRef()->Pool(shortName).str();
}

}  // namespace

void CZovHandlerDlcLoad::BuildLayerGrammar() {
    // The start actions need nothing beyond the layer type, so the template instance is assigned
    // directly. The end actions also need a registry method, which a plain function pointer cannot
    // carry, so captureless lambdas supply it.
    m_elemProtocol.m_pfnStart = &StartLayer<CZovODXProtocol>;
    m_elemProtocol.m_pfnEnd = [](CZovHandlerXml& h) { FinishLayer<CZovODXProtocol>(h, &CZovHandlerIdRef::AddProtocolId); };
    m_elemFunctionalGroup.m_pfnStart = &StartLayer<CZovODXFunctionalGroup>;
    m_elemFunctionalGroup.m_pfnEnd = [](CZovHandlerXml& h) {
        FinishLayer<CZovODXFunctionalGroup>(h, &CZovHandlerIdRef::AddFunctionalGroupId);
    };
    m_elemEcuSharedData.m_pfnStart = &StartLayer<CZovODXEcuSharedData>;
    m_elemEcuSharedData.m_pfnEnd = [](CZovHandlerXml& h) {
        FinishLayer<CZovODXEcuSharedData>(h, &CZovHandlerIdRef::AddEcuSharedDataId);
    };
    m_elemBaseVariant.m_pfnStart = &StartLayer<CZovODXBaseVariant>;
    m_elemBaseVariant.m_pfnEnd = [](CZovHandlerXml& h) {
        // A base variant has one step more than the other four layers: its table of content
        // entries are queued under its ID. The test on the returned pointer skips this when no
        // base variant was current, since GetID would then have no object to work on.
        if (CPtrOwn<CZovODXBaseVariant> layer = FinishLayer<CZovODXBaseVariant>(h, &CZovHandlerIdRef::AddBaseVariantId))
            Dlc(h).QueueTableOfContentEntries(layer->GetID());
    };
    m_elemEcuVariant.m_pfnStart = &StartLayer<CZovODXEcuVariant>;
    m_elemEcuVariant.m_pfnEnd = [](CZovHandlerXml& h) {
        FinishLayer<CZovODXEcuVariant>(h, &CZovHandlerIdRef::AddEcuVariantId);
    };

    // The reference is kept only by a protocol; the spec is wanted only when it was kept.
    m_elemComparamSpecRef.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        CZovHandlerDlcLoad& self = Dlc(h);
        // The reference is read before the layer kind is checked, so a missing ID-REF ends the
        // pass under any layer, not just under a protocol.
        const uint32_t spec = self.ReadIdRef(a);
        if (auto* protocol = CurrentPart<CZovODXProtocol>(self)) {
            protocol->setComparamSpecRef(spec);
            // The protocol stores the numeric ID, while the queue receives the ID-REF text as
            // written in the document. The attribute is known to exist here, because ReadIdRef has
            // already got past it.
            self.QueueComparamSpec(Attribute(a, kLayerIdRef));
        }
    };
    m_elemComparamSpecRef.m_pfnEnd = &EndEmpty;

    m_elemDiagDataDictionarySpec.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) {
        // Making the dictionary the current object is what lets the DOP and table elements inside
        // find it as their parent.
        Dlc(h).Create<CZovODXDiagDataDictionarySpec>();
    };
    // The layer takes the DOPs and tables read inside, and the unit spec read last, so that the
    // next layer does not receive that unit spec again.
    m_elemDiagDataDictionarySpec.m_pfnEnd = [](CZovHandlerXml& h) {
        CZovHandlerDlcLoad& self = Dlc(h);
        // The cast is to the common base class, because this same element hangs under all five
        // layer kinds. If the parent is no layer, nothing is handed over and m_ptrUnitSpec keeps
        // its value.
        auto* layer = dynamic_cast<CZovODXDiagLayer*>(self.GetParent().Get());
        if (!layer) return;
        if (CPtrOwn<CZovODXDiagDataDictionarySpec> dictionary = self.CurrentAs<CZovODXDiagDataDictionarySpec>()) {
            // The layer gets the collected lists, not the dictionary itself, which serves as a
            // container while the element is being read.
            layer->setDops(dictionary->GetDops());
            layer->setTables(dictionary->GetTables());
        }
        // The unit spec comes through the handler member, not through the dictionary, so it is
        // tested separately. When none was read, the setter is not called and the layer's unit
        // spec stays as it was.
        if (self.m_ptrUnitSpec) {
            layer->setUnitSpec(self.m_ptrUnitSpec);
            // The reset must follow the hand-over. For example, if the first of two layers has a
            // UNIT-SPEC and the second has none, the second finds the member empty and gets no
            // unit spec.
            self.m_ptrUnitSpec.Reset();
        }
    };

    using E = CZovHandlerElement;
    E::AddElement(m_elemProtocols, u"PROTOCOL", m_elemProtocol);
    E::AddElement(m_elemFunctionalGroups, u"FUNCTIONAL-GROUP", m_elemFunctionalGroup);
    E::AddElement(m_elemEcuSharedDatas, u"ECU-SHARED-DATA", m_elemEcuSharedData);
    E::AddElement(m_elemBaseVariants, u"BASE-VARIANT", m_elemBaseVariant);
    E::AddElement(m_elemEcuVariants, u"ECU-VARIANT", m_elemEcuVariant);
    // The five layers share the same child element objects, so an action changed on one of those
    // objects changes for all the layers that use it.
    for (CZovHandlerElement* layer :
         {&m_elemProtocol, &m_elemFunctionalGroup, &m_elemEcuSharedData, &m_elemBaseVariant, &m_elemEcuVariant}) {
        AddNameElements(*layer);
        // This stays ahead of the test for ECU shared data, which has a data dictionary like the
        // other layers. Moved below the continue, the shared data's DOPs and tables would no
        // longer be read.
        E::AddElement(*layer, u"DIAG-DATA-DICTIONARY-SPEC", m_elemDiagDataDictionarySpec);
        // ECU shared data neither inherits, imports nor names comparams.
        if (layer == &m_elemEcuSharedData) continue;
        E::AddElement(*layer, u"PARENT-REFS", m_elemParentRefs);
        E::AddElement(*layer, u"COMPARAM-REFS", m_elemComparamRefs);
        E::AddElement(*layer, u"IMPORT-REFS", m_elemImportRefs);
    }
    // The remaining two children belong to a single layer kind each, so they are added outside the
    // loop.
    E::AddElement(m_elemProtocol, u"COMPARAM-SPEC-REF", m_elemComparamSpecRef);
    E::AddElement(m_elemEcuVariant, u"ECU-VARIANT-PATTERNS", m_elemEcuVariantPatterns);

    // The list elements create nothing, so their items see the data dictionary as their parent.
    E::AddElement(m_elemDiagDataDictionarySpec, u"DTC-DOPS", m_elemDtcDops);
    E::AddElement(m_elemDiagDataDictionarySpec, u"ENV-DATA-DESCS", m_elemEnvDataDescs);
    E::AddElement(m_elemDiagDataDictionarySpec, u"DATA-OBJECT-PROPS", m_elemDataObjectProps);
    E::AddElement(m_elemDiagDataDictionarySpec, u"STRUCTURES", m_elemStructures);
    E::AddElement(m_elemDiagDataDictionarySpec, u"STATIC-FIELDS", m_elemStaticFields);
    E::AddElement(m_elemDiagDataDictionarySpec, u"DYNAMIC-LENGTH-FIELDS", m_elemDynamicLengthFields);
    E::AddElement(m_elemDiagDataDictionarySpec, u"DYNAMIC-ENDMARKER-FIELDS", m_elemDynamicEndmarkerFields);
    E::AddElement(m_elemDiagDataDictionarySpec, u"END-OF-PDU-FIELDS", m_elemEndOfPduFields);
    E::AddElement(m_elemDiagDataDictionarySpec, u"MUXS", m_elemMuxs);
    E::AddElement(m_elemDiagDataDictionarySpec, u"ENV-DATAS", m_elemEnvDatas);
    // Unlike the DOPs and tables, the unit spec is not collected in the dictionary; the end action
    // above picks it up from m_ptrUnitSpec.
    E::AddElement(m_elemDiagDataDictionarySpec, u"UNIT-SPEC", m_elemUnitSpec);
    E::AddElement(m_elemDiagDataDictionarySpec, u"TABLES", m_elemTables);
}

// The patterns are built in four nested levels, and every end action hands its object one level
// up: a matching parameter to its list, that list to the pattern, the pattern to the pattern list,
// and that list to the ECU variant. Each Attach relies on the start action of the enclosing
// element having created the expected parent type.
void CZovHandlerDlcLoad::BuildVariantPatternGrammar() {
    m_elemEcuVariantPatterns.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) {
        Dlc(h).Create<PatternList>();
    };
    m_elemEcuVariantPatterns.m_pfnEnd = [](CZovHandlerXml& h) {
        // The variant is set once, at the end of the list element, when the patterns inside are
        // already complete.
        Dlc(h).Attach<PatternList, CZovODXEcuVariant>(
            [](CZovODXEcuVariant& variant, const CPtrOwn<PatternList>& patterns) {
                variant.setEcuVariantPatterns(patterns->GetList());
            });
    };
    m_elemEcuVariantPattern.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) {
        Dlc(h).Create<CZovODXEcuVariantPattern>();
    };
    m_elemEcuVariantPattern.m_pfnEnd = [](CZovHandlerXml& h) {
        Dlc(h).Attach<CZovODXEcuVariantPattern, PatternList>(
            [](PatternList& patterns, const CPtrOwn<CZovODXEcuVariantPattern>& pattern) { patterns.Add(pattern); });
    };
    m_elemMatchingParameters.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) {
        Dlc(h).Create<MatchingParameterList>();
    };
    m_elemMatchingParameters.m_pfnEnd = [](CZovHandlerXml& h) {
        // The parameter list has to be the current object and the pattern its parent. This holds
        // because MATCHING-PARAMETERS creates the list inside the pattern that ECU-VARIANT-PATTERN
        // created.
        Dlc(h).Attach<MatchingParameterList, CZovODXEcuVariantPattern>(
            [](CZovODXEcuVariantPattern& pattern, const CPtrOwn<MatchingParameterList>& parameters) {
                pattern.setMatchingParameters(parameters->GetList());
            });
    };
    m_elemMatchingParameter.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) {
        Dlc(h).Create<CZovODXMatchingParameter>();
    };
    m_elemMatchingParameter.m_pfnEnd = [](CZovHandlerXml& h) {
        Dlc(h).Attach<CZovODXMatchingParameter, MatchingParameterList>(
            [](MatchingParameterList& parameters, const CPtrOwn<CZovODXMatchingParameter>& parameter) {
                parameters.Add(parameter);
            });
    };
    // Kept as text: the variant identification compares it with the decoded value.
    m_elemExpectedValue.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        // No number is parsed, so an expected value of 007 keeps its leading zeros and does not
        // become 7.
        if (auto* parameter = CurrentPart<CZovODXMatchingParameter>(Dlc(h)))
            parameter->setExpectedValue(h.MakeString(text, length));
    };
    m_elemOutParamIfSnref.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        CZovHandlerDlcLoad& self = Dlc(h);
        auto* parameter = CurrentPart<CZovODXMatchingParameter>(self);
        // The short name is not looked up when there is no matching parameter to take it, so no
        // string is added to the pool for nothing.
        if (!parameter) return;
        // A null result leaves the parameter's reference unset and loading goes on.
        if (const std::u16string* shortName = ShortNameReference(self, a)) parameter->setOutParamIfSnref(*shortName);
    };
    m_elemOutParamIfSnref.m_pfnEnd = &EndEmpty;

    using E = CZovHandlerElement;
    E::AddElement(m_elemEcuVariantPatterns, u"ECU-VARIANT-PATTERN", m_elemEcuVariantPattern);
    E::AddElement(m_elemEcuVariantPattern, u"MATCHING-PARAMETERS", m_elemMatchingParameters);
    E::AddElement(m_elemMatchingParameters, u"MATCHING-PARAMETER", m_elemMatchingParameter);
    E::AddElement(m_elemMatchingParameter, u"EXPECTED-VALUE", m_elemExpectedValue);
    E::AddElement(m_elemMatchingParameter, u"DIAG-COMM-SNREF", m_elemDiagCommSnref);
    E::AddElement(m_elemMatchingParameter, u"OUT-PARAM-IF-SNREF", m_elemOutParamIfSnref);
}
