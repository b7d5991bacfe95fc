/*
 * Builds the objects of a diagnostic layer container while its document is parsed. The constructor
 * wires a tree of elements with start, text and end actions. As a rule a start action creates an
 * object and makes it current, the actions of its children fill it, and its end action hands it to
 * the enclosing object. Alongside this runs a bookkeeping of layers: parent and import references
 * put the layers they name into the pending set, and registering a layer moves it to the loaded
 * set. These sets are reached through pointers, and a null pointer turns the matching bookkeeping
 * off.
 */
#include "ZovKVTOdxReader/Sax/ZovHandlerDlcLoad.h"

#include "ZovLoadActions.h"

#include "ZovKVTOdxReader/Sax/ZovHandlerAttributes.h"
#include "ZovKVTOdxReader/Sax/ZovTableOfContent.h"
#include "ZovKVTOdxReader/ZovHandlerIdRef.h"
#include "ZovKVTOdxReader/ZovODXAddParaInfo.h"
#include "ZovKVTOdxReader/ZovODXAddParaInfoCollection.h"
#include "ZovKVTOdxReader/ZovODXAddParaInfoCollectionContainer.h"
#include "ZovKVTOdxReader/ZovODXComparamRef.h"
#include "ZovKVTOdxReader/ZovODXComparamRefsContainer.h"
#include "ZovKVTOdxReader/ZovODXDiagCommSnrefContainer.h"
#include "ZovKVTOdxReader/ZovODXDiagLayer.h"
#include "ZovKVTOdxReader/ZovODXImportRef.h"
#include "ZovKVTOdxReader/ZovODXNotInheritedDiagComm.h"
#include "ZovKVTOdxReader/ZovODXParentRef.h"

using namespace ZovLoad;
using Zov::Pointer::CPtrOwn;

namespace {

constexpr char16_t kId[] = u"ID";
constexpr char16_t kIdRef[] = u"ID-REF";
constexpr char16_t kShortName[] = u"SHORT-NAME";

using ParentRefList = CZovODXListOwn<CZovODXParentRef>;
using ImportRefList = CZovODXListOwn<CZovODXImportRef>;
using NotInheritedList = CZovODXListOwn<CZovODXNotInheritedDiagComm>;
using ComparamRefList = CZovODXListOwn<CZovODXComparamRef>;

}  // namespace

// The Build methods shown here store actions in member elements and link those members by address,
// so the handler has to stay at its address as long as its grammar is in use. startDocument begins
// each walk at the root set here.
CZovHandlerDlcLoad::CZovHandlerDlcLoad() {
    BuildContainerGrammar();
    BuildLayerGrammar();
    BuildReferenceGrammar();
    BuildVariantPatternGrammar();
    BuildServiceGrammar();
    BuildParamGrammar();
    BuildStructureGrammar();
    BuildDtcGrammar();
    BuildSdgGrammar();
    SetRootElement(&m_elemRoot);
}

CZovHandlerDlcLoad::~CZovHandlerDlcLoad() = default;

// Marks a layer as loaded and takes it off the pending set. Example: a PARENT-REF to L1 leaves L1
// pending; registering L1 sets it loaded and removes it from pending; a later reference to L1 then
// stops at the loaded check in QueueLayer, so layers that refer to each other are not queued again
// and again. A layer without ID changes nothing.
void CZovHandlerDlcLoad::RegisterLayerId(const xercesc::Attributes& attributes) {
    if (!m_pPendingIds || !m_pLoadedIds) return;
    const char16_t* id = Attribute(attributes, kId);
    if (!id) return;
    const std::u16string layer(id);
    m_pLoadedIds->SetAt(layer, true);
    if (const bool* pending = m_pPendingIds->Find(layer); pending && *pending) m_pPendingIds->RemoveKey(layer);
}

// Asks for a layer to be loaded, unless it already is. Queuing the same ID twice leaves one entry.
void CZovHandlerDlcLoad::QueueLayer(std::u16string_view id) {
    if (!m_pPendingIds || !m_pLoadedIds) return;
    if (const bool* loaded = m_pLoadedIds->Find(id); loaded && *loaded) return;
    // An entry may exist with its flag off; it is switched on again in place. Just a new ID needs
    // its own string as a key.
    if (bool* pending = m_pPendingIds->Find(id)) {
        *pending = true;
        return;
    }
    m_pPendingIds->SetAt(std::u16string(id), true);
}

