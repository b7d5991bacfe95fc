/*
 * Builds the object tree of a comparam spec document and strikes the spec's ID from the table of
 * wanted specs. The constructor links the grammar: start functions create an object, and end
 * functions attach it to the one that encloses it, so a comparam goes into its list, the list into
 * the spec, and the finished spec becomes the root object. Name, unit and DOP elements come from
 * the diagnostic base handler. The table belongs to the caller and is shared with the container
 * pass that fills it.
 */
#include "ZovKVTOdxReader/Sax/ZovHandlerComparamSpecLoad.h"

#include "ZovLoadActions.h"

#include "ZovKVTOdxReader/Sax/ZovHandlerDlcLoad.h"
#include "ZovKVTOdxReader/Sax/ZovODXDiagDataDictionarySpec.h"
#include "ZovKVTOdxReader/Sax/ZovODXLoaderLists.h"
#include "ZovKVTOdxReader/ZovODXCategory.h"
#include "ZovKVTOdxReader/ZovODXComparam.h"
#include "ZovKVTOdxReader/ZovODXComparamSpec.h"
#include "ZovKVTOdxReader/ZovODXDopContainer.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"
#include "ZovKVTOdxReader/ZovODXUnitSpec.h"

#include <string_view>
#include <type_traits>

using namespace ZovLoad;
using Zov::Pointer::CPtrOwn;

// The container pass fills the table this pass strikes from: one type for both.
static_assert(std::is_same_v<CZovHandlerComparamSpecLoad::WantedComparamSpecs, CZovHandlerDlcLoad::IdFlags>);

namespace {

using ComparamList = CZovODXListOwn<CZovODXComparam>;

// The cast is unchecked: it holds because the functions using it are hung only into this class's
// own element tree.
CZovHandlerComparamSpecLoad& Spec(CZovHandlerXml& handler) {
    return static_cast<CZovHandlerComparamSpecLoad&>(handler);
}

}  // namespace

CZovHandlerComparamSpecLoad::CZovHandlerComparamSpecLoad()
    : m_elemComparamSpec(&ComparamSpecStart, nullptr, &ComparamSpecEnd),
      m_elemDiagLayerContainer(&StartNotSupported, nullptr, nullptr) {
    // The spec's DOPs gather in a data dictionary holder, which the shared DOP end appends to.
    m_elemSpecDataObjectProps.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) {
        Spec(h).Create<CZovODXDiagDataDictionarySpec>();
    };
    // The holder serves only to collect: at the end tag its DOPs are handed to the enclosing
    // object through the DOP container interface, and the dictionary itself is not stored there.
    m_elemSpecDataObjectProps.m_pfnEnd = [](CZovHandlerXml& h) {
        Spec(h).Attach<CZovODXDiagDataDictionarySpec, IZovODXDopContainer>(
            [](IZovODXDopContainer& owner, const CPtrOwn<CZovODXDiagDataDictionarySpec>& dictionary) {
                owner.setDops(dictionary->GetDops());
            });
    };
    // The list must be current before the first COMPARAM ends, since that element's end function
    // attaches to it; the spec gets the list only once it is complete.
    m_elemComparams.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) { Spec(h).Create<ComparamList>(); };
    m_elemComparams.m_pfnEnd = [](CZovHandlerXml& h) {
        Spec(h).Attach<ComparamList, CZovODXComparamSpec>(
            [](CZovODXComparamSpec& spec, const CPtrOwn<ComparamList>& comparams) {
                spec.setComparams(comparams->GetList());
            });
    };
    m_elemComparam.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        // Create comes before ReadId, because ReadId writes to the current object.
        Spec(h).Create<CZovODXComparam>();
        Spec(h).ReadId(a);
    };
    m_elemComparam.m_pfnEnd = [](CZovHandlerXml& h) {
        Spec(h).Attach<CZovODXComparam, ComparamList>(
            [](ComparamList& comparams, const CPtrOwn<CZovODXComparam>& comparam) { comparams.Add(comparam); });
    };

    using E = CZovHandlerElement;
    E::AddElement(m_elemRoot, u"ODX", m_elemOdx);
    E::AddElement(m_elemOdx, u"COMPARAM-SPEC", m_elemComparamSpec);
    E::AddElement(m_elemOdx, u"DIAG-LAYER-CONTAINER", m_elemDiagLayerContainer);
    E::AddElement(m_elemOdx, u"VEHICLE-INFO-SPEC", m_elemVehicleInfoSpec);
    E::AddElement(m_elemOdx, u"FLASH", m_elemFlash);
    E::AddElement(m_elemOdx, u"MULTIPLE-ECU-JOB-SPEC", m_elemMultipleEcuJobSpec);
    // The name elements are shared by the spec and its comparams; their text goes to whichever
    // object is current.
    AddNameElements(m_elemComparamSpec);
    E::AddElement(m_elemComparamSpec, u"UNIT-SPEC", m_elemUnitSpec);
    E::AddElement(m_elemComparamSpec, u"COMPARAMS", m_elemComparams);
    E::AddElement(m_elemComparamSpec, u"DATA-OBJECT-PROPS", m_elemSpecDataObjectProps);
    E::AddElement(m_elemComparams, u"COMPARAM", m_elemComparam);
    AddNameElements(m_elemComparam);
    E::AddElement(m_elemComparam, u"PHYSICAL-DEFAULT-VALUE", m_elemPhysicalDefaultValue);
    E::AddElement(m_elemComparam, u"DATA-OBJECT-PROP-REF", m_elemDataObjectPropRef);
    E::AddElement(m_elemSpecDataObjectProps, u"DATA-OBJECT-PROP", m_elemDataObjectProp);
    SetRootElement(&m_elemRoot);
}

