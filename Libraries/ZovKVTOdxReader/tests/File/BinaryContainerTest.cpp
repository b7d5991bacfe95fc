// The binary container end to end: a model built in memory is written by StoreBinary and read
// back through the file front end; the read model is compared with the original through the
// getters the runtime uses.

#include "OdxProjectModel.h"

#include "../OdxCryptoTestSupport.h"

#include "ZovKVTOdxReader/ZovODXEngineCache.h"
#include "ZovKVTOdxReader/ZovODXFile.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"
#include "ZovKVTOdxReader/ZovODXStringTableBin.h"
#include "ZovKVTOdxReader/ZovODXValue.h"

#include "Zov/ChapterFile/ChapterFile.h"
#include "Zov/ChapterFile/Testing/MemoryStream.h"
#include "Zov/Platform/Files.h"
#include "Zov/Storage/Storage.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace OdxProjectModel;
using OdxCryptoTest::Bytes;
using OdxCryptoTest::TempDir;
using OdxCryptoTest::U16;
using Zov::ChapterFile::CChapterFile;
using Zov::Pointer::CPtrUse;

using Zov::ChapterFile::Testing::CMemoryStream;

struct CTestFile : CZovODXFile {
    using CZovODXFile::setDocument;
};

// --- comparison through the getters ---

void ExpectSameService(CZovODXService* a, CZovODXService* b) {
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->GetID(), b->GetID());
    EXPECT_EQ(a->GetShortName(), b->GetShortName());
    CZovODXRequest* ra = a->GetRequest().Get();
    CZovODXRequest* rb = b->GetRequest().Get();
    ASSERT_EQ(bool(ra), bool(rb)) << Zov::Platform::Utf16ToUtf8(a->GetID());
    if (ra) {
        EXPECT_EQ(ra->GetID(), rb->GetID());
        ASSERT_EQ(ra->GetParamCount(), rb->GetParamCount());
        for (uint32_t p = 0; p < ra->GetParamCount(); ++p) {
            auto* pa = dynamic_cast<CZovODXValue*>(ra->GetParamByIndex(p).Get());
            auto* pb = dynamic_cast<CZovODXValue*>(rb->GetParamByIndex(p).Get());
            ASSERT_TRUE(pa && pb);
            EXPECT_EQ(pa->GetShortName(), pb->GetShortName());
            EXPECT_EQ(pa->GetBytePosition(), pb->GetBytePosition());
            CZovODXDopBase* da = pa->GetDop(a->GetDiagLayer().Get()).Get();
            CZovODXDopBase* db = pb->GetDop(b->GetDiagLayer().Get()).Get();
            ASSERT_EQ(bool(da), bool(db));
            if (da) {
                EXPECT_EQ(da->GetID(), db->GetID());
            }
        }
    }
    ASSERT_EQ(a->GetPosResponseCount(), b->GetPosResponseCount());
    for (uint32_t i = 0; i < a->GetPosResponseCount(); ++i)
        EXPECT_EQ(a->GetPosResponseByIndex(i)->GetID(), b->GetPosResponseByIndex(i)->GetID());
}

void ExpectSameLayer(CZovODXDiagLayer* a, CZovODXDiagLayer* b) {
    ASSERT_TRUE(a && b);
    SCOPED_TRACE(Zov::Platform::Utf16ToUtf8(a->GetID()));
    EXPECT_EQ(a->GetClassId(), b->GetClassId());
    EXPECT_EQ(a->GetID(), b->GetID());
    EXPECT_EQ(a->GetShortName(), b->GetShortName());
    ASSERT_EQ(a->GetServiceCount(), b->GetServiceCount());
    for (uint32_t i = 0; i < a->GetServiceCount(); ++i) {
        ExpectSameService(a->GetServiceByIndex(i).Get(), b->GetServiceByIndex(i).Get());
        EXPECT_EQ(b->GetServiceBySN(a->GetServiceByIndex(i)->GetShortName()).Get(), b->GetServiceByIndex(i).Get());
    }
    // A chapter holds the DOPs that its services use (compared above), in their order.
    for (uint32_t i = 0; i < b->GetDataObjectPropCount(); ++i) {
        const std::u16string& name = b->GetDataObjectPropByIndex(i)->GetShortName();
        ASSERT_TRUE(a->GetDopBySN(name));
        EXPECT_EQ(a->GetDopBySN(name)->GetID(), b->GetDataObjectPropByIndex(i)->GetID());
    }
    ASSERT_EQ(a->GetParentRefCount(), b->GetParentRefCount());
    for (uint32_t i = 0; i < a->GetParentRefCount(); ++i)
        EXPECT_EQ(a->GetParentRefIdByIndex(i)->GetParent()->GetID(), b->GetParentRefIdByIndex(i)->GetParent()->GetID());
    EXPECT_EQ(b->GetContainer() != nullptr, true);
}

void ExpectSamePatterns(CZovODXEcuVariant* a, CZovODXEcuVariant* b) {
    ASSERT_EQ(a->GetEcuVariantPatternCount(), b->GetEcuVariantPatternCount());
    for (uint32_t p = 0; p < a->GetEcuVariantPatternCount(); ++p) {
        auto* pa = a->GetEcuVariantPatternByIndex(p).Get();
        auto* pb = b->GetEcuVariantPatternByIndex(p).Get();
        ASSERT_EQ(pa->GetMatchingParameterCount(), pb->GetMatchingParameterCount());
        for (uint32_t m = 0; m < pa->GetMatchingParameterCount(); ++m) {
            auto* ma = pa->GetMatchingParameterByIndex(m).Get();
            auto* mb = pb->GetMatchingParameterByIndex(m).Get();
            EXPECT_EQ(ma->GetDiagCommSnRef(), mb->GetDiagCommSnRef());
            EXPECT_EQ(ma->GetOutParamIfSnRef(), mb->GetOutParamIfSnRef());
            EXPECT_EQ(ma->GetExpectedValue(), mb->GetExpectedValue());
        }
    }
}

