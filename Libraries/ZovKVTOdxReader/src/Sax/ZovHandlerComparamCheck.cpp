#include "ZovKVTOdxReader/Sax/ZovHandlerComparamCheck.h"

#include "ZovKVTOdxReader/Sax/ZovHandlerDlcLoad.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"

#include <string_view>
#include <type_traits>

// The container pass fills the table this check reads: one type for both.
static_assert(std::is_same_v<CZovHandlerComparamCheck::WantedComparamSpecs, CZovHandlerDlcLoad::IdFlags>);

CZovHandlerComparamCheck::CZovHandlerComparamCheck()
    : m_elemComparamSpec(&ComparamSpecStart, nullptr, &EndEmpty),
      m_elemDiagLayerContainer(&StartNotSupported, nullptr, nullptr),
      m_elemVehicleInfoSpec(&StartNotSupported, nullptr, nullptr),
      m_elemFlash(&StartNotSupported, nullptr, nullptr),
      m_elemMultipleEcuJobSpec(&StartNotSupported, nullptr, nullptr) {
    using E = CZovHandlerElement;
    SetErrorCode(ODX_E_FILE_OPEN);
    RegisterOdxRoot(m_elemRoot, m_elemOdx);
    E::AddElement(m_elemOdx, u"COMPARAM-SPEC", m_elemComparamSpec);
    E::AddElement(m_elemOdx, u"DIAG-LAYER-CONTAINER", m_elemDiagLayerContainer);
    E::AddElement(m_elemOdx, u"VEHICLE-INFO-SPEC", m_elemVehicleInfoSpec);
    E::AddElement(m_elemOdx, u"FLASH", m_elemFlash);
    E::AddElement(m_elemOdx, u"MULTIPLE-ECU-JOB-SPEC", m_elemMultipleEcuJobSpec);
    SetRootElement(&m_elemRoot);
}

CZovHandlerComparamCheck::~CZovHandlerComparamCheck() = default;

void CZovHandlerComparamCheck::endDocument() { RaiseError(ODX_E_FILE_OPEN); }

// Without a table or an ID there is no answer here: the spec's first child is unknown to the
// check and ends the pass with ODX_E_FILE_OPEN (an empty spec ends it at the document's end).
void CZovHandlerComparamCheck::ComparamSpecStart(CZovHandlerXml& handler, const xercesc::Attributes& attributes) {
    const auto& self = static_cast<const CZovHandlerComparamCheck&>(handler);
    if (!self.m_pWantedComparamSpecs) return;
    const XMLCh* id = attributes.getValue(u"ID");
    if (!id) return;
    const bool* wanted = self.m_pWantedComparamSpecs->Find(std::u16string_view(id));
    if (wanted && *wanted) FinishParse();
    RaiseError(ODX_E_COMPARAM_LOAD);
}