CZovHandlerComparamSpecLoad::~CZovHandlerComparamSpecLoad() = default;

void CZovHandlerComparamSpecLoad::startDocument() {
    CZovHandlerDiagnosticBaseLoad::startDocument();
    // The count is per document. Without the reset, a handler used for a second document would
    // count that document's only spec as 2 and refuse it with ODX_E_VALIDATION.
    m_nComparamSpecs = 0;
}

void CZovHandlerComparamSpecLoad::ComparamSpecStart(CZovHandlerXml& handler, const xercesc::Attributes& attributes) {
    CZovHandlerComparamSpecLoad& self = Spec(handler);
    // A second spec would replace the first as the root after its ID was struck, so the first
    // would be wanted no more and yet missing.
    if (++self.m_nComparamSpecs > 1) RaiseError(ODX_E_VALIDATION);
    self.Create<CZovODXComparamSpec>();
    self.ReadId(attributes);
    const XMLCh* id = attributes.getValue(u"ID");
    if (!self.m_pWantedComparamSpecs || !id) return;
    const std::u16string_view key(id);
    // Only an ID whose flag is true is struck. An unknown ID or a false flag leaves the table as
    // it is and the spec is still loaded, whereas CZovHandlerComparamCheck ends such a document
    // with ODX_E_COMPARAM_LOAD.
    if (const bool* wanted = self.m_pWantedComparamSpecs->Find(key); wanted && *wanted)
        self.m_pWantedComparamSpecs->RemoveKey(key);
}

void CZovHandlerComparamSpecLoad::ComparamSpecEnd(CZovHandlerXml& handler) {
    CZovHandlerComparamSpecLoad& self = Spec(handler);
    CPtrOwn<CZovODXComparamSpec> spec = self.CurrentAs<CZovODXComparamSpec>();
    // The unit spec is kept in a member while the document is read and joins the spec only here;
    // the reset keeps it from being carried over to a later spec.
    if (spec && self.m_ptrUnitSpec) {
        spec->setUnitSpec(self.m_ptrUnitSpec);
        self.m_ptrUnitSpec.Reset();
    }
    // Only an object that is a category can become the root, so with any other current object the
    // root stays unset here.
    if (CPtrOwn<CZovODXCategory> document = self.CurrentAs<CZovODXCategory>()) self.SetRootObject(document);
}
