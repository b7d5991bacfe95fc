/*
 * Describes the sample ECU's services as trees of Node and turns them into a configuration project
 * whose ids follow from position alone. Services() holds the descriptions, Build() walks them and
 * lets MakeRoot and MakeNode create each parameter tree, and Bytes() stores the finished project
 * in an archive. Ids come from a service's place in the list and a node's place in its tree, so
 * inserting or moving either one shifts the ids after it, and clients that use the old ids then
 * name something else.
 */
#include "EndToEnd/SampleProject.h"

#include <Zov/Platform/Archive.h>
#include <ZovKVTConfig/CZovKVTConfigParamField.h>
#include <ZovKVTConfig/CZovKVTConfigParamFieldItem.h>

namespace SampleProject {

namespace {

using Kind = Node::Kind;

Node P(std::u16string name) { return {std::move(name), Kind::Parameter, {}}; }
Node S(std::u16string name, std::vector<Node> children) { return {std::move(name), Kind::Structure, std::move(children)}; }
Node F(std::u16string name, std::vector<Node> members) { return {std::move(name), Kind::Field, std::move(members)}; }

// Every service answers negatively with the general negative response of its base variant.
Response Negative() { return {u"BV_DemoEcu.NR_General", true, {P(u"RequestServiceId"), P(u"NRC")}}; }

// Derives the ODX ids from the short name: "ReadVin" gives DS_ReadVin, RQ_ReadVin and PR_ReadVin
// in BV_DemoEcu. The positive response has to stay first and the negative second, because
// ResponseId counts them in this order.
Service Base(const std::u16string& name, std::vector<Node> request, std::vector<Node> positive) {
    return {u"BV_DemoEcu.DS_" + name,
            u"BV_DemoEcu.RQ_" + name,
            std::move(request),
            {{u"BV_DemoEcu.PR_" + name, false, std::move(positive)}, Negative()}};
}

// Creates the node of `spec` with the next id; returns it for its parent to take.
std::unique_ptr<CZovKVTConfigParamBase> MakeNode(const Node& spec, int64_t& nextId) {
    std::unique_ptr<CZovKVTConfigParamBase> node;
    switch (spec.kind) {
    case Kind::Parameter:
        node = std::make_unique<CZovKVTConfigParamBase>();
        node->SetId(nextId++);
        break;
    case Kind::Structure: {
        auto structure = std::make_unique<CZovKVTConfigParamStruct>();
        // A structure takes its id before its children do. In the positive answer of
        // ReadEcuStatus, EcuStatus is 1004203, SupplyVoltage 1004204 and ActiveSession 1004205.
        structure->SetId(nextId++);
        for (const Node& child : spec.children) structure->SetParam(MakeNode(child, nextId), child.name);
        node = std::move(structure);
        break;
    }
    case Kind::Field: {
        auto field = std::make_unique<CZovKVTConfigParamField>();
        // A field uses up two ids, its own and its item's, before the first member. In the
        // positive answer of ReadDtcByStatusMask, DtcRecords is 1007204, its item 1007205 and Dtc
        // 1007206.
        field->SetId(nextId++);
        // One item; its members are the spec's children.
        auto item = std::make_unique<CZovKVTConfigParamFieldItem>();
        item->SetId(nextId++);
        item->SetName(spec.name);
        item->SetIndex(u"0");
        // Variable: every record the ECU reports is converted with this item.
        item->SetIsVariable(true);
        for (const Node& child : spec.children) item->SetParam(MakeNode(child, nextId), child.name);
        field->SetParam(std::move(item), u"0");
        node = std::move(field);
        break;
    }
    }
    // Shared by the three kinds. A new Kind needs a case above, or node is still null here.
    node->SetName(spec.name);
    return node;
}

std::unique_ptr<CZovKVTConfigParamStruct> MakeRoot(const std::u16string& name, const std::vector<Node>& params,
                                                    int64_t firstId) {
    auto root = std::make_unique<CZovKVTConfigParamStruct>();
    root->SetId(firstId);
    root->SetName(name);
    // The one counter is passed by reference through the whole tree, so a node continues after the
    // last descendant of the sibling before it. With no params the root is still created.
    int64_t nextId = firstId + 1;
    for (const Node& param : params) root->SetParam(MakeNode(param, nextId), param.name);
    return root;
}

}  // namespace

// Built on the first call and then shared by reference. The order fixes the ids, so a new service
// added at the end leaves the existing ids as they are.
const std::vector<Service>& Services() {
    static const std::vector<Service> services = [] {
        std::vector<Service> list{
            Base(u"ExtendedSession", {}, {P(u"SessionType"), P(u"P2ServerMax"), P(u"P2StarServerMax")}),
            Base(u"ReadVin", {}, {P(u"DataIdentifier"), P(u"Vin")}),
            Base(u"ReadHardwareVersion", {}, {P(u"DataIdentifier"), P(u"HardwareVersion")}),
            Base(u"ReadEcuStatus", {},
                 {P(u"DataIdentifier"), S(u"EcuStatus", {P(u"SupplyVoltage"), P(u"ActiveSession")})}),
            Base(u"WriteLowVoltageThreshold", {P(u"LowVoltageThreshold")}, {P(u"DataIdentifier")}),
            Base(u"WriteStartupSession", {P(u"StartupSession")}, {P(u"DataIdentifier")}),
            Base(u"ReadDtcByStatusMask", {P(u"DtcStatusMask")},
                 {P(u"ReportType"), P(u"DtcStatusAvailabilityMask"),
                  F(u"DtcRecords", {P(u"Dtc"), P(u"StatusOfDtc")})}),
            Base(u"StartSelfTest", {}, {P(u"RoutineControlType"), P(u"SelfTestResult")}),
        };
        // The boot version exists only in the second hardware's ECU variant.
        list.push_back({u"EV_DemoEcu_HW2.DS_ReadBootVersion",
                        u"EV_DemoEcu_HW2.RQ_ReadBootVersion",
                        {},
                        {{u"EV_DemoEcu_HW2.PR_ReadBootVersion", false, {P(u"DataIdentifier"), P(u"BootVersion")}},
                         Negative()}});
        return list;
    }();
    return services;
}

// The index counts from 0: ReadVin, index 1, is 1002000, its request 1002100 and its responses
// 1002200 and 1002300. A request or response entry thus has 99 ids for its tree, root included,
// before it runs into the next entry, and a service has room for eight responses.
int64_t ServiceId(size_t index) { return 1000000 + 1000 * int64_t(index + 1); }
int64_t RequestId(size_t index) { return ServiceId(index) + 100; }
int64_t ResponseId(size_t index, size_t response) { return ServiceId(index) + 200 + 100 * int64_t(response); }

std::unique_ptr<CZovKVTConfigFileEx> Build() {
    auto project = std::make_unique<CZovKVTConfigFileEx>();
    project->SetProjectName(kProjectName);
    project->SetVersion(u"1.0");
    project->AddPage(std::vector<uint32_t>{2});
    CZovKVTConfigOdxEx* odx = project->AddOdxFile(kOdxFile, {}, {});
    const std::vector<Service>& services = Services();
    for (size_t i = 0; i < services.size(); ++i) {
        const Service& spec = services[i];
        auto service = std::make_unique<CZovKVTConfigServiceEx>();
        service->SetId(ServiceId(i));
        service->SetODXId(spec.odxId);
        service->SetNet(kNet);
        auto request = std::make_unique<CZovKVTConfigRequestEx>();
        request->SetId(RequestId(i));
        request->SetODXId(spec.requestOdxId);
        // The entry itself has RequestId(i), so the tree starts one above it. The root is created
        // for services without request parameters too.
        request->SetParams(MakeRoot(spec.requestOdxId, spec.requestParams, RequestId(i) + 1));
        service->SetRequest(std::move(request));
        for (size_t k = 0; k < spec.responses.size(); ++k) {
            const Response& responseSpec = spec.responses[k];
            auto response = std::make_unique<CZovKVTConfigResponseEx>();
            response->SetId(ResponseId(i, k));
            response->SetODXId(responseSpec.odxId);
            response->SetNegResponse(responseSpec.negative);
            response->SetParams(MakeRoot(responseSpec.odxId, responseSpec.params, ResponseId(i, k) + 1));
            service->AddResponse(std::move(response));
        }
        odx->AddService(std::move(service));
    }
    // Called once the tree is complete; SampleProjectTest likewise calls it after reading a
    // project and before looking up ids.
    project->CreatePtrMap();
    return project;
}

// Builds the project anew on each call; the test compares these bytes with the committed file.
std::vector<uint8_t> Bytes() {
    Zov::Platform::Archive ar;
    Build()->StoreBareRecord(ar);
    return ar.StoredBytes();
}

}  // namespace SampleProject