class BinaryContainer : public ::testing::Test {
protected:
    void SetUp() override {
        source.setDocument(model.Document());
        path = U16(dir.File("project.bodx"));
    }

    // Stores the model and loads it into `loaded`.
    void StoreAndLoad(const CZovODXFile::StringArray& filter = {}, bool complete = false) {
        ASSERT_EQ(source.StoreBinary(path, filter), 0u);
        ASSERT_EQ(loaded.Load(path, u"", complete), 0u);
        ASSERT_TRUE(loaded.IsDiagLayerContainer());
    }

    CZovODXDiagLayerContainer& Original() { return *model.Container(); }
    CZovODXDiagLayerContainer& Read() { return *loaded.GetDiagLayerContainer(); }

    // Chapter id by name of a stored container.
    std::map<std::u16string, uint16_t> Chapters() {
        std::map<std::u16string, uint16_t> chapters;
        CChapterFile file;
        EXPECT_EQ(file.Open(path, Zov::Storage::IFile::eModeRead, Zov::Storage::IFile::eShareRead), 0);
        for (const auto* info : file.GetChapterInformation()) chapters[info->name] = info->id;
        return chapters;
    }

    TempDir dir;
    CModel model;
    CTestFile source;
    CZovODXFile loaded;
    std::u16string path;
};

TEST_F(BinaryContainer, EveryServiceWrittenAndVariantsReadOnDemand) {
    StoreAndLoad();
    EXPECT_EQ(Chapters(), (std::map<std::u16string, uint16_t>{{CZovODXFile::CHAPTER_MAIN, 0},
                                                               {CModel::EcuId(0, 0), 1},
                                                               {CModel::EcuId(0, 1), 1},
                                                               {CZovODXFile::CHAPTER_STRING_TABLE, 3},
                                                               {CZovODXFile::CHAPTER_TABLE_OF_CONTENT, 3}}));
    ASSERT_EQ(Read().GetProtocolCount(), 1u);
    ExpectSameLayer(Original().GetProtocolByIndex(0).Get(), Read().GetProtocolByIndex(0).Get());
    EXPECT_EQ(Read().GetProtocolByIndex(0)->GetComparamSpec()->GetID(), u"CPS");
    ASSERT_EQ(Read().GetBaseVariantCount(), 1u);
    ExpectSameLayer(Original().GetBaseVariantByIndex(0).Get(), Read().GetBaseVariantByIndex(0).Get());
    EXPECT_EQ(Read().GetBaseVariantByID(CModel::BaseId(0))->GetECUVariantCount(), 2u);

    // The main chapter holds the ECU variants as far as identification needs them.
    ASSERT_EQ(Read().GetEcuVariantCount(), 2u);
    for (int e = 0; e < 2; ++e) {
        CZovODXEcuVariant* original = Original().GetEcuVariantByID(CModel::EcuId(0, e)).Get();
        CZovODXEcuVariant* read = Read().GetEcuVariantByID(CModel::EcuId(0, e)).Get();
        ASSERT_TRUE(read);
        ExpectSamePatterns(original, read);
        ASSERT_TRUE(read->GetServiceBySN(u"Identify"));
        EXPECT_FALSE(read->GetServiceBySN(original->GetServiceByIndex(0)->GetShortName()));

        std::u16string variant;
        ASSERT_TRUE(loaded.GetEcuVariantIdForService(CModel::EcuServiceId(0, e, 1), variant));
        EXPECT_EQ(variant, CModel::EcuId(0, e));
        ASSERT_TRUE(loaded.GetEcuVariantIdForService(CModel::InheritedId(0, e, 1), variant));
        EXPECT_EQ(variant, CModel::EcuId(0, e));

        EXPECT_EQ(loaded.LoadEcuVariant(CModel::EcuId(0, e)), 0u);
        ExpectSameLayer(original, read);
        EXPECT_TRUE(Read().GetServiceById(CModel::EcuServiceId(0, e, 0)));
        EXPECT_EQ(loaded.LoadEcuVariant(CModel::EcuId(0, e)), 0u);  // once only
        EXPECT_EQ(read->GetServiceCount(), original->GetServiceCount());
    }
    EXPECT_EQ(loaded.LoadEcuVariant(u"EV_UNKNOWN"), ODX_E_FILE_OPEN);
    std::u16string none;
    EXPECT_FALSE(loaded.GetEcuVariantIdForService(u"S_UNKNOWN", none));
}

// Reading a variant chapter changes shared layers and services in place: what the engine
// derived from the model before is stale from then on.
TEST_F(BinaryContainer, VariantReadIntoTheModelMakesEngineCachesStale) {
    StoreAndLoad();
    const uint64_t before = CZovODXEngineCache::CurrentGeneration();
    ASSERT_EQ(loaded.LoadEcuVariant(CModel::EcuId(0, 0)), 0u);
    const uint64_t after = CZovODXEngineCache::CurrentGeneration();
    EXPECT_NE(after, before);
    EXPECT_EQ(loaded.LoadEcuVariant(CModel::EcuId(0, 0)), 0u);  // already read: nothing changed
    EXPECT_EQ(CZovODXEngineCache::CurrentGeneration(), after);
}

