// Services, requests and responses of a layer, and special data groups of services and DTCs.

#include "LayerLoadSupport.h"

#include "ZovKVTOdxReader/ZovODXDtc.h"
#include "ZovKVTOdxReader/ZovODXGlobalNegResponse.h"
#include "ZovKVTOdxReader/ZovODXNegResponse.h"
#include "ZovKVTOdxReader/ZovODXPosResponse.h"
#include "ZovKVTOdxReader/ZovODXProtocolSnref.h"
#include "ZovKVTOdxReader/ZovODXRequest.h"
#include "ZovKVTOdxReader/ZovODXSd.h"
#include "ZovKVTOdxReader/ZovODXSdg.h"
#include "ZovKVTOdxReader/ZovODXSdgCaption.h"
#include "ZovKVTOdxReader/ZovODXSdgs.h"
#include "ZovKVTOdxReader/ZovODXService.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace LayerTest;

// The targets for the references of a service: two requests, two positive responses, one negative
// response and one global negative response. Each SHORT-NAME equals its ID, so a resolved object
// shows which reference led to it.
std::string Definitions() {
    return "<REQUESTS><REQUEST ID=\"RQ1\"><SHORT-NAME>RQ1</SHORT-NAME></REQUEST>"
           "<REQUEST ID=\"RQ2\"><SHORT-NAME>RQ2</SHORT-NAME></REQUEST></REQUESTS>"
           "<POS-RESPONSES><POS-RESPONSE ID=\"PR1\"><SHORT-NAME>PR1</SHORT-NAME></POS-RESPONSE>"
           "<POS-RESPONSE ID=\"PR2\"><SHORT-NAME>PR2</SHORT-NAME></POS-RESPONSE></POS-RESPONSES>"
           "<NEG-RESPONSES><NEG-RESPONSE ID=\"NR1\"><SHORT-NAME>NR1</SHORT-NAME></NEG-RESPONSE></NEG-RESPONSES>"
           "<GLOBAL-NEG-RESPONSES><GLOBAL-NEG-RESPONSE ID=\"GNR\"><SHORT-NAME>GNR</SHORT-NAME>"
           "</GLOBAL-NEG-RESPONSE></GLOBAL-NEG-RESPONSES>";
}

// The attributes text follows the ID directly, so it must be empty or begin with a blank. The ID
// is always DS, so a document can hold one such service.
std::string Service(const std::string& attributes, const std::string& content) {
    return "<DIAG-SERVICE ID=\"DS\"" + attributes + "><SHORT-NAME>Svc</SHORT-NAME>" + content + "</DIAG-SERVICE>";
}

