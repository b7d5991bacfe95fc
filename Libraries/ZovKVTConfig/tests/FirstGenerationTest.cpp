// First-generation project files: the project with id maps of its own and its element classes.
#include <ZovKVTConfig/CZovKVTConfigFile.h>
#include <ZovKVTConfig/CZovKVTConfigFileEx.h>

#include <gtest/gtest.h>

#include "ConfigTestBytes.h"

using namespace ConfigTest;
using Zov::Platform::Archive;
using Zov::Platform::ArchiveCause;
using Zov::Platform::ArchiveException;
using Zov::Platform::InvalidArgumentException;

namespace {

// The elements refer to each other by id, not by pointer: service 7 lists response 6, and response
// 6 lists parameter 5. In AddService, 0 is the index of the ODX file and 2 the net.
std::unique_ptr<CZovKVTConfigFile> SampleFirstGeneration() {
    auto project = std::make_unique<CZovKVTConfigFile>(u"Old", u"0.9");
    project->AddOdxFile(u"a.odx", {u"CP"}, {u"EV"}, {u"ReadId", u"Reset"});
    project->AddPage(std::vector<uint32_t>{4, 2});
    project->AddParam(5, std::vector<std::u16string>{u"Req", u"Value"});
    project->AddResponse(6, u"Pos", {5});
    project->AddService(7, u"ReadId", 0, 2, {6});
    // The device name is not written to the file, so it shows whether a service is still the
    // original object or came from loading.
    project->GetServiceById(7)->SetDeviceName(u"ECU");
    return project;
}

}  // namespace

TEST(FirstGenerationOdx, AddersSkipTextsTheListHolds) {
    CZovKVTConfigODX odx;
    odx.AddComparam(u"CP");
    odx.AddComparam(u"CP");
    // Differs from "CP" in case only and counts as a new text, so the list ends up with two
    // entries.
    odx.AddComparam(u"cp");
    odx.AddEcuVariant(u"EV");
    odx.AddEcuVariant(u"EV");
    odx.AddService(u"S");
    odx.AddService(u"S");
    EXPECT_EQ(odx.GetComparamCount(), 2);
    EXPECT_EQ(odx.GetEcuVariantCount(), 1);
    EXPECT_EQ(odx.GetServiceCount(), 1);
    EXPECT_EQ(odx.GetComparamByIndex(1), u"cp");
    EXPECT_EQ(odx.GetComparamByIndex(2), u"");
    EXPECT_THROW(odx.GetServiceByIndex(-1), InvalidArgumentException);
    // Moves "cp" down to index 0; the following removal at 9 is past the end and does nothing.
    odx.RemoveComparamByIndex(0);
    odx.RemoveComparamByIndex(9);
    EXPECT_EQ(odx.GetComparamByIndex(0), u"cp");
}

TEST(FirstGenerationProject, MapAddersReplaceAndDeleteWhatTheIdHeld) {
    CZovKVTConfigFile project;
    project.AddParam(1, std::vector<std::u16string>{u"a"});
    // The whole parameter is replaced, not extended: the parts are now "b" and "c", and the count
    // stays 1.
    project.AddParam(1, std::vector<std::u16string>{u"b", u"c"});
    EXPECT_EQ(project.GetParamCount(), 1);
    EXPECT_EQ(project.GetParamById(1)->GetPartByIndex(1), u"c");

    auto param = std::make_unique<CZovKVTConfigParam>();
    CZovKVTConfigParam* raw = param.get();
    project.AddParam(1, std::move(param));
    EXPECT_EQ(project.GetParamById(1), raw);
    // For a moment both the project and this temporary pointer own the same object. AddParam has
    // to notice that and give up one ownership; deleting the "old" parameter as usual would leave
    // the map naming a destroyed object.
    project.AddParam(1, std::unique_ptr<CZovKVTConfigParam>(raw));  // the object it holds: stays
    EXPECT_EQ(project.GetParamById(1), raw);

    project.AddService(2, u"S", 1, 3, {10, 11});
    EXPECT_EQ(project.GetServiceById(2)->GetODXFileIndex(), 1);
    EXPECT_EQ(project.GetServiceById(2)->GetNet(), 3u);
    EXPECT_EQ(project.GetServiceById(2)->GetResponseIdByIndex(1), 11);
    // Past the end the id reads as 0, so callers need the count to tell that from a stored id 0.
    EXPECT_EQ(project.GetServiceById(2)->GetResponseIdByIndex(2), 0);
    project.RemoveServiceById(2);
    // Removing an id that is no longer there is allowed and does nothing.
    project.RemoveServiceById(2);
    EXPECT_EQ(project.GetServiceById(2), nullptr);
    project.AddResponse(3, u"R", {1});
    project.RemoveResponseById(3);
    EXPECT_EQ(project.GetResponseCount(), 0);
    EXPECT_THROW(project.GetPageByIndex(-1), InvalidArgumentException);
    EXPECT_EQ(project.GetODXFileByIndex(0), nullptr);
}

