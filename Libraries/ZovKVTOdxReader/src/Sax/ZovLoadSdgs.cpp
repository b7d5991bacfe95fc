// Element actions of special data groups (SDGS of services and DTCs): groups nested to any depth,
// their captions and their text entries, in document order.

#include "ZovLoadActions.h"

#include "ZovKVTOdxReader/Sax/ZovHandlerDlcLoad.h"
#include "ZovKVTOdxReader/ZovHandlerIdRef.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"
#include "ZovKVTOdxReader/ZovODXSd.h"
#include "ZovKVTOdxReader/ZovODXSdg.h"
#include "ZovKVTOdxReader/ZovODXSdgCaption.h"
#include "ZovKVTOdxReader/ZovODXSdgContainer.h"
#include "ZovKVTOdxReader/ZovODXSdgs.h"
#include "ZovKVTOdxReader/ZovODXSdgsContainer.h"

#include <string>

using namespace ZovLoad;
using Zov::Pointer::CPtrOwn;

namespace {

constexpr char16_t kSemanticInfo[] = u"SI";

}  // namespace

void CZovHandlerDlcLoad::BuildSdgGrammar() {
    m_elemSdgs.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) { Dlc(h).Create<CZovODXSdgs>(); };
    // Finished before it is handed on, so the holder never sees a half-built list.
    m_elemSdgs.m_pfnEnd = [](CZovHandlerXml& h) {
        CPtrOwn<CZovODXSdgs> groups = Dlc(h).CurrentAs<CZovODXSdgs>();
        if (!groups) return;
        static_cast<IZovODXSdgContainer&>(*groups).finalizeLoading();
        if (auto* holder = dynamic_cast<IZovODXSdgsContainer*>(Dlc(h).GetParent().Get())) holder->setSdgs(groups);
    };
    m_elemSdg.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes&) {
        CZovHandlerDlcLoad& self = Dlc(h);
        if (++self.m_nSdgDepth > MAX_SDG_DEPTH) RaiseError(ODX_E_VALIDATION);
        self.Create<CZovODXSdg>();
    };
    // A nested group is complete when the enclosing one takes it.
    m_elemSdg.m_pfnEnd = [](CZovHandlerXml& h) {
        --Dlc(h).m_nSdgDepth;
        CPtrOwn<CZovODXSdg> group = Dlc(h).CurrentAs<CZovODXSdg>();
        if (!group) return;
        static_cast<IZovODXSdgContainer&>(*group).finalizeLoading();
        if (auto* owner = dynamic_cast<IZovODXSdgContainer*>(Dlc(h).GetParent().Get())) owner->addSdg(group);
    };
    m_elemSdgCaption.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        Dlc(h).Create<CZovODXSdgCaption>();
        Dlc(h).ReadId(a);
    };
    m_elemSdgCaption.m_pfnEnd = [](CZovHandlerXml& h) {
        Dlc(h).Attach<CZovODXSdgCaption, CZovODXSdg>(
            [](CZovODXSdg& group, const CPtrOwn<CZovODXSdgCaption>& caption) { group.setSdgCaption(caption); });
    };
    // Without SI the entry has no semantic information, which differs from an empty one.
    m_elemSd.m_pfnStart = [](CZovHandlerXml& h, const xercesc::Attributes& a) {
        CZovHandlerDlcLoad& self = Dlc(h);
        CPtrOwn<CZovODXSd> entry = self.Create<CZovODXSd>();
        const char16_t* semanticInfo = Attribute(a, kSemanticInfo);
        if (semanticInfo && self.GetIdRef())
            entry->setSemInfo(CPtrOwn<std::u16string>(new std::u16string(self.GetIdRef()->Pool(semanticInfo))));
    };
    m_elemSd.m_pfnText = [](CZovHandlerXml& h, const char16_t* text, size_t length) {
        if (auto* entry = CurrentPart<CZovODXSd>(Dlc(h))) entry->setValue(h.MakeString(text, length));
    };
    m_elemSd.m_pfnEnd = [](CZovHandlerXml& h) {
        Dlc(h).Attach<CZovODXSd, CZovODXSdg>([](CZovODXSdg& group, const CPtrOwn<CZovODXSd>& entry) { group.addSd(entry); });
    };

    using E = CZovHandlerElement;
    E::AddElement(m_elemSdgs, u"SDG", m_elemSdg);
    E::AddElement(m_elemSdg, u"SDG", m_elemSdg);
    E::AddElement(m_elemSdg, u"SDG-CAPTION", m_elemSdgCaption);
    E::AddElement(m_elemSdg, u"SD", m_elemSd);
    AddNameElements(m_elemSdgCaption);
}