// The reference to the functional class NONE has no target, and an empty Resolve text shows that
// it is not taken up as a reference.
TEST(ServiceLoad, ServiceRefersToItsRequestAndResponsesInDocumentOrder) {
    // The references come before their targets, and a second REQUEST-REF replaces the first.
    auto loaded = Load("<DIAG-COMMS>" +
                       Service("", "<LONG-NAME>Service</LONG-NAME><FUNCT-CLASS-REFS><FUNCT-CLASS-REF ID-REF=\"NONE\"/>"
                                   "</FUNCT-CLASS-REFS><REQUEST-REF ID-REF=\"RQ1\"/><REQUEST-REF ID-REF=\"RQ2\"/>"
                                   "<POS-RESPONSE-REFS><POS-RESPONSE-REF ID-REF=\"PR2\"/><POS-RESPONSE-REF ID-REF=\"PR1\"/>"
                                   "<POS-RESPONSE-REF ID-REF=\"PR2\"/></POS-RESPONSE-REFS>"
                                   "<NEG-RESPONSE-REFS><NEG-RESPONSE-REF ID-REF=\"NR1\"/></NEG-RESPONSE-REFS>") +
                       "</DIAG-COMMS>" + Definitions());
    ASSERT_EQ(0u, loaded->code);
    // Only after this are the requests and responses bound to the service. The definitions stand
    // behind the service in the document, so they could not be looked up while its references were
    // being read.
    ASSERT_EQ("", loaded->Resolve());
    CZovODXBaseVariant* layer = loaded->Layer();
    ASSERT_TRUE(layer);
    // A borrowed pointer: loaded has to stay alive as long as it is used.
    CZovODXService* service = layer->GetServiceBySN(u"Svc").Get();
    ASSERT_TRUE(service);
    EXPECT_EQ(u"DS", service->GetID());
    EXPECT_EQ(u"Service", service->GetLongName());
    ASSERT_TRUE(service->GetRequest());
    EXPECT_EQ(u"RQ2", service->GetRequest()->GetShortName());
    // PR2 is named twice and stays twice, so the list is neither sorted nor reduced to distinct
    // responses.
    ASSERT_EQ(3u, service->GetPosResponseCount());
    EXPECT_EQ(u"PR2", service->GetPosResponseByIndex(0)->GetShortName());
    EXPECT_EQ(u"PR1", service->GetPosResponseByIndex(1)->GetShortName());
    EXPECT_EQ(u"PR2", service->GetPosResponseByIndex(2)->GetShortName());
    // The own negative response, then the layer's global one.
    ASSERT_EQ(2u, service->GetNegResponseCount());
    EXPECT_EQ(u"NR1", service->GetNegResponseByIndex(0)->GetShortName());
    EXPECT_EQ(u"GNR", service->GetNegResponseByIndex(1)->GetShortName());
    // RQ1 is created although the service no longer refers to it: a replaced reference does not
    // remove its target.
    EXPECT_EQ(2u, loaded->Created<CZovODXRequest>().size());
    EXPECT_EQ(1u, loaded->Created<CZovODXGlobalNegResponse>().size());
}

// Services written out, a job and a reference are mixed in one list, to show that each kind is
// handled on its own and that a reference between two services disturbs neither.
TEST(ServiceLoad, DiagCommsHoldOwnServicesAndReferencesToOthers) {
    // A second base variant holds the referenced service, so the reference has to cross from one
    // layer to another.
    const std::string other =
        "<BASE-VARIANT ID=\"BV2\"><SHORT-NAME>BV2</SHORT-NAME><DIAG-COMMS>"
        "<DIAG-SERVICE ID=\"BV2.DS\"><SHORT-NAME>Shared</SHORT-NAME></DIAG-SERVICE></DIAG-COMMS>" +
        std::string(kProtocolParent) + "</BASE-VARIANT>";
    auto loaded = Load("<DIAG-COMMS><DIAG-SERVICE ID=\"DS1\"><SHORT-NAME>One</SHORT-NAME></DIAG-SERVICE>"
                       "<SINGLE-ECU-JOB ID=\"JOB\"><SHORT-NAME>Job</SHORT-NAME></SINGLE-ECU-JOB>"
                       "<DIAG-COMM-REF ID-REF=\"BV2.DS\"/>"
                       "<DIAG-SERVICE ID=\"DS2\"><SHORT-NAME>Two</SHORT-NAME></DIAG-SERVICE></DIAG-COMMS>",
                       "", other);
    ASSERT_EQ(0u, loaded->code);
    ASSERT_EQ("", loaded->Resolve());
    CZovODXBaseVariant* layer = loaded->Layer();
    ASSERT_TRUE(layer);
    EXPECT_TRUE(layer->GetServiceBySN(u"One"));
    EXPECT_TRUE(layer->GetServiceBySN(u"Two"));
    // The job is passed over without an error: it yields no service, and the entries after it
    // still load.
    EXPECT_FALSE(layer->GetServiceBySN(u"Job"));
    ASSERT_TRUE(layer->GetServiceBySN(u"Shared"));
    // The layer runs its own copy of the referenced service, which remembers where it came from.
    EXPECT_EQ(u"BV2.DS", layer->GetServiceBySN(u"Shared")->GetServiceId());
    // DS1, DS2 and BV2.DS are the services read from the document. The copy for the reference
    // belongs to the layer and does not appear among the objects created by the pass.
    EXPECT_EQ(3u, loaded->Created<CZovODXService>().size());
}