TEST(FirstGenerationProject, GoldenRecordAndRoundTrip) {
    auto project = SampleFirstGeneration();
    // ODX files and pages are written as tagged objects. The three maps, parameters, responses and
    // services in this order, are written as a count followed by each id and its fields, with no
    // class tags.
    const Bytes expected = Cat({
        NewClass("CZovKVTConfigFile"), Strings({u"Old", u"0.9"}),
        Count(1), NewClass("CZovKVTConfigODX"), Strings({u"a.odx"}), Strings({u"CP"}), Strings({u"EV"}),
        Strings({u"ReadId", u"Reset"}),
        Count(1), NewClass("CZovKVTConfigPage"), Count(2), U32(4), U32(2),
        Count(1), I64(5), Strings({u"Req", u"Value"}),
        Count(1), I64(6), Strings({u"Pos"}), Count(1), I64(5),
        Count(1), I64(7), Strings({u"ReadId"}), U32(0), U32(2), Count(1), I64(6),
    });
    EXPECT_EQ(StoreObject(*project), expected);

    auto back = LoadObject<CZovKVTConfigFile>(expected);
    EXPECT_EQ(back->GetProjectName(), u"Old");
    EXPECT_EQ(back->GetVersion(), u"0.9");
    EXPECT_EQ(back->GetODXFileByIndex(0)->GetServiceByIndex(1), u"Reset");
    EXPECT_EQ(back->GetPageByIndex(0)->GetPrioByIndex(0), 4u);
    EXPECT_EQ(back->GetParamById(5)->GetPartByIndex(0), u"Req");
    EXPECT_EQ(back->GetResponseById(6)->GetODXId(), u"Pos");
    EXPECT_EQ(back->GetResponseById(6)->GetParamIdByIndex(0), 5);
    EXPECT_EQ(back->GetServiceById(7)->GetODXId(), u"ReadId");
    EXPECT_EQ(back->GetServiceById(7)->GetResponseIdByIndex(0), 6);
    EXPECT_EQ(back->GetServiceById(7)->GetDeviceName(), u"");  // not stored
}

// Null objects in the ODX file and page arrays stay in their places and are written back.
TEST(FirstGenerationProject, NullOdxFilesAndPagesAreKept) {
    // After "b.odx" come the three empty text lists of that ODX file, then a page array with one
    // null, then three empty maps.
    const Bytes file = Cat({NewClass("CZovKVTConfigFile"), Strings({u"P", u"V"}), Count(2), kNull,
                            NewClass("CZovKVTConfigODX"), Strings({u"b.odx"}), Count(0), Count(0), Count(0), Count(1),
                            kNull, Count(0), Count(0), Count(0)});
    auto project = LoadObject<CZovKVTConfigFile>(file);
    ASSERT_EQ(project->GetODXFileCount(), 2);
    EXPECT_EQ(project->GetODXFileByIndex(0), nullptr);
    EXPECT_EQ(project->GetODXFileByIndex(1)->GetFileName(), u"b.odx");
    ASSERT_EQ(project->GetPageCount(), 1);
    EXPECT_EQ(project->GetPageByIndex(0), nullptr);
    // The null ODX file must keep its place, because services refer to ODX files by index;
    // dropping it would move b.odx from 1 to 0.
    EXPECT_EQ(StoreObject(*project), file);
}

