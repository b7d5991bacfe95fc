/*
 * Wraps an XML fragment in a small document, parses it with the layer-container handler, completes
 * the load and prints the resulting parameters as text. Load keeps the handler, the ID registry
 * and the parse code together in a Loaded. Resolve then gathers the created objects, adds the
 * comparam spec that the document refers to and passes everything to FinishLoad. The same registry
 * has to serve the parse and the later steps, because references are matched through the numbers
 * it hands out. The Describe functions read the model, so references show their targets only after
 * a successful Resolve.
 */
#include "LayerLoadSupport.h"

#include "SaxTestSupport.h"

#include "ZovKVTOdxReader/ZovODXCodedConst.h"
#include "ZovKVTOdxReader/ZovODXDiagLayerContainer.h"
#include "ZovKVTOdxReader/ZovODXElementTable.h"
#include "ZovKVTOdxReader/ZovODXFinalizable.h"
#include "ZovKVTOdxReader/ZovODXLengthKey.h"
#include "ZovKVTOdxReader/ZovODXMatchingRequestParam.h"
#include "ZovKVTOdxReader/ZovODXParamContainer.h"
#include "ZovKVTOdxReader/ZovODXPhysConst.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"
#include "ZovKVTOdxReader/ZovODXReferenceFailure.h"
#include "ZovKVTOdxReader/ZovODXReserved.h"
#include "ZovKVTOdxReader/ZovODXStandardLengthType.h"
#include "ZovKVTOdxReader/ZovODXTable.h"
#include "ZovKVTOdxReader/ZovODXTableKey.h"
#include "ZovKVTOdxReader/ZovODXTableRow.h"
#include "ZovKVTOdxReader/ZovODXTableStruct.h"
#include "ZovKVTOdxReader/ZovODXValue.h"

#include "ZovKVTOdxReader/Testing/ZovODXModelSetters.h"
#include "ZovKVTOdxReader/ZovODXComparam.h"
#include "ZovKVTOdxReader/ZovODXComparamSpec.h"

#include "Zov/Platform/Text.h"