TEST_F(BinaryContainer, CompleteLoadReadsEveryVariantChapter) {
    StoreAndLoad({}, true);
    for (int e = 0; e < 2; ++e) {
        ExpectSameLayer(Original().GetEcuVariantByID(CModel::EcuId(0, e)).Get(),
                        Read().GetEcuVariantByID(CModel::EcuId(0, e)).Get());
        EXPECT_EQ(loaded.LoadEcuVariant(CModel::EcuId(0, e)), 0u);
    }
}

TEST_F(BinaryContainer, NamedVariantServiceMakesItsChapterReadAtLoad) {
    StoreAndLoad({CModel::EcuServiceId(0, 0, 1)});
    const auto chapters = Chapters();
    EXPECT_EQ(chapters.at(CModel::EcuId(0, 0)), 2);
    EXPECT_EQ(chapters.count(CModel::EcuId(0, 1)), 0u);  // nothing selected in it

    CZovODXEcuVariant* read = Read().GetEcuVariantByID(CModel::EcuId(0, 0)).Get();
    ASSERT_TRUE(read);
    ExpectSameService(Original().GetServiceById(CModel::EcuServiceId(0, 0, 1)).Get(),
                      read->GetServiceBySN(Original().GetServiceById(CModel::EcuServiceId(0, 0, 1))->GetShortName()).Get());
    EXPECT_EQ(loaded.LoadEcuVariant(CModel::EcuId(0, 0)), 0u);  // read at load already
    EXPECT_EQ(loaded.LoadEcuVariant(CModel::EcuId(0, 1)), ODX_E_FILE_OPEN);

    // The table of contents lists every service of every ECU variant under it: those its chapter
    // leaves out and those of a variant without a chapter too.
    for (int e = 0; e < 2; ++e) {
        CZovODXEcuVariant* original = Original().GetEcuVariantByID(CModel::EcuId(0, e)).Get();
        ASSERT_GT(original->GetServiceCount(), 2u);
        for (uint32_t s = 0; s < original->GetServiceCount(); ++s) {
            const std::u16string& service = original->GetServiceByIndex(s)->GetID();
            SCOPED_TRACE(Zov::Platform::Utf16ToUtf8(service));
            std::u16string variant;
            EXPECT_TRUE(loaded.GetEcuVariantIdForService(service, variant));
            EXPECT_EQ(variant, CModel::EcuId(0, e));
        }
    }
}

TEST_F(BinaryContainer, NamedBaseServicePullsTheVariantsCopiesOnDemand) {
    StoreAndLoad({CModel::BaseServiceId(0, 1)});
    const auto chapters = Chapters();
    EXPECT_EQ(chapters.at(CModel::EcuId(0, 0)), 1);
    EXPECT_EQ(chapters.at(CModel::EcuId(0, 1)), 1);
    CZovODXBaseVariant* base = Read().GetBaseVariantByIndex(0).Get();
    const std::u16string name = Original().GetServiceById(CModel::BaseServiceId(0, 1))->GetShortName();
    ExpectSameService(Original().GetServiceById(CModel::BaseServiceId(0, 1)).Get(), base->GetServiceBySN(name).Get());
    for (int e = 0; e < 2; ++e) {
        std::u16string variant;
        EXPECT_TRUE(loaded.GetEcuVariantIdForService(CModel::InheritedId(0, e, 1), variant));
        ASSERT_EQ(loaded.LoadEcuVariant(CModel::EcuId(0, e)), 0u);
        CZovODXEcuVariant* read = Read().GetEcuVariantByID(CModel::EcuId(0, e)).Get();
        ExpectSameService(Original().GetServiceById(CModel::InheritedId(0, e, 1)).Get(),
                          read->GetServiceBySN(name).Get());
    }
}

TEST_F(BinaryContainer, RefusedStoresReportAndLeaveNoFile) {
    CZovODXFile empty;
    EXPECT_EQ(empty.StoreBinary(path, {}), ODX_E_CATEGORY_NOT_SUPPORTED);
    EXPECT_EQ(source.StoreBinary(u"", {}), ODX_E_CATEGORY_NOT_SUPPORTED);
    EXPECT_EQ(source.StoreBinary(U16(dir.File("missing/p.bodx")), {}), ODX_E_CATEGORY_NOT_SUPPORTED);
    EXPECT_FALSE(std::filesystem::exists(dir.File("project.bodx")));
}

TEST_F(BinaryContainer, WriteErrorIsReportedAndKeepsThePreviousFile) {
    ASSERT_EQ(source.StoreBinary(path, {}), 0u);
    const auto before = std::filesystem::file_size(dir.File("project.bodx"));
    // A file size limit makes the writes fail part way, as a full disk would.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    limited.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const uint32_t result = source.StoreBinary(path, {});
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(result, ODX_E_CATEGORY_NOT_SUPPORTED);
    EXPECT_EQ(std::filesystem::file_size(dir.File("project.bodx")), before);
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1u);  // no temporary file left behind
    EXPECT_EQ(loaded.Load(path, u"", false), 0u);
}

// A container that runs out of memory while it is written.
struct CContainerFailingToWrite : CZovODXDiagLayerContainer {
    void WriteObject(Zov::Storage::CStorage&) const override { throw std::bad_alloc(); }
};

TEST_F(BinaryContainer, AnExceptionWhileWritingLeavesNoTemporaryFile) {
    ASSERT_EQ(source.StoreBinary(path, {}), 0u);
    const auto before = std::filesystem::file_size(dir.File("project.bodx"));
    CTestFile failing;
    failing.setDocument(Zov::Pointer::CPtrOwn<CZovODXCategory>(new CContainerFailingToWrite()));
    EXPECT_EQ(failing.StoreBinary(path, {}), ODX_E_CATEGORY_NOT_SUPPORTED);
    EXPECT_EQ(std::filesystem::file_size(dir.File("project.bodx")), before);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"project.bodx"});
}