// The attribute follows the same exact rule as ZovODXBoolean: TRUE in capitals counts as false,
// and so does a missing attribute.
TEST(ServiceLoad, IsMultipleIsTrueOnlyForTrueAndOne) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {" IS-MULTIPLE=\"true\"", true}, {" IS-MULTIPLE=\"1\"", true}, {" IS-MULTIPLE=\"TRUE\"", false},
        {" IS-MULTIPLE=\"0\"", false},   {" IS-MULTIPLE=\"false\"", false}, {"", false}};
    for (const auto& [attribute, expected] : cases) {
        // Every case loads a document of its own, as the same ID is used each time.
        auto loaded = Load("<DIAG-COMMS>" + Service(attribute, "") + "</DIAG-COMMS>");
        ASSERT_EQ(0u, loaded->code) << attribute;
        CPtrOwn<CZovODXService> service = loaded->Only<CZovODXService>();
        ASSERT_TRUE(service);
        EXPECT_EQ(expected, service->GetIsMultiple()) << attribute;
    }
}

// A PROTOCOL-SNREF without SHORT-NAME is not an error, unlike a reference without ID-REF; it stays
// in its place as an empty name.
TEST(ServiceLoad, ProtocolShortNameReferencesKeepOrderAndEmptyOnes) {
    auto loaded = Load("<DIAG-COMMS>" +
                       Service("", "<PROTOCOL-SNREFS><PROTOCOL-SNREF SHORT-NAME=\"UDS\"/><PROTOCOL-SNREF/>"
                                   "<PROTOCOL-SNREF SHORT-NAME=\"KWP\"/></PROTOCOL-SNREFS>") +
                       "</DIAG-COMMS>");
    ASSERT_EQ(0u, loaded->code);
    std::vector<std::u16string> names;
    // Creation order equals document order here, as each object is made when its element is read.
    for (const auto& snref : loaded->Created<CZovODXProtocolSnref>()) names.push_back(snref->GetProtocolSnref());
    EXPECT_EQ((std::vector<std::u16string>{u"UDS", u"", u"KWP"}), names);
}

// The elements are present but have no children. The layer must still come into being and resolve,
// with no services in it.
TEST(ServiceLoad, EmptyListsHandOverEmptyContent) {
    auto loaded = Load("<DIAG-COMMS/><REQUESTS/><POS-RESPONSES/>");
    ASSERT_EQ(0u, loaded->code);
    ASSERT_EQ("", loaded->Resolve());
    ASSERT_TRUE(loaded->Layer());
    EXPECT_EQ(0u, loaded->Layer()->GetServiceCount());
}

// Two kinds of extra data reach the service by different ways, the instruction as a collection
// named after its target and the SDGS element as a child object. Both must end up at the same
// service.
TEST(ServiceLoad, ServiceReceivesItsProcessingInstructionsAndSdgs) {
    auto loaded = Load("<DIAG-COMMS>" + Service("", "<?Tool stringNote=\"x\"?><SDGS><SDG><SD>v</SD></SDG></SDGS>") +
                       "</DIAG-COMMS>");
    ASSERT_EQ(0u, loaded->code);
    CPtrOwn<CZovODXService> service = loaded->Only<CZovODXService>();
    ASSERT_TRUE(service);
    ASSERT_EQ(1u, service->GetParaInfoCollectionCount());
    EXPECT_EQ(u"Tool", service->GetParaInfoCollectionByIndex(0)->GetName());
    ASSERT_TRUE(service->GetSdgs());
    EXPECT_EQ(1u, service->GetSdgs()->GetSdgCount());
}

// Entries of an SDG as text: SD as "si=value" (no "si=" without SI), nested groups in brackets.
std::string Entries(const CZovODXSdg& group) {
    // Groups are followed recursively, so the text shows the whole tree: an SD with SI x and value
    // abc beside a group of two plain entries gives "x=abc,[1,2]".
    std::string text;
    if (group.GetCaption()) text += "(" + Narrow(group.GetCaption()->GetShortName()) + ")";
    for (uint32_t i = 0; i < group.GetSdBaseCount(); ++i) {
        // The comma depends on the index and not on the text so far, so an entry with an empty
        // value still leaves a trace.
        if (i) text += ",";
        CZovODXSdBase* entry = group.GetSdBaseByIndex(i).Get();
        // GetSemInfo is tested as a pointer, which keeps a missing SI, printed without "=", apart
        // from an empty one, printed as "=1".
        if (auto* sd = dynamic_cast<CZovODXSd*>(entry))
            text += (sd->GetSemInfo() ? Narrow(*sd->GetSemInfo()) + "=" : "") + Narrow(sd->GetValue());
        else if (auto* nested = dynamic_cast<CZovODXSdg*>(entry))
            text += "[" + Entries(*nested) + "]";
    }
    return text;
}