namespace LayerTest {

// Fragments refer to it as DOP_U8, but descriptions print its short name, U8. It uses the xsi
// prefix and so needs a root that binds it, as Document's does.
const char* const kDopU8 =
    "<DATA-OBJECT-PROPS><DATA-OBJECT-PROP ID=\"DOP_U8\"><SHORT-NAME>U8</SHORT-NAME>"
    "<DIAG-CODED-TYPE BASE-DATA-TYPE=\"A_UINT32\" xsi:type=\"STANDARD-LENGTH-TYPE\"><BIT-LENGTH>8</BIT-LENGTH>"
    "</DIAG-CODED-TYPE><PHYSICAL-TYPE BASE-DATA-TYPE=\"A_UINT32\"/></DATA-OBJECT-PROP></DATA-OBJECT-PROPS>";

const char* const kProtocolParent = "<PARENT-REFS><PARENT-REF ID-REF=\"PR\"/></PARENT-REFS>";

std::string Narrow(const std::u16string& text) { return Zov::Platform::Narrow(text); }

// PR refers to a spec CPS that no element here defines; Resolve supplies it. `content` lands
// between the dictionary and the parent references, so a fragment must not bring its own copy of
// either.
std::string Document(const std::string& content, const std::string& dictionary, const std::string& otherLayers) {
    return "<?xml version=\"1.0\"?>\n"
           "<ODX xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" MODEL-VERSION=\"2.0.1\">"
           "<DIAG-LAYER-CONTAINER ID=\"DLC\"><SHORT-NAME>DLC</SHORT-NAME>"
           "<PROTOCOLS><PROTOCOL ID=\"PR\"><SHORT-NAME>PR</SHORT-NAME><COMPARAM-SPEC-REF ID-REF=\"CPS\"/></PROTOCOL>"
           "</PROTOCOLS><BASE-VARIANTS>"
           "<BASE-VARIANT ID=\"BV\"><SHORT-NAME>BV</SHORT-NAME><DIAG-DATA-DICTIONARY-SPEC>" +
           std::string(kDopU8) + dictionary + "</DIAG-DATA-DICTIONARY-SPEC>" + content + kProtocolParent +
           "</BASE-VARIANT>" +
           otherLayers + "</BASE-VARIANTS></DIAG-LAYER-CONTAINER></ODX>";
}

std::unique_ptr<Loaded> Load(const std::string& content, const std::string& dictionary,
                             const std::string& otherLayers) {
    auto loaded = std::make_unique<Loaded>();
    loaded->handler = std::make_unique<CZovHandlerDlcLoad>();
    // The registry must be attached before parsing. It lives inside the heap-allocated Loaded, so
    // its address stays valid when the pointer is returned.
    loaded->handler->SetIdRef(&loaded->ids);
    // A failing parse is only recorded; the test decides whether to check the code.
    loaded->code = SaxTest::ParseText(*loaded->handler, Document(content, dictionary, otherLayers));
    return loaded;
}

// Searches by ID because `otherLayers` may add further base variants. Returns null when no BV was
// created, for example after an early parse error.
CZovODXBaseVariant* Loaded::Layer() const {
    for (const CPtrOwn<CZovODXBaseVariant>& layer : Created<CZovODXBaseVariant>())
        if (layer->GetID() == u"BV") return layer.Get();
    return nullptr;
}

// Works on its own list, so the added spec does not enter the handler's. The const_cast is there
// because numbering needs a writable registry; Load creates the Loaded as non-const, which makes
// the cast valid.
std::string Loaded::Resolve() const {
    CZovODXDiagLayer::CreatedObjects created;
    for (const auto& object : handler->GetCreatedObjects()) created.AddTail(object);
    auto& registry = const_cast<CZovHandlerIdRef&>(ids);
    // Has to come before FinishLoad, which numbers and resolves only what is in the list. The ID
    // must equal the one in Document's COMPARAM-SPEC-REF.
    AddComparamSpec(registry, created, u"CPS", {});
    return FinishLoad(registry, created, Zov::Pointer::DynamicPtrCast<CZovODXDiagLayerContainer>(handler->GetRootObject()));
}

// Each stage relies on the one before it, and the first failure returns at once, leaving the later
// stages undone.
std::string FinishLoad(CZovHandlerIdRef& ids, CZovODXDiagLayer::CreatedObjects& created,
                       const CPtrOwn<CZovODXDiagLayerContainer>& container) {
    CZovODXElementTable elements(ZOV_ODX_ELEMENT_TABLE_BUCKETS);
    // All elements go into the table before any reference is resolved, since a reference may point
    // to an object created later. Merging the two loops would break such forward references.
    // Objects without an ID are passed over.
    for (const auto& object : created)
        if (auto* element = dynamic_cast<CZovODXElementId*>(object.Get())) element->ResolveNumericId(elements);
    try {
        uint32_t failure = 0;
        for (const auto& object : created)
            if (auto* processable = dynamic_cast<IZovODXPostProcessable*>(object.Get()))
                processable->PostProcess(elements, failure);
    } catch (const CZovODXElementIdNotFoundException& e) {
        return "unresolved: " + Narrow(FormatReferenceFailure(e, ids));
    } catch (const CZovODXObjectNotFoundException& e) {
        return "unresolved: " + Narrow(FormatReferenceFailure(e, ids));
    }
    // Also reached when the parsed root object is of another class, because the cast in Resolve
    // then gives an empty pointer. The steps below dereference the container.
    if (!container) return "no container";
    // The order of kinds matters: a layer's parents have to be built before the layer inherits
    // from them. PR, a protocol, is thus done before BV, a base variant.
    for (const auto* kind : {&ids.GetEcuSharedDataIds(), &ids.GetProtocolIds(), &ids.GetFunctionalGroupIds(),
                             &ids.GetBaseVariantIds(), &ids.GetEcuVariantIds()}) {
        for (uint32_t id : *kind) {
            // Find returns a pointer to the table's entry, or null. An ID with no element in the
            // table, or one whose element is not a layer, is skipped without an error.
            CZovODXElementId* const* found = elements.Find(id);
            auto* layer = found ? dynamic_cast<CZovODXDiagLayer*>(*found) : nullptr;
            if (!layer) continue;
            if (const uint32_t code =
                    layer->BuildInheritanceRelation(container, ids, created, container->GetComparamManager().Get()))
                return "inheritance of " + Narrow(layer->GetID()) + ": " + std::to_string(code);
        }
    }
    // Runs only after every layer has its inheritance, and the container collects its indexes
    // last, from finalized objects.
    for (const auto& object : created)
        if (auto* finalizable = dynamic_cast<IZovODXFinalizable*>(object.Get())) finalizable->Finalize();
    container->CollectVolatile();
    return "";
}

void AddComparamSpec(CZovHandlerIdRef& ids, CZovODXDiagLayer::CreatedObjects& created, const std::u16string& id,
                     const std::vector<std::pair<std::u16string, std::u16string>>& comparams) {
    auto* spec = new ZovODXTesting::ComparamSpec();
    spec->setID(id);
    spec->setShortName(id);
    // Lookup goes through the same registry as the parse, so a reference by this ID in the
    // document and this object share one number.
    spec->setNumericId(ids.Lookup(id));
    ZovODXTesting::ComparamSpec::ComparamList list;
    for (const auto& [comparamId, value] : comparams) {
        auto* comparam = new ZovODXTesting::Comparam();
        comparam->setID(comparamId);
        // The short name is what follows the first dot: "CPS.P2" gives "P2". Without a dot, find
        // returns npos, adding 1 wraps it to 0, and the whole ID is used.
        comparam->setShortName(comparamId.substr(comparamId.find(u'.') + 1));
        comparam->setNumericId(ids.Lookup(comparamId));
        comparam->setPhysicalDefaultValue(value);
        list.AddTail(CPtrOwn<CZovODXComparam>(comparam));
        // The comparam must be in `created` as well as in the spec's list, because FinishLoad
        // walks `created` and does not look inside the spec.
        created.AddTail(CPtrOwn<CZovODXBase>(list.GetTail()));
    }
    spec->setComparams(list);
    created.AddTail(CPtrOwn<CZovODXBase>(CPtrOwn<CZovODXComparamSpec>(spec)));
}

namespace {

// Works for any class with a short name and turns a null target into "-", so callers can pass an
// unresolved reference directly.
template <class T>
std::string NameOf(const T* element) {
    return element ? Narrow(element->GetShortName()) : "-";
}

// Prints the base type as its number and adds the length only for a standard-length type, so the
// 8-bit type of DOP_U8 ends in "/8".
std::string DescribeCodedType(const CZovODXDiagCodedType* codedType) {
    if (!codedType) return "-";
    std::string text = std::to_string(codedType->GetBaseDataType());
    if (auto* standard = dynamic_cast<const CZovODXStandardLengthType*>(codedType))
        text += "/" + std::to_string(standard->GetBitLength());
    return text;
}

}  // namespace

// The place reads byte.bit: byte 1, bit 0 gives "@1.0", a parameter with no byte position gives
// "@-.0", and one that cannot be positioned gives "@?". The first cast that fits decides the kind,
// so a class derived from another one listed here has to be tested before its base.
std::string Describe(const CZovODXParam& param, const CZovODXDiagLayer* layer) {
    auto* positioned = dynamic_cast<const CZovODXPositionableParam*>(&param);
    std::string place = positioned ? (positioned->GetHasBytePosition() ? std::to_string(positioned->GetBytePosition()) : "-") +
                                         "." + std::to_string(positioned->GetBitPosition())
                                   : "?";
    const std::string common = " " + Narrow(param.GetShortName()) + " @" + place;
    if (auto* p = dynamic_cast<const CZovODXCodedConst*>(&param))
        return "CODED-CONST" + common + " cv=" + Narrow(p->GetCodedValue()) + " ct=" + DescribeCodedType(p->GetDiagCodedType().Get());
    // The cast prints the position as a signed number, so a negative one appears with its minus
    // sign and not as a large unsigned value.
    if (auto* p = dynamic_cast<const CZovODXMatchingRequestParam*>(&param))
        return "MATCHING-REQUEST-PARAM" + common + " rbp=" + std::to_string(int32_t(p->GetRequestBytePos())) +
               " len=" + std::to_string(p->GetByteLength());
    if (auto* p = dynamic_cast<const CZovODXPhysConst*>(&param))
        return "PHYS-CONST" + common + " pcv=" + Narrow(p->GetPhysConstantValue()) + " dop=" + NameOf(p->GetDop(layer).Get());
    if (auto* p = dynamic_cast<const CZovODXValue*>(&param))
        return "VALUE" + common + " dop=" + NameOf(p->GetDop(layer).Get()) + " default=" + Narrow(p->GetPhysicalDefaultValue());
    if (auto* p = dynamic_cast<const CZovODXReserved*>(&param))
        return "RESERVED" + common + " bits=" + std::to_string(p->GetBitLength()) + " cv=" + Narrow(p->GetCodedValue()) +
               " ct=" + DescribeCodedType(p->GetDiagCodedType().Get());
    if (auto* p = dynamic_cast<const CZovODXLengthKey*>(&param))
        return "LENGTH-KEY" + common + " id=" + Narrow(p->GetID()) + " dop=" + NameOf(p->GetDop(layer).Get());
    if (auto* p = dynamic_cast<const CZovODXTableKey*>(&param))
        return "TABLE-KEY" + common + " id=" + Narrow(p->GetID()) + " table=" + NameOf(p->GetTable().Get()) +
               " row=" + NameOf(p->GetTableRow().Get());
    if (auto* p = dynamic_cast<const CZovODXTableStruct*>(&param))
        return "TABLE-STRUCT" + common + " key=" + NameOf(p->GetTableKey().Get());
    // An unlisted kind still shows its name and position, so a test's comparison fails with a
    // readable line.
    return "?" + common;
}

// An empty container gives "", which stays distinct from the message for an object that holds no
// parameters at all. The separator goes before every entry but the first, so the text never ends
// in one.
std::string DescribeParams(const CZovODXBase& container, const CZovODXDiagLayer* layer) {
    auto* params = dynamic_cast<const CZovODXParamContainer*>(&container);
    if (!params) return "not a parameter container";
    std::string text;
    for (uint32_t i = 0; i < params->GetParamCount(); ++i) {
        if (i) text += " | ";
        text += Describe(*params->GetParamByIndex(i), layer);
    }
    return text;
}

}  // namespace LayerTest
