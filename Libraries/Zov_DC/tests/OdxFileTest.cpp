// The ODX file object: loads through the reader, the object tree, the list of required files.
#include "LayerTreeDump.h"
#include "OdxFileSupport.h"

#include <Zov_DC/OdxEncryptor.h>
#include <Zov_DC/OdxFile.h>

#include <ZovKVTOdxReader/ZovODXFile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace Zov::DC;
using namespace DcTest;

namespace {

EErrorCode CodeOf(IError* error) {
    EErrorCode code{};
    if (error) error->GetErrorCode(&code);
    return code;
}

// The list with the folder's own part cut off, so expectations read "odx.xsd".
std::vector<std::string> Relative(const std::vector<std::u16string>& list, const fs::path& folder) {
    const std::string prefix = folder.string() + "/";
    std::vector<std::string> out;
    for (const std::u16string& path : list) {
        std::string text = Narrow(path);
        if (text.rfind(prefix, 0) == 0) text = text.substr(prefix.size());
        out.push_back(text);
    }
    return out;
}

class OdxFileLoad : public ::testing::Test {
  protected:
    void SetUp() override { CopyDatabase(folder); }
    // LoadFile; the error code, or -1 for none.
    int Load(const fs::path& path) {
        IError* error = nullptr;
        EXPECT_EQ(file->LoadFile(Bstr(U16(path)).Get(), &error), S_OK);
        if (!error) return -1;
        const int code = CodeOf(error);
        error->Release();
        return code;
    }
    // LoadFile's error text (empty without an error).
    std::string LoadText(const fs::path& path) {
        IError* error = nullptr;
        EXPECT_EQ(file->LoadFile(Bstr(U16(path)).Get(), &error), S_OK);
        if (!error) return {};
        Bstr info;
        error->GetExtendedInformation(info.Out());
        error->Release();
        return Narrow(info.Str());
    }
    ULONG LayerCount() {
        ComPtr<IDiagLayerContainer> container;
        file->GetDiagLayerContainer(container.Out());
        ULONG count = 0;
        if (container) container->GetDiagLayerCount(&count);
        return count;
    }

