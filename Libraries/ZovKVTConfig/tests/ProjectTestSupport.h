#pragma once
// Projects for the project tests: a sample tree, a text dump of everything a project stores, and
// writers of project files in every form (the object form with schema 1, 2 or 3, and the bare
// record of ".dcp" files) built with the archive writer.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <Zov/Platform/Archive.h>
#include <Zov/Platform/Text.h>
#include <ZovKVTConfig/CZovKVTConfigFileEx.h>
#include <ZovKVTConfig/CZovKVTConfigParamField.h>
#include <ZovKVTConfig/CZovKVTConfigParamFieldItem.h>
#include <ZovKVTConfig/CZovKVTConfigParamKinds.h>

namespace ProjectTest {

using Bytes = std::vector<uint8_t>;

template <class T>
std::unique_ptr<T> MakeNode(int64_t id, std::u16string name, std::u16string visible = {}) {
    auto node = std::make_unique<T>();
    node->SetId(id);
    node->SetName(std::move(name));
    node->SetNameVisible(std::move(visible));
    return node;
}

// A service `id` whose request holds a plain node, a structure kind and a field with two items,
// and whose responses hold one node each. Ids count up from `id`.
inline std::unique_ptr<CZovKVTConfigServiceEx> SampleService(int64_t id, std::u16string odxId) {
    auto service = std::make_unique<CZovKVTConfigServiceEx>();
    service->SetId(id);
    service->SetODXId(std::move(odxId));
    service->SetNet(3);

    auto request = std::make_unique<CZovKVTConfigRequestEx>();
    request->SetId(id + 1);
    request->SetODXId(u"Req");
    request->SetParam(MakeNode<CZovKVTConfigParamBase>(id + 2, u"plain", u"Plain"), u"A");
    auto dtc = MakeNode<CZovKVTConfigParamDTC>(id + 3, u"dtc");
    dtc->SetParam(MakeNode<CZovKVTConfigParamBase>(id + 4, u"inner"), u"I");
    request->SetParam(std::move(dtc), u"B");
    auto field = MakeNode<CZovKVTConfigParamField>(id + 5, u"field");
    for (int i = 0; i < 2; ++i) {
        auto item = MakeNode<CZovKVTConfigParamFieldItem>(id + 6 + i, u"item");
        item->SetIsVariable(i == 1);
        item->SetParam(MakeNode<CZovKVTConfigParamBase>(id + 8 + i, u"leaf"), u"L");
        field->SetParam(std::move(item), i == 0 ? u"0" : u"1");
    }
    request->SetParam(std::move(field), u"C");
    service->SetRequest(std::move(request));

    for (int i = 0; i < 2; ++i) {
        auto response = std::make_unique<CZovKVTConfigResponseEx>();
        response->SetId(id + 10 + i);
        response->SetODXId(i == 0 ? u"Pos" : u"Neg");
        response->SetNameVisible(i == 0 ? u"Positive" : u"Negative");
        response->SetParam(MakeNode<CZovKVTConfigParamBase>(id + 12 + i, u"value"), u"V");
        service->AddResponse(std::move(response));
    }
    return service;
}

// Two pages and two ODX files with services 100, 200 and 300.
inline std::unique_ptr<CZovKVTConfigFileEx> SampleProject() {
    auto project = std::make_unique<CZovKVTConfigFileEx>();
    project->SetProjectName(u"Project");
    project->SetVersion(u"1.2");
    project->SetCustomerCode(0x1234);
    project->AddPage(std::vector<uint32_t>{3, 1, 2});
    project->AddPage(std::vector<uint32_t>{});
    CZovKVTConfigOdxEx* first = project->AddOdxFile(u"a.odx", {u"CP_Baud"}, {u"EV_1", u"EV_2"});
    first->AddService(SampleService(100, u"ReadId"));
    first->AddService(SampleService(200, u"ReadDtc"));
    CZovKVTConfigOdxEx* second = project->AddOdxFile(u"b.odx", {}, {});
    second->AddService(SampleService(300, u"Reset"));
    project->CreatePtrMap();
    return project;
}

inline std::string Text(std::u16string_view text) { return Zov::Platform::Narrow(text); }

inline void DumpNode(const CZovKVTConfigParamBase& node, const std::string& indent, std::string& out) {
    out += indent + std::string(node.GetRuntimeClass().Name()) + " " + std::to_string(node.GetId()) + " " +
           Text(node.GetName()) + "/" + Text(node.GetNameVisible());
    if (auto* item = dynamic_cast<const CZovKVTConfigParamFieldItem*>(&node))
        out += " [" + Text(item->GetIndex()) + (item->GetIsVariable() ? " var]" : "]");
    out += "\n";
    if (auto* structured = dynamic_cast<const CZovKVTConfigParamStruct*>(&node)) {
        for (int i = 0; i < structured->GetParamCount(); ++i) DumpNode(*structured->GetParam(i), indent + "  ", out);
    } else if (auto* field = dynamic_cast<const CZovKVTConfigParamField*>(&node)) {
        for (int i = 0; i < field->GetParamCount(); ++i) DumpNode(*field->GetParam(i), indent + "  ", out);
    }
}

// Everything a project file keeps, plus the parts that are not stored (ODX ids, visible names of
// requests, negative flags, temporary data) so that tests see what loading gives them.
inline std::string Dump(const CZovKVTConfigFileEx& project) {
    std::string out = "project " + Text(project.GetProjectName()) + " " + Text(project.GetVersion()) + "\n";
    for (int p = 0; p < project.GetPageCount(); ++p) {
        out += "page";
        const CZovKVTConfigPage* page = project.GetPageByIndex(p);
        for (int i = 0; i < page->GetPrioCount(); ++i) out += " " + std::to_string(page->GetPrioByIndex(i));
        out += "\n";
    }
    for (int o = 0; o < project.GetODXFileCount(); ++o) {
        const CZovKVTConfigOdxEx* odx = project.GetODXFileByIndex(o);
        out += "odx " + Text(odx->GetFileName()) + " id " + std::to_string(odx->GetId()) + "\n";
        for (int i = 0; i < odx->GetComparamCount(); ++i) out += " cp " + Text(odx->GetComparamByIndex(i)) + "\n";
        for (int i = 0; i < odx->GetEcuVariantCount(); ++i) out += " ev " + Text(odx->GetEcuVariantByIndex(i)) + "\n";
        for (int s = 0; s < odx->GetServiceCount(); ++s) {
            const CZovKVTConfigServiceEx* service = odx->GetServiceByIndex(s);
            out += " service " + std::to_string(service->GetId()) + " " + Text(service->GetODXId()) + " net " +
                   std::to_string(service->GetNet()) + " temp " + std::to_string(service->GetTempDataCount()) + "\n";
            if (const CZovKVTConfigRequestEx* request = service->GetRequest()) {
                out += "  request " + std::to_string(request->GetId()) + " " + Text(request->GetODXId()) + "/" +
                       Text(request->GetNameVisible()) + "\n";
                DumpNode(*request->GetParams(), "   ", out);
            }
            for (int r = 0; r < service->GetResponseCount(); ++r) {
                const CZovKVTConfigResponseEx* response = service->GetResponseByIndex(r);
                out += "  response " + std::to_string(response->GetId()) + " " + Text(response->GetODXId()) + "/" +
                       Text(response->GetNameVisible()) + (response->GetNegResponse() ? " negative" : "") + "\n";
                DumpNode(*response->GetParams(), "   ", out);
            }
        }
    }
    return out;
}

// An element of the object array that schema 3 adds: two 64-bit numbers and a string array.
class StoredRangeElement : public Zov::Platform::SerialObject {
public:
    const Zov::Platform::SerialClass& GetRuntimeClass() const override {
        static const Zov::Platform::SerialClass record(
            "CZovKVTConfigIdRange", 1, false, nullptr, []() -> SerialObject* { return new StoredRangeElement; });
        return record;
    }
    void Serialize(Zov::Platform::Archive& ar) override {
        ar.WriteI64(0x1000);
        ar.WriteI64(0x2000);
        ar.WriteStringArray({u"range"});
    }
};

// Writes a project as the object of class CZovKVTConfigFileEx with the given stored schema, in
// the layout a writer of that schema used.
class StoredProject : public Zov::Platform::SerialObject {
public:
    StoredProject(const CZovKVTConfigFileEx& project, uint16_t schema, int rangeElements = 0)
        : project_(project),
          // Same name and stored schema as the project; loaders of it make a real project.
          record_("CZovKVTConfigFileEx", schema, false, nullptr,
                  []() -> SerialObject* { return new CZovKVTConfigFileEx; }),
          rangeElements_(rangeElements) {}