// Works like QueueLayer but without a loaded set, so a spec is marked as wanted even if it has
// been read before.
void CZovHandlerDlcLoad::QueueComparamSpec(std::u16string_view id) {
    if (!m_pComparamSpecIds) return;
    if (bool* wanted = m_pComparamSpecIds->Find(id)) {
        *wanted = true;
        return;
    }
    m_pComparamSpecIds->SetAt(std::u16string(id), true);
}

// Follows the references backwards: an ECU variant names its parent, but a base variant does not
// name its variants, so these come from the table of contents. QueueLayer drops those already
// loaded. An ID the table does not know queues nothing.
void CZovHandlerDlcLoad::QueueTableOfContentEntries(const std::u16string& baseVariantId) {
    if (!m_pTableOfContent || !m_pLoadedIds || !m_pPendingIds) return;
    CZovTableOfContent::IdList ecuVariants;
    if (!m_pTableOfContent->Lookup(baseVariantId, ecuVariants)) return;
    for (const std::u16string& ecuVariant : ecuVariants) QueueLayer(ecuVariant);
}

// Turns a processing instruction into a named collection of typed entries on the current object,
// with the target as the collection's name. It is ignored where the current object cannot hold
// such collections. Missing data is parsed as empty text, and the collection is added even if no
// entry comes out of it.
void CZovHandlerDlcLoad::processingInstruction(const XMLCh* target, const XMLCh* data) {
    auto* owner = dynamic_cast<IZovODXAddParaInfoCollectionContainer*>(GetCurrent().Get());
    if (!owner) return;
    CZovHandlerAttributes items;
    items.Parse(data ? std::u16string_view(data) : std::u16string_view());

    CZovODXAddParaInfoCollection::EntryList entries;
    for (const CZovHandlerAttributes::AttributeEntry& item : items.GetEntries()) {
        CPtrOwn<CZovODXAddParaInfo> entry(new CZovODXAddParaInfo());
        entry->setDataType(enumDataType(item.type));
        entry->setName(item.name);
        entry->setValue(item.value);
        entries.AddTail(entry);
    }
    CPtrOwn<CZovODXAddParaInfoCollection> collection(new CZovODXAddParaInfoCollection());
    collection->setName(target ? std::u16string(target) : std::u16string());
    collection->setParams(entries);
    owner->addCollection(collection);
}