// The first group prints its caption, the SD with x, the nested group and then the SD without
// text, which leaves only its comma; hence the "," at the end of the expected text. The SI of the
// group and the caption reference add nothing to it.
TEST(SdgLoad, GroupsKeepEntriesAndNestedGroupsInDocumentOrder) {
    auto loaded = Load("<DIAG-COMMS>" +
                       Service("", "<SDGS><SDG SI=\"ignored\">"
                                   "<SDG-CAPTION ID=\"CAP\"><SHORT-NAME>cap</SHORT-NAME><LONG-NAME>Caption</LONG-NAME>"
                                   "</SDG-CAPTION><SD SI=\"x\">abc</SD>"
                                   "<SDG><SD SI=\"\">1</SD><SD>2</SD></SDG><SD TI=\"t\"/><SDG-CAPTION-REF ID-REF=\"NONE\"/>"
                                   "</SDG><SDG><SD>second</SD></SDG></SDGS>") +
                       "</DIAG-COMMS>");
    ASSERT_EQ(0u, loaded->code);
    CPtrOwn<CZovODXService> service = loaded->Only<CZovODXService>();
    // Both are checked before the dereference below, the service first.
    ASSERT_TRUE(service && service->GetSdgs());
    CZovODXSdgs& groups = *service->GetSdgs();
    ASSERT_EQ(2u, groups.GetSdgCount());
    // An empty SI is present and empty; a missing one is absent.
    EXPECT_EQ("(cap)x=abc,[=1,2],", Entries(*groups.GetSdgByIndex(0)));
    EXPECT_EQ("second", Entries(*groups.GetSdgByIndex(1)));
    CPtrOwn<CZovODXSdgCaption> caption = loaded->Only<CZovODXSdgCaption>();
    ASSERT_TRUE(caption);
    EXPECT_EQ(u"CAP", caption->GetID());
    // Nothing has been resolved at this point, so the numeric id has to be set by the load itself.
    EXPECT_EQ(loaded->ids.Lookup(u"CAP"), caption->getNumericId());
}

// The same element is placed in a layer, in a DTC-DOP and in a DTC. In the first two it is skipped
// with its content and without an error.
TEST(SdgLoad, SdgsOnlyBelowServicesAndDtcs) {
    auto loaded = Load("<SDGS><SDG><SD>layer</SD></SDG></SDGS>",
                       "<DTC-DOPS><DTC-DOP ID=\"DD\"><SHORT-NAME>DD</SHORT-NAME><SDGS><SDG><SD>dop</SD></SDG></SDGS>"
                       "<DTCS><DTC ID=\"D1\"><SHORT-NAME>D1</SHORT-NAME><SDGS><SDG><SD>dtc</SD></SDG></SDGS></DTC>"
                       "<DTC ID=\"D2\"><SHORT-NAME>D2</SHORT-NAME></DTC></DTCS></DTC-DOP></DTC-DOPS>");
    ASSERT_EQ(0u, loaded->code);
    // The count shows that the skipped ones were not even created, which looking at the DTCS alone
    // would not reveal.
    ASSERT_EQ(1u, loaded->Created<CZovODXSdgs>().size());
    std::vector<CPtrOwn<CZovODXDtc>> dtcs = loaded->Created<CZovODXDtc>();
    ASSERT_EQ(2u, dtcs.size());
    ASSERT_TRUE(dtcs[0]->GetSdgs());
    EXPECT_EQ("dtc", Entries(*dtcs[0]->GetSdgs()->GetSdgByIndex(0)));
    // The second DTC has none of its own and must not take over those of the DTC before it.
    EXPECT_FALSE(dtcs[1]->GetSdgs());
}

}  // namespace