TEST(FirstGenerationProject, MapsKeepTheirOrderAndTheLastOfATwiceStoredId) {
    CZovKVTConfigFile project;
    // 0x10 and 0x120 share bucket 1; the newer comes first.
    project.AddParam(0x10, std::vector<std::u16string>{u"a"});
    project.AddParam(0x120, std::vector<std::u16string>{u"b"});
    project.AddParam(0x20, std::vector<std::u16string>{u"c"});
    // The project lists 0x120, 0x10, 0x20 and stores them in that order. Loading inserts 0x120
    // first and then puts 0x10 in front of it in the same bucket, so those two swap, while 0x20
    // sits alone in a later bucket.
    auto back = LoadObject<CZovKVTConfigFile>(StoreObject(project));
    std::vector<int64_t> ids;
    for (const auto& entry : back->Params()) ids.push_back(entry.key);
    EXPECT_EQ(ids, (std::vector<int64_t>{0x10, 0x120, 0x20}));  // read back in reverse within a bucket

    // The count says two, yet both entries have id 1. The second replaces the first, just as a
    // repeated AddParam does, and one parameter remains.
    const Bytes twice = Cat({NewClass("CZovKVTConfigFile"), Strings({u"P", u"V"}), Count(0), Count(0), Count(2),
                             I64(1), Strings({u"first"}), I64(1), Strings({u"second"}), Count(0), Count(0)});
    auto loaded = LoadObject<CZovKVTConfigFile>(twice);
    EXPECT_EQ(loaded->GetParamCount(), 1);
    EXPECT_EQ(loaded->GetParamById(1)->GetPartByIndex(0), u"second");
}

TEST(FirstGenerationProject, BadFilesRaiseAndLeaveTheProjectAsItWas) {
    auto source = SampleFirstGeneration();
    const Bytes file = StoreObject(*source);
    // Every proper prefix, the empty one included, must fail with EndOfFile; none may pass as a
    // shorter but complete project.
    for (size_t length = 0; length < file.size(); ++length) {
        Archive ar(Bytes(file.begin(), file.begin() + std::ptrdiff_t(length)));
        try {
            ar.ReadObjectOf<CZovKVTConfigFile>();
            ADD_FAILURE() << "length " << length << " loaded";
        } catch (const ArchiveException& e) {
            EXPECT_EQ(e.Cause(), ArchiveCause::EndOfFile) << "length " << length;
        }
    }

    // Loading into a project that holds content: the failure leaves it untouched.
    auto target = SampleFirstGeneration();
    // No class tag, because Serialize is called directly. The names, the empty arrays and the
    // empty parameter map read well, and then response 1 has no string for its ODX id, so the
    // failure comes after part of the content was already read.
    const Bytes shortResponse = Cat({Strings({u"P", u"V"}), Count(0), Count(0), Count(0), Count(1), I64(1),
                                     Strings({}), Count(0), Count(0)});
    Archive bad(shortResponse);
    EXPECT_THROW(target->Serialize(bad), InvalidArgumentException);
    // The name "P" had been read before the failure, so loading must not hand values to the
    // project until everything is in.
    EXPECT_EQ(target->GetProjectName(), u"Old");
    // Only the original service can still have its device name, so the old maps were neither
    // cleared nor rebuilt.
    EXPECT_EQ(target->GetServiceById(7)->GetDeviceName(), u"ECU");
    EXPECT_EQ(target->GetParamCount(), 1);

    // The second-generation project's loading does not take a first-generation file.
    Archive other(file);
    CZovKVTConfigFileEx* project = nullptr;
    try {
        other >> project;
        ADD_FAILURE() << "a first-generation project loaded as a second-generation one";
    } catch (const ArchiveException& e) {
        EXPECT_EQ(e.Cause(), ArchiveCause::BadClass);
    }
    // The pointer is left null when the class does not match, so no object of the wrong type
    // reaches the caller.
    EXPECT_EQ(project, nullptr);

    // A huge map count is refused before anything is allocated.
    Archive huge(Cat({Strings({u"P", u"V"}), Count(0), Count(0), U16(0xFFFF), U32(0x7FFFFFFF)}));
    // The word 0xFFFF announces a 32-bit count, here 0x7FFFFFFF for the parameter map, with no
    // entries behind it. Sizing the map by that number before checking it would ask for an
    // enormous amount of memory.
    EXPECT_THROW(target->Serialize(huge), ArchiveException);
}
