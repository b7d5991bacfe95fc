#pragma once
// Test support: a temporary folder of small ODX documents, comparam files and schemas, and a
// converter that takes documents of model version 2.0 to 2.0.1 the way a real one does
// (document and comparam files saved in place, schema files written from the schema folder).

#include <ZovODXConvert/XsdResources.h>
#include <ZovODXConvert/ZovODXConvertBase.h>

#include <Zov/Platform/Files.h>
#include <Zov/Platform/Text.h>
#include <Zov/TestSupport/TempFolder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace ConvertTest {

namespace fs = std::filesystem;

// The shared temporary folder, written and read through the platform's file functions that the
// converter itself uses.
class TempFolder : public Zov::TestSupport::TempFolder {
  public:
    TempFolder() : Zov::TestSupport::TempFolder("zov-odxconvert") {}

    fs::path Write(const std::string& name, const std::string& content) const {
        const fs::path file = Path() / name;
        fs::create_directories(file.parent_path());
        EXPECT_FALSE(Zov::Platform::WriteFileAtomically(file, content));
        return file;
    }
    std::string Read(const std::string& name) const {
        std::string content;
        if (Zov::Platform::ReadWholeFile(Path() / name, content)) return "<missing>";
        return content;
    }
    std::u16string U16(const std::string& name) const { return Zov::Platform::Utf8ToUtf16((Path() / name).string()); }
    // Every file below the folder with its content, to show that nothing changed.
    std::map<std::string, std::string> Snapshot() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(Path()))
            if (entry.is_regular_file()) files[fs::relative(entry.path(), Path()).string()] = Read(fs::relative(entry.path(), Path()).string());
        return files;
    }
};

// A 2.0 document (no MODEL-VERSION) whose protocols reference comparam specs.
inline std::string OdxDocument(const std::string& schema, const std::string& protocols, const std::string& version = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<ODX xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"" + schema + "\"" +
           (version.empty() ? "" : " MODEL-VERSION=\"" + version + "\"") +
           "><DIAG-LAYER-CONTAINER ID=\"DLC\"><PROTOCOLS>" + protocols + "</PROTOCOLS></DIAG-LAYER-CONTAINER></ODX>";
}
inline std::string Protocol(const std::string& reference) {
    return "<PROTOCOL ID=\"P\"><COMPARAM-SPEC-REF ID-REF=\"" + reference + "\" DOCREF=\"x\"/></PROTOCOL>";
}
inline std::string ComparamFile(const std::string& id, const std::string& version = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ODX" + (version.empty() ? std::string(" A=\"1\"") : " MODEL-VERSION=\"" + version + "\"") +
           "><COMPARAM-SPEC ID=\"" + id + "\"><SHORT-NAME>" + id + "</SHORT-NAME></COMPARAM-SPEC></ODX>";
}
inline std::string Schema(const std::string& fixedVersion) {
    return "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:include schemaLocation=\"odx-xhtml.xsd\"/>"
           "<xs:complexType name=\"OTHER\"><xs:attribute name=\"MODEL-VERSION\" fixed=\"9\"/></xs:complexType>"
           "<xs:complexType name=\"ODX\"><xs:attribute name=\"ID\"/><xs:attribute name=\"MODEL-VERSION\" fixed=\"" + fixedVersion +
           "\"/></xs:complexType></xs:schema>";
}

// Converts 2.0 to 2.0.1 by stamping MODEL-VERSION; comparam files are converted by fresh
// objects and everything is saved in place, as a real converter does.
class TestConverter : public CZovODXConvertBase {
  public:
    using CZovODXConvertBase::CZovODXConvertBase;
    using CZovODXConvertBase::GetBasePath;
    using CZovODXConvertBase::GetComparamFiles;
    using CZovODXConvertBase::GetRootNode;
    using CZovODXConvertBase::LoadComparamFiles;

    bool GetNeedUpdate() override { return GetOdxVersion() == u"2.0"; }
    bool GetNeedUpdateSchema() override { return GetSchemaFileVersion() == u"2.0"; }
    bool ConvertOdx() override {
        if (!GetNeedUpdate()) return false;
        if (throwInConvert) {
            GetRootNode().AddAttributeByName(u"MODEL-VERSION", u"half-done");
            throw CXmlDomError(CXmlDomError::kNotFound, "element missing");
        }
        GetRootNode().AddAttributeByName(u"MODEL-VERSION", u"2.0.1");
        for (const std::u16string& comparam : GetComparamFiles()) {
            TestConverter file;
            if (file.Load(comparam) && file.GetNeedUpdate() && !file.ConvertOdx()) return Fail(file.GetLastError());
        }
        return Save(GetFileName());
    }
    bool ConvertSchema() override {
        if (!GetNeedUpdateSchema()) return false;
        const std::u16string path = GetSchemaFilePath();
        const std::u16string folder = path.substr(0, path.find_last_of(u'/') + 1);
        return WriteXsd(ZovODXConvert::kXsdOdx, path) && WriteXsd(ZovODXConvert::kXsdOdxXhtml, folder + u"odx-xhtml.xsd") &&
               WriteXsd(ZovODXConvert::kXsdOdxCatalog, folder + u"odx-cc.xsd");
    }

    bool throwInConvert = false;
};

}  // namespace ConvertTest