// Writes a copy of the container with the named chapter left out, or its bytes damaged.
// Copies a container chapter by chapter; `edit` may change a chapter's bytes, and drops it by
// returning false.
void CopyContainerWith(const std::u16string& from, const std::u16string& to,
                       const std::function<bool(const std::u16string&, std::vector<uint8_t>&)>& edit) {
    CChapterFile in;
    ASSERT_EQ(in.Open(from, Zov::Storage::IFile::eModeRead, 0), 0);
    CChapterFile out;
    ASSERT_EQ(out.Open(to, Zov::Storage::IFile::eModeWrite, 0), 0);
    for (int32_t i = 0; i < in.GetChapterCount(); ++i) {
        const auto& block = in.GetChapterBlock(uint32_t(i));
        std::u16string name;
        uint16_t id = 0;
        int32_t n = 0;
        for (const auto* info : in.GetChapterInformation())
            if (n++ == i) {
                name = info->name;
                id = info->id;
            }
        std::vector<uint8_t> bytes(block.length);
        ASSERT_TRUE(in.SelectChapter(uint32_t(i)));
        uint32_t got = 0;
        ASSERT_TRUE(in.Read(bytes.data(), uint32_t(bytes.size()), got));
        if (!edit(name, bytes)) continue;
        ASSERT_TRUE(out.AddChapter(id, name));
        ASSERT_TRUE(out.SelectChapter(uint32_t(out.GetChapterCount() - 1)));
        uint32_t written = 0;
        ASSERT_TRUE(out.Write(bytes.data(), uint32_t(bytes.size()), written));
    }
    ASSERT_EQ(out.Close(), 0);
}

// Copies a container with `chapter` dropped (`drop`) or damaged (every third byte changed).
void CopyContainer(const std::u16string& from, const std::u16string& to, const std::u16string& chapter, bool drop) {
    CopyContainerWith(from, to, [&](const std::u16string& name, std::vector<uint8_t>& bytes) {
        if (name != chapter) return true;
        if (drop) return false;
        for (size_t k = 0; k < bytes.size(); k += 3) bytes[k] ^= 0x5A;
        return true;
    });
}