    TempFolder folder;
    ComPtr<COdxFile> file = ComPtr<COdxFile>::Attach(CreateOdxFileObject());
};

TEST_F(OdxFileLoad, LoadsTheDatabaseAndListsTheFilesItNeeded) {
    const fs::path main = folder.Path() / "DemoEcu.odx";
    ASSERT_EQ(Load(main), -1);
    EXPECT_EQ(Text<IOdxFile>(file.Get(), &IOdxFile::GetFileName), main.string());
    ComPtr<IDiagLayerContainer> container;
    file->GetDiagLayerContainer(container.Out());
    ASSERT_TRUE(container);
    const std::string dump = DumpContainer(container.Get());
    EXPECT_EQ(dump.substr(0, dump.find("  service")),
              "Container DLC_DemoEcu\n"
              "Protocol PR_UDSOnCAN (UDSOnCAN)\n"
              "BaseVariant BV_DemoEcu (DemoEcu) parent=Protocol:PR_UDSOnCAN\n");
    EXPECT_EQ(LayerCount(), 4u);
    // The reader's further files (in its reading order), then the named schema and its includes
    // depth first; a schema included twice is listed twice.
    std::vector<std::string> list = Relative(file->RequiredFiles(), folder.Path());
    ASSERT_EQ(list.size(), 8u);
    std::sort(list.begin(), list.begin() + 3);
    const std::vector<std::string> expected = {"DemoEcu_Variants.odx", "ISO_15765_3.odx-c", "UDS_PROT.odx", "odx.xsd",
                                               "a.xsd",                "c.xsd",             "b.xsd",        "c.xsd"};
    EXPECT_EQ(list, expected);
}

// The caller's error slot is written on failure only; what it held on entry does not make a
// successful load look failed.
TEST_F(OdxFileLoad, IncomingErrorPointerDoesNotMakeASuccessLookFailed) {
    ComPtr<CError> stale = ComPtr<CError>::Attach(CreateErrorObject());
    IError* slot = stale.Get();
    EXPECT_EQ(file->LoadFile(Bstr(U16(folder.Path() / "DemoEcu.odx")).Get(), &slot), S_OK);
    EXPECT_EQ(slot, stale.Get());
    EXPECT_EQ(LayerCount(), 4u);
    EXPECT_FALSE(Text<IOdxFile>(file.Get(), &IOdxFile::GetFileName).empty());
}

TEST_F(OdxFileLoad, FailedLoadEmptiesTheObject) {
    ASSERT_EQ(Load(folder.Path() / "DemoEcu.odx"), -1);
    EXPECT_EQ(Load(folder.Path() / "missing.odx"), E_ODX_LOAD_ERROR);
    EXPECT_NE(LoadText(folder.Path() / "missing.odx").find((folder.Path() / "missing.odx").string()), std::string::npos);
    EXPECT_EQ(Text<IOdxFile>(file.Get(), &IOdxFile::GetFileName), "");
    EXPECT_EQ(LayerCount(), 0u);
    EXPECT_TRUE(file->RequiredFiles().empty());
}

TEST_F(OdxFileLoad, MissingSchemaFailsValidation) {
    fs::remove(folder.Path() / "odx.xsd");
    EXPECT_EQ(Load(folder.Path() / "DemoEcu.odx"), E_ODX_LOAD_VALIDATE_NOT_SUCCESSFUL);
    EXPECT_EQ(LayerCount(), 0u);
    // The text names the file (the reader's detail text is for unresolved references alone).
    const std::string text = LoadText(folder.Path() / "DemoEcu.odx");
    EXPECT_NE(text.find("DemoEcu.odx"), std::string::npos) << text;
}

TEST_F(OdxFileLoad, BinaryContainerLoads) {
    {
        CZovODXFile reader;
        ASSERT_EQ(reader.Load(U16(folder.Path() / "DemoEcu.odx"), u"", false), 0u);
        ASSERT_EQ(reader.StoreBinary(U16(folder.Path() / "DemoEcu.bodx"), {}), 0u);
    }
    ASSERT_EQ(Load(folder.Path() / "DemoEcu.bodx"), -1);
    EXPECT_EQ(LayerCount(), 4u);
}

TEST_F(OdxFileLoad, TextTableMappingFlagReachesTheParameters) {
    IError* error = nullptr;
    EXPECT_EQ(file->SetGenerateTexttableMapping(VARIANT_TRUE, nullptr), E_POINTER);
    EXPECT_EQ(file->SetGenerateTexttableMapping(VARIANT_TRUE, &error), S_OK);
    EXPECT_EQ(error, nullptr);
    ASSERT_EQ(Load(folder.Path() / "DemoEcu.odx"), -1);
    ComPtr<IDiagLayerContainer> container;
    file->GetDiagLayerContainer(container.Out());
    ComPtr<IDiagLayer> base;
    container->GetDiagLayerByIndex(1, base.Out());
    ComPtr<IService> service;
    base->GetServiceByID(Bstr(u"BV_DemoEcu.DS_StartSelfTest").Get(), service.Out());
    ASSERT_TRUE(service);
    ComPtr<IResponse> response;
    service->GetResponseByIndex(0, response.Out());
    ComPtr<IParamStruct> params;
    response->GetParamResponse(params.Out());
    ComPtr<IParam> twin;
    params->GetParamByShortName(Bstr(u"SelfTestResult__Mappings__").Get(), twin.Out());
    EXPECT_TRUE(twin);
}

// Only a missing slot and a key length no AES key has (negative, above 32) are refused at once,
// changing nothing; any other key, a missing one included, goes to the reader, which fails the
// load with an error object when the key cannot decrypt the file.
TEST(OdxFileArguments, NullSlotsAndKeyLengths) {
    ComPtr<COdxFile> file = ComPtr<COdxFile>::Attach(CreateOdxFileObject());
    IError* error = nullptr;
    EXPECT_EQ(file->LoadFile(Bstr(u"x.odx").Get(), nullptr), E_POINTER);
    EXPECT_EQ(file->GetDiagLayerContainer(nullptr), E_POINTER);
    EXPECT_EQ(file->GetFileName(nullptr), E_POINTER);
    EXPECT_EQ(file->Load(nullptr), E_POINTER);

    TempFolder folder;
    std::vector<uint8_t> key = AesKey(33);  // its first 32 bytes are the database's key
    WriteEncryptedDatabase(folder, OdxEncryptionKind::StaticKey, AesKey(32), ".odx");
    const Bstr path(U16(folder.Path() / "DemoEcu.odx"));
    const auto loaded = [&] {
        ComPtr<IDiagLayerContainer> container;
        file->GetDiagLayerContainer(container.Out());
        return bool(container);
    };
    ASSERT_EQ(file->LoadFileEncrypted(path.Get(), key.data(), 32, &error), S_OK);
    ASSERT_EQ(error, nullptr);
    ASSERT_TRUE(loaded());

    for (LONG size : {LONG(-1), LONG(33), std::numeric_limits<LONG>::min()})
        EXPECT_EQ(file->LoadFileEncrypted(path.Get(), key.data(), size, &error), E_INVALIDARG) << size;
    EXPECT_EQ(file->LoadFileEncrypted(path.Get(), key.data(), 32, nullptr), E_POINTER);
    EXPECT_EQ(error, nullptr);
    EXPECT_TRUE(loaded());

    struct Case {
        const char* what;
        unsigned char* key;
        LONG size;
    };
    std::vector<uint8_t> wrong = AesKey(32);
    wrong[0] ^= 0xFF;
    const Case refusedByTheReader[] = {
        {"no key", nullptr, 16},
        {"no key, length 0", nullptr, 0},
        {"length 0", key.data(), 0},
        {"length 15", key.data(), 15},
        {"length 17", key.data(), 17},
        {"length 31", key.data(), 31},
        {"another key of 16", wrong.data(), 16},
        {"another key of 24", wrong.data(), 24},
        {"another key of 32", wrong.data(), 32},
    };
    for (const Case& c : refusedByTheReader) {
        EXPECT_EQ(file->LoadFileEncrypted(path.Get(), c.key, c.size, &error), S_OK) << c.what;
        EXPECT_EQ(CodeOf(error), E_ODX_LOAD_ERROR) << c.what;
        if (error) std::exchange(error, nullptr)->Release();
        EXPECT_FALSE(loaded()) << c.what;
    }
}

// Includes that lead outside the database's folder are neither listed nor read; schemas that
// include each other end the walk; a '\' in a location separates folders too.
TEST(SchemaWalk, StaysInTheFolderAndEndsOnCycles) {
    TempFolder outer;
    const std::string head = "<?xml version=\"1.0\"?>\n<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">";
    outer.Write("outside.xsd", head + "<xs:include schemaLocation=\"db/odx.xsd\"/></xs:schema>");
    outer.Write("db/odx.xsd", head +
                                  "<xs:include schemaLocation=\"../outside.xsd\"/>"
                                  "<xs:include schemaLocation=\"/etc/passwd\"/>"
                                  "<xs:include schemaLocation=\"http://example.com/x.xsd\"/>"
                                  "<xs:include schemaLocation=\"sub\\loop.xsd\"/>"
                                  "<xs:include schemaLocation=\"missing.xsd\"/></xs:schema>");
    outer.Write("db/sub/loop.xsd", head + "<xs:include schemaLocation=\"odx.xsd\"/></xs:schema>");
    std::vector<std::u16string> list;
    AddSchemaFiles(list, u"odx.xsd", U16(outer.Path() / "db"));
    const std::vector<std::string> expected = {"odx.xsd", "sub\\loop.xsd", "odx.xsd", "missing.xsd"};
    EXPECT_EQ(Relative(list, outer.Path() / "db"), expected);

    list.clear();
    AddSchemaFiles(list, u"odx.xsd", u"", u'\\');  // no folder: the bare name
    EXPECT_EQ(list, std::vector<std::u16string>{u"odx.xsd"});
}

TEST(SchemaWalk, FolderOfAFileName) {
    EXPECT_EQ(FolderOf(u"a/b/c.odx"), u"a/b");
    EXPECT_EQ(FolderOf(u"x.v2\\a.odx"), u"x.v2");
    EXPECT_EQ(FolderOf(u"a.odx"), u"");
}

}  // namespace