    const Zov::Platform::SerialClass& GetRuntimeClass() const override { return record_; }
    void Serialize(Zov::Platform::Archive& ar) override {
        const uint16_t schema = record_.Schema();
        if (schema >= 2) ar.WriteU16(project_.GetCustomerCode());
        ar.WriteStringArray({project_.GetProjectName(), project_.GetVersion()});
        if (schema >= 3) {
            std::vector<std::unique_ptr<StoredRangeElement>> elements;
            for (int i = 0; i < rangeElements_; ++i) elements.push_back(std::make_unique<StoredRangeElement>());
            ar.WriteObjectArray(elements);
        }
        ar.WriteCount(size_t(project_.GetPageCount()));
        for (int i = 0; i < project_.GetPageCount(); ++i) ar.WriteObject(project_.GetPageByIndex(i));
        ar.WriteCount(size_t(project_.GetODXFileCount()));
        for (int i = 0; i < project_.GetODXFileCount(); ++i) ar.WriteObject(project_.GetODXFileByIndex(i));
    }

private:
    const CZovKVTConfigFileEx& project_;
    Zov::Platform::SerialClass record_;
    int rangeElements_;
};

inline Bytes ObjectFormFile(const CZovKVTConfigFileEx& project, uint16_t schema, int rangeElements = 0) {
    StoredProject stored(project, schema, rangeElements);
    Zov::Platform::Archive ar;
    ar.WriteObject(&stored);
    return ar.StoredBytes();
}

inline Bytes BareFormFile(const CZovKVTConfigFileEx& project) {
    Zov::Platform::Archive ar;
    project.StoreBareRecord(ar);
    return ar.StoredBytes();
}

// Reads a file of the object form through operator>>.
inline std::unique_ptr<CZovKVTConfigFileEx> LoadObjectForm(const Bytes& bytes) {
    Zov::Platform::Archive ar(bytes, "project.kvt");
    CZovKVTConfigFileEx* project = nullptr;
    ar >> project;
    return std::unique_ptr<CZovKVTConfigFileEx>(project);
}

}  // namespace ProjectTest