// A binary load lets go of the model loaded before, and of its container, before it reads the
// new file: a load that fails leaves no model, whatever was loaded before. A file without its main
// chapter is refused, though its other chapters read.
TEST_F(BinaryContainer, FailedBinaryLoadsLeaveNoModel) {
    struct Case {
        const char16_t* chapter;
        bool drop;
    };
    const Case cases[] = {
        {CZovODXFile::CHAPTER_STRING_TABLE, true},
        {CZovODXFile::CHAPTER_MAIN, true},
        {CZovODXFile::CHAPTER_MAIN, false},
        {CZovODXFile::CHAPTER_STRING_TABLE, false},
    };
    StoreAndLoad();
    int n = 0;
    const auto expectNoModel = [&] {
        EXPECT_FALSE(loaded.IsDiagLayerContainer());
        EXPECT_FALSE(loaded.GetDiagLayerContainer());
        EXPECT_EQ(loaded.LoadEcuVariant(CModel::EcuId(0, 1)), ODX_E_FILE_OPEN);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const std::u16string damaged = U16(dir.File("damaged" + std::to_string(n++) + ".bodx"));
        CopyContainer(path, damaged, c.chapter, c.drop);
        ASSERT_EQ(loaded.Load(path, u"", false), 0u);
        ASSERT_TRUE(loaded.IsDiagLayerContainer());
        EXPECT_EQ(loaded.Load(damaged, u"", false), ODX_E_FILE_OPEN);
        expectNoModel();
    }
    // Not a container at all, and a missing file.
    OdxCryptoTest::WriteFile(dir.File("text.bodx"), OdxCryptoTest::Text("ZovBICF1 but no index"));
    for (const std::string name : {"text.bodx", "none.bodx"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(loaded.Load(path, u"", false), 0u);
        EXPECT_EQ(loaded.Load(U16(dir.File(name)), u"", false), ODX_E_FILE_OPEN);
        expectNoModel();
    }
    // The next binary load reads as on a new object.
    ASSERT_EQ(loaded.Load(path, u"", false), 0u);
    EXPECT_EQ(loaded.LoadEcuVariant(CModel::EcuId(0, 1)), 0u);
    ExpectSameLayer(Original().GetEcuVariantByID(CModel::EcuId(0, 1)).Get(),
                    Read().GetEcuVariantByID(CModel::EcuId(0, 1)).Get());
}

// The table of contents is read before the chapters, so a container whose main chapter fails
// still tells which variant holds a service.
TEST_F(BinaryContainer, TableOfContentsOfAFailedLoadIsKept) {
    ASSERT_EQ(source.StoreBinary(path, {}), 0u);
    const std::u16string damaged = U16(dir.File("damaged.bodx"));
    CopyContainer(path, damaged, CZovODXFile::CHAPTER_MAIN, false);
    std::u16string variant;
    ASSERT_FALSE(loaded.GetEcuVariantIdForService(CModel::EcuServiceId(0, 1, 0), variant));
    EXPECT_EQ(loaded.Load(damaged, u"", false), ODX_E_FILE_OPEN);
    EXPECT_FALSE(loaded.IsDiagLayerContainer());
    ASSERT_TRUE(loaded.GetEcuVariantIdForService(CModel::EcuServiceId(0, 1, 0), variant));
    EXPECT_EQ(variant, CModel::EcuId(0, 1));
}

// What the runtime sees of a loaded container: every layer with its services (request parameters,
// responses), DOPs, parents and patterns, the comparam specs and the services found by ID.
std::string DescribeContainer(CZovODXDiagLayerContainer& container) {
    std::string text;
    auto id = [](const std::u16string& s) { return Zov::Platform::Utf16ToUtf8(s); };
    auto layer = [&](CZovODXDiagLayer* l) {
        if (!l) return;
        text += id(l->GetID()) + " services:";
        for (uint32_t i = 0; i < l->GetServiceCount(); ++i) {
            CZovODXService* service = l->GetServiceByIndex(i).Get();
            if (!service) continue;
            text += " " + id(service->GetID());
            if (CZovODXRequest* request = service->GetRequest().Get()) text += "/" + std::to_string(request->GetParamCount());
            text += "/" + std::to_string(service->GetPosResponseCount());
            text += container.GetServiceById(service->GetID()).Get() == service ? "+" : "-";
        }
        text += " dops:";
        for (uint32_t i = 0; i < l->GetDataObjectPropCount(); ++i)
            if (auto dop = l->GetDataObjectPropByIndex(i)) text += " " + id(dop->GetID());
        text += " parents:";
        for (uint32_t i = 0; i < l->GetParentRefCount(); ++i)
            if (auto ref = l->GetParentRefIdByIndex(i); ref && ref->GetParent()) text += " " + id(ref->GetParent()->GetID());
        if (auto* variant = dynamic_cast<CZovODXEcuVariant*>(l))
            text += " patterns: " + std::to_string(variant->GetEcuVariantPatternCount());
        text += "\n";
    };
    for (uint32_t i = 0; i < container.GetProtocolCount(); ++i) layer(container.GetProtocolByIndex(i).Get());
    for (uint32_t i = 0; i < container.GetBaseVariantCount(); ++i) {
        CZovODXBaseVariant* base = container.GetBaseVariantByIndex(i).Get();
        layer(base);
        if (base) text += "ecu variants of base: " + std::to_string(base->GetECUVariantCount()) + "\n";
    }
    for (uint32_t i = 0; i < container.GetEcuVariantCount(); ++i) layer(container.GetEcuVariantByIndex(i).Get());
    text += "comparam specs: " + std::to_string(container.GetComparamSpecCount()) + "\n";
    return text;
}

// A copy of the container whose chapter `chapter` keeps only its first `keep` bytes, or, with
// `flip`, has every third byte from `keep` on changed.
void CopyWithDamagedChapter(const std::u16string& from, const std::u16string& to, const std::u16string& chapter,
                            size_t keep, bool flip) {
    CChapterFile in;
    ASSERT_EQ(in.Open(from, Zov::Storage::IFile::eModeRead, 0), 0);
    CChapterFile out;
    ASSERT_EQ(out.Open(to, Zov::Storage::IFile::eModeWrite, 0), 0);
    std::vector<std::pair<std::u16string, uint16_t>> infos;
    for (const auto* info : in.GetChapterInformation()) infos.emplace_back(info->name, info->id);
    for (int32_t i = 0; i < in.GetChapterCount(); ++i) {
        std::vector<uint8_t> bytes(in.GetChapterBlock(uint32_t(i)).length);
        ASSERT_TRUE(in.SelectChapter(uint32_t(i)));
        uint32_t got = 0;
        ASSERT_TRUE(in.Read(bytes.data(), uint32_t(bytes.size()), got));
        if (infos[size_t(i)].first == chapter) {
            if (flip)
                for (size_t k = keep; k < bytes.size(); k += 3) bytes[k] ^= 0x5A;
            else
                bytes.resize(std::min(keep, bytes.size()));
        }
        ASSERT_TRUE(out.AddChapter(infos[size_t(i)].second, infos[size_t(i)].first));
        ASSERT_TRUE(out.SelectChapter(uint32_t(out.GetChapterCount() - 1)));
        uint32_t written = 0;
        ASSERT_TRUE(out.Write(bytes.data(), uint32_t(bytes.size()), written));
    }
    ASSERT_EQ(out.Close(), 0);
}

TEST_F(BinaryContainer, DamagedVariantChapterLeavesTheLoadedModelAsItWas) {
    ASSERT_EQ(source.StoreBinary(path, {}), 0u);
    const std::u16string variant = CModel::EcuId(0, 0);
    size_t length = 0;
    {
        CChapterFile file;
        ASSERT_EQ(file.Open(path, Zov::Storage::IFile::eModeRead, 0), 0);
        int32_t index = 0;
        for (const auto* info : file.GetChapterInformation()) {
            if (info->name == variant) length = file.GetChapterBlock(uint32_t(index)).length;
            ++index;
        }
    }
    ASSERT_GT(length, 64u);
    int n = 0;
    int refused = 0;
    // Cut and changed at many places, so that the damage meets every part of the chapter.
    for (size_t step = 1; step < 32; ++step) {
        for (bool flip : {false, true}) {
            const size_t keep = length * step / 32;
            const std::u16string damaged = U16(dir.File("variant" + std::to_string(n++) + ".bodx"));
            CopyWithDamagedChapter(path, damaged, variant, keep, flip);
            CZovODXFile file;
            ASSERT_EQ(file.Load(damaged, u"", false), 0u);
            CZovODXDiagLayerContainer& container = *file.GetDiagLayerContainer();
            const std::string before = DescribeContainer(container);
            const uint32_t result = file.LoadEcuVariant(variant);
            if (result == 0) continue;  // a change the stream cannot tell (e.g. inside a text)
            ++refused;
            SCOPED_TRACE("kept " + std::to_string(keep) + (flip ? " then changed" : " then cut"));
            EXPECT_EQ(result, ODX_E_FILE_OPEN);
            EXPECT_EQ(DescribeContainer(container), before);
            EXPECT_FALSE(container.GetServiceById(CModel::EcuServiceId(0, 0, 0)));
            // Still not loaded: a second attempt fails the same way and changes nothing either.
            EXPECT_EQ(file.LoadEcuVariant(variant), ODX_E_FILE_OPEN);
            EXPECT_EQ(DescribeContainer(container), before);
            // The other variant's chapter is sound and still loads.
            EXPECT_EQ(file.LoadEcuVariant(CModel::EcuId(0, 1)), 0u);
            ExpectSameLayer(Original().GetEcuVariantByID(CModel::EcuId(0, 1)).Get(),
                            container.GetEcuVariantByID(CModel::EcuId(0, 1)).Get());
        }
    }
    EXPECT_GT(refused, 40);
}

TEST_F(BinaryContainer, ContainerWithoutTableOfContentLoads) {
    ASSERT_EQ(source.StoreBinary(path, {}), 0u);
    const std::u16string copy = U16(dir.File("notoc.bodx"));
    CopyContainer(path, copy, CZovODXFile::CHAPTER_TABLE_OF_CONTENT, true);
    ASSERT_EQ(loaded.Load(copy, u"", false), 0u);
    std::u16string variant;
    EXPECT_FALSE(loaded.GetEcuVariantIdForService(CModel::EcuServiceId(0, 0, 1), variant));
    EXPECT_EQ(loaded.LoadEcuVariant(CModel::EcuId(0, 0)), 0u);
}

// The bytes of a string table as its chapter holds them.
std::vector<uint8_t> StringTableChapter(CZovODXStringTableBin& strings) {
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    CChapterFile file;
    EXPECT_EQ(file.Open(new CMemoryStream(bytes), Zov::Storage::IFile::eModeWrite), 0);
    EXPECT_TRUE(file.AddChapter(3, CZovODXFile::CHAPTER_STRING_TABLE));
    EXPECT_TRUE(file.SelectChapter(0u));
    Zov::Storage::CStorage storage(&file, nullptr);
    strings.WriteObject(storage);
    const auto& block = file.GetChapterBlock(0);
    return std::vector<uint8_t>(bytes->begin() + std::ptrdiff_t(block.start),
                                bytes->begin() + std::ptrdiff_t(block.start + block.length));
}

// A table of contents names its texts by string table index: entries naming an index the table
// lacks, or one beyond 32 bits, are left out and the others kept; of two entries for one service
// the later wins; a table whose count its bytes cannot hold is ignored as a whole. Service IDs are
// found in the order of their texts whatever units they differ in (early or late, above 0x7FFF,
// one the prefix of another).
TEST_F(BinaryContainer, TableOfContentEntriesNamingMissingStringsAreLeftOut) {
    ASSERT_EQ(source.StoreBinary(path, {}), 0u);
    CZovODXStringTableBin strings;
    {
        CChapterFile file;
        ASSERT_EQ(file.Open(path, Zov::Storage::IFile::eModeRead, 0), 0);
        ASSERT_TRUE(file.SelectChapter(std::u16string_view(CZovODXFile::CHAPTER_STRING_TABLE)));
        Zov::Storage::CStorage storage(&file, nullptr);
        strings.ReadObject(storage);
    }
    const int32_t stored = strings.GetCount();
    const auto index = [&](const std::u16string& text) { return uint64_t(strings.GetIndex(text)); };
    const std::u16string kept = CModel::EcuServiceId(0, 0, 0), twice = CModel::EcuServiceId(0, 0, 1),
                         noVariant = CModel::EcuServiceId(0, 1, 0), wide = CModel::EcuServiceId(0, 1, 1);
    const std::u16string first = CModel::EcuId(0, 0), second = CModel::EcuId(0, 1);
    const uint64_t firstIndex = index(first), secondIndex = index(second);
    const uint64_t missing = uint64_t(strings.GetNextIndex()) + 1000;  // beyond the texts added below too
    const std::vector<std::pair<uint64_t, uint64_t>> damaged = {
        {index(twice), firstIndex},          {index(kept), firstIndex},
        {missing, secondIndex},              {index(noVariant), missing},
        {index(wide), uint64_t(1) << 32 | firstIndex}, {index(twice), secondIndex},
    };
    ASSERT_EQ(strings.GetCount(), stored);  // every text above is the container's own
    const std::vector<std::u16string> texts = {
        u"ABCDEFGI", u"ABCDEFGH", u"ABCDEFG", u"ABCDEFGHI", u"A", u"AB\x8000", u"AB\x7FFF", u"ABCD\xFFFF",
        u"ABCD\x0100", u"ABCDE\x00FF", u"ABCDEFGH\x0101X", u"ABCDEFGH\x0201", u"B", u"", u"ABCDEFGHIJKLMNOP",
        u"ABCDEFGHIJKLMNOQ", u"ABC\x8000X", u"ABC\x7FFFX", u"ABC\x0201" u"D", u"ABC\x0102" u"D",
        u"A\xFFFF" u"CDE", u"A\x0100" u"CDE",
    };
    std::vector<std::pair<uint64_t, uint64_t>> textEntries;
    for (const std::u16string& text : texts) textEntries.emplace_back(index(text), secondIndex);
    const std::vector<uint8_t> grownStrings = StringTableChapter(strings);

    struct Case {
        const char* name;
        const std::vector<std::pair<uint64_t, uint64_t>>& entries;
        uint64_t extraCount;  // stored count beyond the entries that follow
        std::map<std::u16string, std::u16string> expected;
    };
    std::map<std::u16string, std::u16string> textsFound;
    for (const std::u16string& text : texts) textsFound[text] = second;
    const Case cases[] = {
        {"damaged entries", damaged, 0, {{kept, first}, {twice, second}}},
        {"count beyond its bytes", damaged, 1, {}},
        {"texts", textEntries, 0, textsFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> toc;
        const auto put = [&](uint64_t value) {
            for (int b = 0; b < 8; ++b) toc.push_back(uint8_t(value >> (8 * b)));
        };
        put(c.entries.size() + c.extraCount);
        for (const auto& [service, variant] : c.entries) {
            put(service);
            put(variant);
        }
        const std::u16string copy = U16(dir.File(std::string("toc-") + std::to_string(&c - cases) + ".bodx"));
        CopyContainerWith(path, copy, [&](const std::u16string& name, std::vector<uint8_t>& bytes) {
            if (name == CZovODXFile::CHAPTER_TABLE_OF_CONTENT) bytes = toc;
            if (name == CZovODXFile::CHAPTER_STRING_TABLE) bytes = grownStrings;
            return true;
        });
        std::vector<std::u16string> asked = {kept, twice, noVariant, wide};
        asked.insert(asked.end(), texts.begin(), texts.end());
        for (const bool complete : {false, true}) {
            CZovODXFile file;
            ASSERT_EQ(file.Load(copy, u"", complete), 0u);
            for (const std::u16string& service : asked) {
                std::u16string variant;
                const auto expected = c.expected.find(service);
                EXPECT_EQ(file.GetEcuVariantIdForService(service, variant), expected != c.expected.end())
                    << Zov::Platform::Utf16ToUtf8(service);
                if (expected != c.expected.end()) {
                    EXPECT_EQ(variant, expected->second);
                }
            }
        }
    }
}

// The service-to-variant table of a file object gathers the tables of contents of its binary
// loads: what the later container lists wins, what only the earlier one listed stays.
TEST_F(BinaryContainer, TablesOfContentOfSuccessiveLoadsAddUp) {
    ASSERT_EQ(source.StoreBinary(path, {}), 0u);
    CModel larger(Sizes{2, 3, 3, 1});
    CTestFile largerSource;
    largerSource.setDocument(larger.Document());
    const std::u16string largerPath = U16(dir.File("larger.bodx"));
    ASSERT_EQ(largerSource.StoreBinary(largerPath, {}), 0u);
    CZovODXFile onlySmall, onlyLarger;
    ASSERT_EQ(onlySmall.Load(path, u"", false), 0u);
    ASSERT_EQ(onlyLarger.Load(largerPath, u"", false), 0u);
    ASSERT_EQ(loaded.Load(largerPath, u"", false), 0u);
    ASSERT_EQ(loaded.Load(path, u"", false), 0u);

    int listed = 0;
    for (int b = 0; b < 2; ++b) {
        for (int e = 0; e < 3; ++e) {
            for (int s = 0; s < 3; ++s) {
                for (const std::u16string& id : {CModel::EcuServiceId(b, e, s), CModel::InheritedId(b, e, s)}) {
                    SCOPED_TRACE(Zov::Platform::Utf16ToUtf8(id));
                    std::u16string expected, found;
                    const bool known = onlySmall.GetEcuVariantIdForService(id, expected) ||
                                       onlyLarger.GetEcuVariantIdForService(id, expected);
                    ASSERT_EQ(loaded.GetEcuVariantIdForService(id, found), known);
                    EXPECT_EQ(found, expected);
                    listed += known ? 1 : 0;
                }
            }
        }
    }
    EXPECT_GT(listed, 12);
    std::u16string none;
    EXPECT_FALSE(loaded.GetEcuVariantIdForService(u"", none));
    EXPECT_FALSE(loaded.GetEcuVariantIdForService(u"ZZZ", none));
}

// --- encrypted containers ---

Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// An XML load after a binary load replaces the model: the container read before is closed, so a
// variant chapter of it is never read into the XML model, even for a variant of the same ID.
TEST_F(BinaryContainer, XmlLoadAfterBinaryLoadForgetsTheContainer) {
    StoreAndLoad();
    const std::string variant = Zov::Platform::Utf16ToUtf8(CModel::EcuId(0, 1));
    const std::string xml = dir.File("variant.odx");
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ODX MODEL-VERSION=\"2.0.1\"><DIAG-LAYER-CONTAINER ID=\"DLC\">"
        "<SHORT-NAME>DLC</SHORT-NAME><ECU-VARIANTS><ECU-VARIANT ID=\"" + variant + "\"><SHORT-NAME>" + variant +
        "</SHORT-NAME></ECU-VARIANT></ECU-VARIANTS></DIAG-LAYER-CONTAINER></ODX>";
    OdxCryptoTest::WriteFile(xml, OdxCryptoTest::Text(text));
    ASSERT_EQ(loaded.Load(U16(xml), u"", false), 0u);
    CZovODXDiagLayerContainer* container = loaded.GetDiagLayerContainer().Get();
    ASSERT_NE(container, nullptr);
    ASSERT_EQ(container->GetEcuVariantCount(), 1u);
    CZovODXEcuVariant* ecu = container->GetEcuVariantByID(CModel::EcuId(0, 1)).Get();
    ASSERT_NE(ecu, nullptr);
    ASSERT_EQ(ecu->GetServiceCount(), 0u);

    // As for an XML model that never had a container.
    EXPECT_EQ(loaded.LoadEcuVariant(CModel::EcuId(0, 1)), ODX_E_FILE_OPEN);
    EXPECT_EQ(loaded.LoadEcuVariant(CModel::EcuId(0, 2)), ODX_E_FILE_OPEN);
    EXPECT_EQ(loaded.GetDiagLayerContainer().Get(), container);
    EXPECT_EQ(container->GetEcuVariantCount(), 1u);
    EXPECT_EQ(ecu->GetServiceCount(), 0u);

    // A binary load opens a container again.
    ASSERT_EQ(loaded.Load(path, u"", false), 0u);
    EXPECT_EQ(loaded.LoadEcuVariant(CModel::EcuId(0, 1)), 0u);
    ExpectSameLayer(Original().GetEcuVariantByID(CModel::EcuId(0, 1)).Get(),
                    Read().GetEcuVariantByID(CModel::EcuId(0, 1)).Get());
}

TEST_F(BinaryContainer, EncryptedContainersLoadWithTheirKeys) {
    OdxCryptoTest::KeyFileSetting keys;
    ASSERT_EQ(source.StoreBinary(path, {}), 0u);
    Bytes plain;
    ASSERT_FALSE(Zov::Platform::ReadWholeFile(dir.File("project.bodx"), plain));
    const Bytes projectKey = FromHex(OdxCryptoTest::Keys().projectKey);
    ASSERT_EQ(projectKey.size(), 16u);
    OdxCryptoTest::WriteFile(dir.File("static.bodx"), OdxCryptoTest::EncryptStatic(projectKey, plain));

    // Neither plain nor marked for the file's own key: the project key of the key settings.
    CZovODXFile project;
    EXPECT_EQ(project.LoadProject(U16(dir.File("static.bodx")), {}, {}, {}, false), 0u);
    ExpectSameLayer(Original().GetBaseVariantByIndex(0).Get(), project.GetDiagLayerContainer()->GetBaseVariantByIndex(0).Get());
    EXPECT_EQ(project.LoadEcuVariant(CModel::EcuId(0, 0)), 0u);

    CZovODXFile withKey;
    EXPECT_EQ(withKey.LoadEncrypted(U16(dir.File("static.bodx")), projectKey.data(), 16, u"", false), 0u);
    EXPECT_TRUE(withKey.IsDiagLayerContainer());

    // A plain container loads through LoadProject as it is.
    CZovODXFile plainProject;
    EXPECT_EQ(plainProject.LoadProject(path, {}, {}, {}, false), 0u);

    // Cipher text that does not decrypt (bad padding under a wrong key, or garbled plain text
    // that fails as a container), a key the cipher refuses, and a signed container whose block
    // does not verify: each a container that cannot be opened.
    Bytes wrong = projectKey;
    wrong[0] ^= 1;
    CZovODXFile wrongKey;
    EXPECT_EQ(wrongKey.LoadEncrypted(U16(dir.File("static.bodx")), wrong.data(), 16, u"", false), ODX_E_FILE_OPEN);
    EXPECT_EQ(wrongKey.LoadEncrypted(U16(dir.File("static.bodx")), wrong.data(), 5, u"", false), ODX_E_FILE_OPEN);
    EXPECT_FALSE(wrongKey.IsDiagLayerContainer());
    Bytes signedFile = OdxCryptoTest::SignFile(OdxCryptoTest::Keys().kind0PrivateKey, plain);
    signedFile[4 + 128 + 7] ^= 0x10;  // the second block
    OdxCryptoTest::WriteFile(dir.File("signed.cbodx"), signedFile);
    CZovODXFile damaged;
    EXPECT_EQ(damaged.LoadEncrypted(U16(dir.File("signed.cbodx")), u"", false), ODX_E_FILE_OPEN);
    EXPECT_FALSE(damaged.IsDiagLayerContainer());
    OdxCryptoTest::WriteFile(dir.File("signed.cbodx"), OdxCryptoTest::SignFile(OdxCryptoTest::Keys().kind0PrivateKey, plain));
    EXPECT_EQ(damaged.LoadEncrypted(U16(dir.File("signed.cbodx")), u"", false), 0u);
}

TEST_F(BinaryContainer, ProjectLoadWithoutKeySettingFailsCleanly) {
    ASSERT_EQ(source.StoreBinary(path, {}), 0u);
    OdxCryptoTest::WriteFile(dir.File("cipher.bodx"), Bytes(4096, 0x42));
    CZovODXFile project;
    EXPECT_EQ(project.LoadProject(U16(dir.File("cipher.bodx")), {}, {}, {}, false), ODX_E_FILE_OPEN);
    EXPECT_FALSE(project.IsDiagLayerContainer());
}

// No project key is built into the reader: a container encrypted with it loads only while the key
// file names the key, and the same file fails without that file.
TEST_F(BinaryContainer, ProjectKeyComesFromTheKeyFileOnly) {
    ASSERT_EQ(source.StoreBinary(path, {}), 0u);
    Bytes plain;
    ASSERT_FALSE(Zov::Platform::ReadWholeFile(dir.File("project.bodx"), plain));
    const Bytes projectKey = FromHex(OdxCryptoTest::Keys().projectKey);
    const std::u16string encrypted = U16(dir.File("static.bodx"));
    OdxCryptoTest::WriteFile(dir.File("static.bodx"), OdxCryptoTest::EncryptStatic(projectKey, plain));
    {
        OdxCryptoTest::KeyFileSetting keys;
        CZovODXFile withKeyFile;
        EXPECT_EQ(withKeyFile.LoadProject(encrypted, {}, {}, {}, false), 0u);
        EXPECT_TRUE(withKeyFile.IsDiagLayerContainer());
    }
    CZovODXFile withoutKeyFile;
    EXPECT_EQ(withoutKeyFile.LoadProject(encrypted, {}, {}, {}, false), ODX_E_FILE_OPEN);
    EXPECT_FALSE(withoutKeyFile.IsDiagLayerContainer());
}

}  // namespace
