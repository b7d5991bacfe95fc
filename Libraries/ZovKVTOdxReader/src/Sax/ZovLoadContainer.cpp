// Element actions of the document element and the DIAG-LAYER-CONTAINER with its five layer lists.

#include "ZovLoadActions.h"

#include "ZovKVTOdxReader/Sax/ZovHandlerDlcLoad.h"
#include "ZovKVTOdxReader/ZovODXBaseVariant.h"
#include "ZovKVTOdxReader/ZovODXCategory.h"
#include "ZovKVTOdxReader/ZovODXDiagLayerContainer.h"
#include "ZovKVTOdxReader/ZovODXEcuSharedData.h"
#include "ZovKVTOdxReader/ZovODXEcuVariant.h"
#include "ZovKVTOdxReader/ZovODXFunctionalGroup.h"
#include "ZovKVTOdxReader/ZovODXProtocol.h"

using namespace ZovLoad;
using Zov::Pointer::CPtrOwn;

namespace {

// Start of a layer list: the loader list that collects the layers.
template <class Layer>
void StartLayerList(CZovHandlerXml& handler, const xercesc::Attributes&) {
    // The list type must match the one that the end action names in Attach for the same element,
    // or the end would look for a list that was not created.
    Dlc(handler).Create<CZovODXListOwn<Layer>>();
}

}  // namespace

// Builds the top of the tree, from the document node through ODX to the container and its layer
// lists. The first container that ends becomes the root object, and later documents make that root
// current again, so their layers land in the same container. Each layer list is created at its
// start tag, and its end tag hands the content to the container.
void CZovHandlerDlcLoad::BuildContainerGrammar() {
    // A container of earlier documents of the project takes this document's layers: its own ID
    // and the root stay as they are.
    m_elemDiagLayerContainer.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        CZovHandlerDlcLoad& self = Dlc(h);
        // A root is present once an earlier container has reached its end action below. The start
        // of the first document finds none and creates the container.
        if (ObjectPtr root = self.GetRootObject()) {
            // The layer list ends look for a container as the current object, so the old root has
            // to be made current just as Create does for a new one.
            self.MakeCurrent(root);
            return;
        }
        // Create must come first: ReadId receives only the attributes and works on the object that
        // is current.
        self.Create<CZovODXDiagLayerContainer>();
        self.ReadId(a);
    };
    m_elemDiagLayerContainer.m_pfnEnd = [](CZovHandlerXml& h) {
        CZovHandlerDlcLoad& self = Dlc(h);
        // For a second or later document the root is already in place, and replacing it would lose
        // the layers collected so far.
        if (self.GetRootObject()) return;
        // Set at the end tag, when the layer lists inside have already been attached. The root is
        // stored as a CZovODXCategory, and if the current object is not one, no root is set.
        if (CPtrOwn<CZovODXCategory> document = self.CurrentAs<CZovODXCategory>()) self.SetRootObject(document);
    };
    // The element stays linked under ODX below so that this action runs when a document contains
    // it.
    m_elemComparamSpec.m_pfnStart = &StartNotSupported;

    // The container appends, so layers of several documents (and of several lists of one kind)
    // accumulate.
    m_elemProtocols.m_pfnStart = &StartLayerList<CZovODXProtocol>;
    m_elemProtocols.m_pfnEnd = [](CZovHandlerXml& h) {
        // Since the setter appends, a document with 2 protocols followed by one with 3 leaves 5 in
        // the container. The other four lists follow the same pattern with their own layer type.
        Dlc(h).Attach<CZovODXListOwn<CZovODXProtocol>, CZovODXDiagLayerContainer>(
            [](CZovODXDiagLayerContainer& c, const auto& layers) { c.setProtocols(layers->GetList()); });
    };
    m_elemFunctionalGroups.m_pfnStart = &StartLayerList<CZovODXFunctionalGroup>;
    m_elemFunctionalGroups.m_pfnEnd = [](CZovHandlerXml& h) {
        Dlc(h).Attach<CZovODXListOwn<CZovODXFunctionalGroup>, CZovODXDiagLayerContainer>(
            [](CZovODXDiagLayerContainer& c, const auto& layers) { c.setFunctionalGroups(layers->GetList()); });
    };
    m_elemEcuSharedDatas.m_pfnStart = &StartLayerList<CZovODXEcuSharedData>;
    m_elemEcuSharedDatas.m_pfnEnd = [](CZovHandlerXml& h) {
        Dlc(h).Attach<CZovODXListOwn<CZovODXEcuSharedData>, CZovODXDiagLayerContainer>(
            [](CZovODXDiagLayerContainer& c, const auto& layers) { c.setEcuSharedDatas(layers->GetList()); });
    };
    m_elemBaseVariants.m_pfnStart = &StartLayerList<CZovODXBaseVariant>;
    m_elemBaseVariants.m_pfnEnd = [](CZovHandlerXml& h) {
        Dlc(h).Attach<CZovODXListOwn<CZovODXBaseVariant>, CZovODXDiagLayerContainer>(
            [](CZovODXDiagLayerContainer& c, const auto& layers) { c.setBaseVariants(layers->GetList()); });
    };
    m_elemEcuVariants.m_pfnStart = &StartLayerList<CZovODXEcuVariant>;
    m_elemEcuVariants.m_pfnEnd = [](CZovHandlerXml& h) {
        Dlc(h).Attach<CZovODXListOwn<CZovODXEcuVariant>, CZovODXDiagLayerContainer>(
            [](CZovODXDiagLayerContainer& c, const auto& layers) { c.setEcuVariants(layers->GetList()); });
    };

    using E = CZovHandlerElement;
    // m_elemRoot stands above the document element, so ODX is itself linked as a child.
    E::AddElement(m_elemRoot, u"ODX", m_elemOdx);
    E::AddElement(m_elemOdx, u"DIAG-LAYER-CONTAINER", m_elemDiagLayerContainer);
    E::AddElement(m_elemOdx, u"COMPARAM-SPEC", m_elemComparamSpec);
    E::AddElement(m_elemOdx, u"VEHICLE-INFO-SPEC", m_elemVehicleInfoSpec);
    E::AddElement(m_elemOdx, u"FLASH", m_elemFlash);
    E::AddElement(m_elemOdx, u"MULTIPLE-ECU-JOB-SPEC", m_elemMultipleEcuJobSpec);
    AddNameElements(m_elemDiagLayerContainer);
    E::AddElement(m_elemDiagLayerContainer, u"PROTOCOLS", m_elemProtocols);
    E::AddElement(m_elemDiagLayerContainer, u"FUNCTIONAL-GROUPS", m_elemFunctionalGroups);
    E::AddElement(m_elemDiagLayerContainer, u"ECU-SHARED-DATAS", m_elemEcuSharedDatas);
    E::AddElement(m_elemDiagLayerContainer, u"BASE-VARIANTS", m_elemBaseVariants);
    E::AddElement(m_elemDiagLayerContainer, u"ECU-VARIANTS", m_elemEcuVariants);
}