// Wires the reference lists of a layer. End actions run from the inside out: a
// NOT-INHERITED-DIAG-COMM joins its list, the list goes to its PARENT-REF, that joins the parent
// list, and the end of PARENT-REFS hands the finished list to the layer. Attaching at the end is
// what makes a list complete when its owner receives it.
void CZovHandlerDlcLoad::BuildReferenceGrammar() {
    m_elemParentRefs.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) {
        Dlc(h).Create<ParentRefList>();
    };
    m_elemParentRefs.m_pfnEnd = [](CZovHandlerXml& h) {
        Dlc(h).Attach<ParentRefList, CZovODXDiagLayer>(
            [](CZovODXDiagLayer& layer, const CPtrOwn<ParentRefList>& refs) { layer.setParentRefs(refs->GetList()); });
    };
    m_elemParentRef.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        CZovHandlerDlcLoad& self = Dlc(h);
        CPtrOwn<CZovODXParentRef> ref = self.Create<CZovODXParentRef>();
        // ReadIdRef has to run before QueueLayer: it ends the pass when ID-REF is missing, and a
        // null attribute must not reach the string view that QueueLayer takes.
        ref->setParentRef(self.ReadIdRef(a));
        self.QueueLayer(Attribute(a, kIdRef));
    };
    m_elemParentRef.m_pfnEnd = [](CZovHandlerXml& h) {
        Dlc(h).Attach<CZovODXParentRef, ParentRefList>(
            [](ParentRefList& refs, const CPtrOwn<CZovODXParentRef>& ref) { refs.Add(ref); });
    };
    m_elemNotInheritedDiagComms.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) {
        Dlc(h).Create<NotInheritedList>();
    };
    m_elemNotInheritedDiagComms.m_pfnEnd = [](CZovHandlerXml& h) {
        Dlc(h).Attach<NotInheritedList, CZovODXParentRef>(
            [](CZovODXParentRef& ref, const CPtrOwn<NotInheritedList>& diagComms) {
                ref.setNotInheritedDiagComms(diagComms->GetList());
            });
    };
    m_elemNotInheritedDiagComm.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) {
        Dlc(h).Create<CZovODXNotInheritedDiagComm>();
    };
    m_elemNotInheritedDiagComm.m_pfnEnd = [](CZovHandlerXml& h) {
        Dlc(h).Attach<CZovODXNotInheritedDiagComm, NotInheritedList>(
            [](NotInheritedList& diagComms, const CPtrOwn<CZovODXNotInheritedDiagComm>& diagComm) {
                diagComms.Add(diagComm);
            });
    };
    // Shared by NOT-INHERITED-DIAG-COMM and MATCHING-PARAMETER.
    m_elemDiagCommSnref.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        // This element creates no object, so the current object is still that of the element
        // around it. Asking for the container interface lets one action serve both owners. Without
        // SHORT-NAME, a fitting owner or an ID pool the reference is left unset.
        CZovHandlerDlcLoad& self = Dlc(h);
        const char16_t* shortName = Attribute(a, kShortName);
        auto* owner = CurrentPart<IZovODXDiagCommSnrefContainer>(self);
        if (!shortName || !owner || !self.GetIdRef()) return;
        owner->setDiagCommSnref(self.GetIdRef()->Pool(shortName));
    };
    m_elemDiagCommSnref.m_pfnEnd = &EndEmpty;

    m_elemImportRefs.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) {
        Dlc(h).Create<ImportRefList>();
    };
    m_elemImportRefs.m_pfnEnd = [](CZovHandlerXml& h) {
        Dlc(h).Attach<ImportRefList, CZovODXDiagLayer>(
            [](CZovODXDiagLayer& layer, const CPtrOwn<ImportRefList>& refs) { layer.setImportRefs(refs->GetList()); });
    };
    m_elemImportRef.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        CZovHandlerDlcLoad& self = Dlc(h);
        CPtrOwn<CZovODXImportRef> ref = self.Create<CZovODXImportRef>();
        // Same order as for PARENT-REF: the reference is checked and stored as a number first,
        // then the layer it names is queued by its text ID.
        ref->setImportRef(self.ReadIdRef(a));
        self.QueueLayer(Attribute(a, kIdRef));
    };
    m_elemImportRef.m_pfnEnd = [](CZovHandlerXml& h) {
        Dlc(h).Attach<CZovODXImportRef, ImportRefList>(
            [](ImportRefList& refs, const CPtrOwn<CZovODXImportRef>& ref) { refs.Add(ref); });
    };

    // COMPARAM-REFS also stands in DIAG-SERVICE: whatever holds comparam refs receives the list.
    m_elemComparamRefs.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) {
        Dlc(h).Create<ComparamRefList>();
    };
    m_elemComparamRefs.m_pfnEnd = [](CZovHandlerXml& h) {
        Dlc(h).Attach<ComparamRefList, IZovODXComparamRefsContainer>(
            [](IZovODXComparamRefsContainer& owner, const CPtrOwn<ComparamRefList>& refs) {
                owner.setComparamRefs(refs->GetList());
            });
    };
    m_elemComparamRef.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        CZovHandlerDlcLoad& self = Dlc(h);
        CPtrOwn<CZovODXComparamRef> ref = self.Create<CZovODXComparamRef>();
        // Stores the number of the reference and queues nothing, unlike the parent and import
        // references.
        ref->setComparamRef(self.ReadIdRef(a));
    };
    m_elemComparamRef.m_pfnEnd = [](CZovHandlerXml& h) {
        Dlc(h).Attach<CZovODXComparamRef, ComparamRefList>(
            [](ComparamRefList& refs, const CPtrOwn<CZovODXComparamRef>& ref) { refs.Add(ref); });
    };
    // VALUE has no object of its own; its text goes straight to the COMPARAM-REF that is still
    // current.
    m_elemComparamRefValue.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        if (auto* ref = CurrentPart<CZovODXComparamRef>(Dlc(h))) ref->setValue(h.MakeString(text, length));
    };

    using E = CZovHandlerElement;
    // These edges cover what lies below PARENT-REFS, IMPORT-REFS and COMPARAM-REFS. A child
    // without an edge is skipped with all its content, or ends the pass if the handler has an
    // error code set.
    E::AddElement(m_elemParentRefs, u"PARENT-REF", m_elemParentRef);
    E::AddElement(m_elemParentRef, u"NOT-INHERITED-DIAG-COMMS", m_elemNotInheritedDiagComms);
    E::AddElement(m_elemNotInheritedDiagComms, u"NOT-INHERITED-DIAG-COMM", m_elemNotInheritedDiagComm);
    E::AddElement(m_elemNotInheritedDiagComm, u"DIAG-COMM-SNREF", m_elemDiagCommSnref);
    E::AddElement(m_elemImportRefs, u"IMPORT-REF", m_elemImportRef);
    E::AddElement(m_elemComparamRefs, u"COMPARAM-REF", m_elemComparamRef);
    E::AddElement(m_elemComparamRef, u"VALUE", m_elemComparamRefValue);
}
