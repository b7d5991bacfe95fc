// The project object: its list and map operations, and its files in the object form (schema 1,
// 2 and 3) and in the bare form of ".dcp" files, good and bad.
#include <ZovKVTConfig/CZovKVTConfigFileEx.h>

#include <gtest/gtest.h>

#include "ConfigTestBytes.h"
#include "ConfigTestData.h"
#include "ProjectTestSupport.h"

using namespace ConfigTest;
using namespace ProjectTest;
using Zov::Platform::Archive;
using Zov::Platform::ArchiveCause;
using Zov::Platform::ArchiveException;
using Zov::Platform::InvalidArgumentException;

namespace {

// Builds the new-class tag the archive writes, but with a schema of the caller's choice, so tests
// can produce records of schemas that a class does not have. The length takes 16 bits and the name
// has no terminator.
Bytes NewClassWithSchema(std::string_view name, uint16_t schema) {
    return Cat({U16(0xFFFF), U16(schema), U16(uint16_t(name.size())), Bytes(name.begin(), name.end())});
}

// A project with one page {5} and one ODX file "f" without content.
std::unique_ptr<CZovKVTConfigFileEx> SmallProject() {
    auto project = std::make_unique<CZovKVTConfigFileEx>();
    project->SetProjectName(u"P");
    project->SetVersion(u"V");
    project->SetCustomerCode(7);
    project->AddPage(std::vector<uint32_t>{5});
    project->AddOdxFile(u"f", {}, {});
    return project;
}

// Shared by the object and the bare form, which agree from the page count on. Both classes appear
// as new-class tags, so it fits only where neither class has been written earlier in the archive.
// The last of the three zero counts after the file name is the number of services.
const Bytes kSmallPagesAndFiles = Cat({Count(1), NewClass("CZovKVTConfigPage"), Count(1), U32(5), Count(1),
                                       NewClass("CZovKVTConfigOdxEx"), Strings({u"f"}), Count(0), Count(0), Count(0)});

template <class F>
ArchiveCause ProjectCauseOf(F action) {
    try {
        action();
    } catch (const ArchiveException& e) {
        return e.Cause();
    }
    return ArchiveCause::None;
}

// Serialize on an existing project reads the record without a class tag and replaces the project's
// tree. When it throws, the check for left-over bytes is skipped and the exception reaches the
// caller.
void LoadBare(CZovKVTConfigFileEx& project, const Bytes& bytes) {
    Archive ar(bytes, "project.dcp");
    project.Serialize(ar);
    EXPECT_EQ(ar.Remaining(), 0u);
}

}  // namespace

TEST(ProjectFile, GoldenObjectForm) {
    auto project = SmallProject();
    const Bytes expected = Cat({NewClassWithSchema("CZovKVTConfigFileEx", 3), U16(7), Strings({u"P", u"V"}), Count(0),
                                kSmallPagesAndFiles});
    EXPECT_EQ(StoreObject(*project), expected);
    // The test writer of older schemas agrees with the project at schema 3.
    EXPECT_EQ(ObjectFormFile(*project, 3), expected);

    auto back = LoadObjectForm(expected);
    EXPECT_EQ(back->GetCustomerCode(), 7);
    EXPECT_EQ(Dump(*back), Dump(*project));
}

TEST(ProjectFile, GoldenBareFormHasNeitherCustomerCodeNorFurtherArray) {
    auto project = SmallProject();
    const Bytes expected = Cat({Strings({u"P", u"V"}), kSmallPagesAndFiles});
    EXPECT_EQ(BareFormFile(*project), expected);

    CZovKVTConfigFileEx back;
    // A value other than the default shows that the bare load leaves the code untouched instead of
    // resetting it to 0.
    back.SetCustomerCode(99);
    LoadBare(back, expected);
    EXPECT_EQ(back.GetCustomerCode(), 99);  // a bare record has no schema, so no customer code
    EXPECT_EQ(Dump(back), Dump(*project));
}

TEST(ProjectFile, EveryFormLoadsTheWholeTree) {
    auto project = SampleProject();
    const std::string expected = Dump(*project);
    struct Case {
        const char* name;
        Bytes file;
        bool objectForm;
        uint16_t customerCode;
    };
    // The schemas differ in front of the pages: the customer code exists from schema 2, the
    // further array from schema 3. Schema 1 and the bare form therefore leave a fresh project's
    // code at 0. Elements in the further array have to be read past without changing the tree.
    const Case cases[] = {
        {"schema 1", ObjectFormFile(*project, 1), true, 0},
        {"schema 2", ObjectFormFile(*project, 2), true, 0x1234},
        {"schema 3, empty further array", ObjectFormFile(*project, 3), true, 0x1234},
        {"schema 3, further array with elements", ObjectFormFile(*project, 3, 3), true, 0x1234},
        {"bare record", BareFormFile(*project), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CZovKVTConfigFileEx> back;
        if (c.objectForm) {
            back = LoadObjectForm(c.file);
        } else {
            back = std::make_unique<CZovKVTConfigFileEx>();
            LoadBare(*back, c.file);
        }
        ASSERT_TRUE(back);
        EXPECT_EQ(Dump(*back), expected);
        EXPECT_EQ(back->GetCustomerCode(), c.customerCode);

        // The maps are rebuilt, with the parent links restored.
        EXPECT_EQ(back->GetServiceCount(), 3);
        EXPECT_EQ(back->GetRequestCount(), 3);
        EXPECT_EQ(back->GetResponseCount(), 6);
        EXPECT_EQ(back->GetParamCount(), 30);  // the roots have id 0
        CZovKVTConfigServiceEx* service = back->GetServiceById(200);
        ASSERT_NE(service, nullptr);
        EXPECT_EQ(service->GetODXId(), u"ReadDtc");
        EXPECT_EQ(service->GetParent(), back->GetODXFileByIndex(0));
        EXPECT_EQ(back->GetRequestById(201), service->GetRequest());
        EXPECT_EQ(back->GetResponseById(211)->GetParent(), service);
        CZovKVTConfigParamBase* inner = back->GetParamById(204);
        ASSERT_NE(inner, nullptr);
        // The chain runs from 204 to 203 and then to the request's root node; the root has id 0
        // and is reached through the request, not through the map.
        EXPECT_EQ(inner->GetParent(), back->GetParamById(203));
        EXPECT_EQ(back->GetParamById(203)->GetParent(), service->GetRequest()->GetParams());
        EXPECT_EQ(back->GetParamById(306)->GetParent(), back->GetParamById(305));
        EXPECT_EQ(back->GetTempDataCount(), 0);
    }
}

TEST(ProjectFile, WhatIsNotStoredDoesNotComeBack) {
    int alive = 0;
    auto project = SampleProject();
    // The values set from here to the store differ from their defaults, so finding the default
    // after loading proves that the file does not carry them.
    project->GetODXFileByIndex(0)->SetId(77);
    CZovKVTConfigServiceEx* service = project->GetServiceById(100);
    service->GetRequest()->SetNameVisible(u"shown");
    service->GetResponseByIndex(1)->SetNegResponse(true);
    service->AddTempData(MakeTempData(&alive, 1, 1));
    project->SetBuildOnDemand(true);
    project->SetLastIdClient(5);
    project->SetLastIdServer(6);

    auto back = LoadObjectForm(StoreObject(*project));
    EXPECT_EQ(back->GetODXFileByIndex(0)->GetId(), 0);
    CZovKVTConfigServiceEx* loaded = back->GetServiceById(100);
    EXPECT_EQ(loaded->GetRequest()->GetNameVisible(), u"");
    EXPECT_FALSE(loaded->GetResponseByIndex(1)->GetNegResponse());
    EXPECT_EQ(loaded->GetTempDataCount(), 0u);
    EXPECT_EQ(loaded->GetResponseByIndex(1)->GetNameVisible(), u"Negative");  // responses keep theirs
    EXPECT_FALSE(back->GetBuildOnDemand());
    EXPECT_EQ(back->GetLastIdClient(), 0);
    EXPECT_EQ(back->GetLastIdServer(), 0);
}

TEST(ProjectFile, MapsTakeIdZeroExceptForNodesAndLaterEntriesWin) {
    CZovKVTConfigFileEx project;
    CZovKVTConfigOdxEx* odx = project.AddOdxFile(u"a.odx", {}, {});
    auto service = std::make_unique<CZovKVTConfigServiceEx>();  // service, request, response with id 0
    auto request = std::make_unique<CZovKVTConfigRequestEx>();
    request->SetParam(MakeNode<CZovKVTConfigParamBase>(0, u"unnumbered"), u"U");
    service->SetRequest(std::move(request));
    service->AddResponse(std::make_unique<CZovKVTConfigResponseEx>());
    odx->AddService(std::move(service));
    // Two files each hold a service with id 5. The map has one entry per id and the later file
    // overwrites the earlier, so "second" wins; "first" stays in the tree but cannot be found by
    // id.
    for (const char16_t* name : {u"first", u"second"}) {
        auto twin = std::make_unique<CZovKVTConfigServiceEx>();
        twin->SetId(5);
        twin->SetODXId(name);
        project.AddOdxFile(u"b.odx", {}, {})->AddService(std::move(twin));
    }

    auto back = LoadObjectForm(StoreObject(project));
    ASSERT_NE(back->GetServiceById(0), nullptr);
    EXPECT_NE(back->GetRequestById(0), nullptr);
    EXPECT_NE(back->GetResponseById(0), nullptr);
    // The request's root and its child both have id 0, and nodes with that id are left out, unlike
    // the service, request and response above.
    EXPECT_EQ(back->GetParamCount(), 0);
    EXPECT_EQ(back->GetParamById(0), nullptr);
    EXPECT_EQ(back->GetServiceById(5)->GetODXId(), u"second");
    EXPECT_EQ(back->GetServiceById(6), nullptr);
}

TEST(ProjectFile, LoadingReplacesTheTreeAndForgetsItsTemporaryData) {
    int alive = 0;
    auto project = SampleProject();
    auto data = MakeTempData(&alive, 1, 1);
    // UpdatePtrMap records the bare pointer and takes no ownership. Moving the unique_ptr into the
    // service afterwards leaves the object where it is, so the entry stays valid.
    project->UpdatePtrMap(data.get(), 900);
    project->GetServiceById(100)->AddTempData(std::move(data));
    auto kept = MakeTempData(&alive, 2, 2);  // held by the user, not by the tree
    project->UpdatePtrMap(kept.get(), 901);

    LoadBare(*project, BareFormFile(*SmallProject()));
    EXPECT_EQ(project->GetODXFileCount(), 1);
    EXPECT_EQ(project->GetPageCount(), 1);
    EXPECT_EQ(project->GetServiceCount(), 0);
    EXPECT_EQ(project->GetParamCount(), 0);
    // Entry 900 pointed into the deleted tree and had to go, or the map would hold a dangling
    // pointer; 901 points to data the test still owns, so it survives. The counter drops from 2 to
    // 1.
    EXPECT_EQ(project->GetTempDataById(900), nullptr);  // deleted with its service
    EXPECT_EQ(project->GetTempDataById(901), kept.get());
    EXPECT_EQ(alive, 1);
}

TEST(ProjectFile, TruncatedFilesRaiseEndOfFileAndLeaveTheProjectAsItWas) {
    auto source = SampleProject();
    const Bytes objectFile = ObjectFormFile(*source, 3, 2);
    const Bytes bareFile = BareFormFile(*source);

    auto target = SampleProject();
    target->SetProjectName(u"Before");
    const std::string before = Dump(*target);
    for (size_t length = 0; length < objectFile.size(); ++length) {
        const Bytes cut(objectFile.begin(), objectFile.begin() + std::ptrdiff_t(length));
        ASSERT_EQ(ProjectCauseOf([&] { LoadObjectForm(cut); }), ArchiveCause::EndOfFile) << "length " << length;
    }
    // The bare form reads into a project that already has content. Whatever the cut, the old tree
    // must stay, so a load may take over its result only after the whole record has been read.
    for (size_t length = 0; length < bareFile.size(); ++length) {
        const Bytes cut(bareFile.begin(), bareFile.begin() + std::ptrdiff_t(length));
        ASSERT_EQ(ProjectCauseOf([&] { LoadBare(*target, cut); }), ArchiveCause::EndOfFile) << "length " << length;
        ASSERT_EQ(Dump(*target), before) << "length " << length;
    }
    // The maps still name live objects.
    EXPECT_EQ(target->GetParamById(304)->GetName(), u"inner");
    EXPECT_EQ(target->GetServiceCount(), 3);
}

TEST(ProjectFile, WrongClassesAndSchemasRaiseTheArchiveErrors) {
    const Bytes header = NewClassWithSchema("CZovKVTConfigFileEx", 3);
    const Bytes names = Strings({u"P", u"V"});
    struct Case {
        const char* name;
        Bytes file;
        ArchiveCause cause;
    };
    // After the header come customer code, texts, further array, pages and ODX files, so each case
    // puts its bad entry behind the matching count. Index 1 belongs to the project's class, so the
    // further element with tag 1 names no object. In the page count, FFFF announces a 32-bit
    // count, here 0x10000000 or 268435456 entries; that must end in EndOfFile and not in an
    // attempt to reserve memory for them.
    const Case cases[] = {
        {"a page at the root", Cat({NewClass("CZovKVTConfigPage"), Count(0)}), ArchiveCause::BadClass},
        {"an unknown root class", Cat({NewClass("CZovKVTConfigFileXx"), U16(0), names, Count(0), Count(0), Count(0)}),
         ArchiveCause::BadClass},
        {"a page where ODX files belong",
         Cat({header, U16(0), names, Count(0), Count(0), Count(1), NewClass("CZovKVTConfigPage"), Count(0)}),
         ArchiveCause::BadClass},
        {"a page of schema 2",
         Cat({header, U16(0), names, Count(0), Count(1), NewClassWithSchema("CZovKVTConfigPage", 2), Count(0),
              Count(0)}),
         ArchiveCause::BadSchema},
        {"a null ODX file", Cat({header, U16(0), names, Count(0), Count(0), Count(1), kNull}), ArchiveCause::BadClass},
        {"a null service",
         Cat({header, U16(0), names, Count(0), Count(0), Count(1), NewClass("CZovKVTConfigOdxEx"), Strings({u"f"}),
              Count(0), Count(0), Count(1), kNull}),
         ArchiveCause::BadClass},
        {"a further element naming an object",
         Cat({header, U16(0), names, Count(1), U16(0x0001), Count(0), Count(0)}), ArchiveCause::BadIndex},
        {"a huge page count", Cat({header, U16(0), names, Count(0), U16(0xFFFF), U32(0x10000000)}),
         ArchiveCause::EndOfFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProjectCauseOf([&] { LoadObjectForm(c.file); }), c.cause);
    }
}

// A page slot may hold the null object: the project keeps it as a page that is not there, and
// writes it back as it came.
TEST(ProjectFile, ANullPageIsKeptAsAMissingPage) {
    const Bytes file = Cat({NewClassWithSchema("CZovKVTConfigFileEx", 3), U16(0), Strings({u"P", u"V"}), Count(0),
                            Count(2), kNull, NewClass("CZovKVTConfigPage"), Count(1), U32(5), Count(0)});
    auto project = LoadObjectForm(file);
    ASSERT_EQ(project->GetPageCount(), 2);
    // Null also comes back for an index past the end, so only the page count tells a missing page
    // from no page; code that loops over pages has to expect null.
    EXPECT_EQ(project->GetPageByIndex(0), nullptr);
    EXPECT_EQ(project->GetPageByIndex(1)->GetPrioByIndex(0), 5u);
    EXPECT_EQ(StoreObject(*project), file);
}

TEST(ProjectFile, TooFewTextsAreInvalidArgumentsAndChangeNothing) {
    auto target = SampleProject();
    const std::string before = Dump(*target);
    const Bytes oneName = Cat({Strings({u"P"}), Count(0), Count(0)});
    // This record fails only at the ODX file, after both project texts have been read, and still
    // nothing of it may reach the target.
    const Bytes nameless = Cat({Strings({u"P", u"V"}), Count(0), Count(1), NewClass("CZovKVTConfigOdxEx"),
                                Strings({}), Count(0), Count(0), Count(0)});
    EXPECT_THROW(LoadBare(*target, oneName), InvalidArgumentException);
    EXPECT_THROW(LoadBare(*target, nameless), InvalidArgumentException);
    EXPECT_EQ(Dump(*target), before);

    // Texts beyond the second are ignored.
    CZovKVTConfigFileEx loaded;
    LoadBare(loaded, Cat({Strings({u"P", u"V", u"extra"}), Count(0), Count(0)}));
    EXPECT_EQ(loaded.GetVersion(), u"V");
}

TEST(Project, PagesAndOdxFilesByIndexNameAndId) {
    auto project = SampleProject();
    EXPECT_EQ(project->GetPageCount(), 2);
    EXPECT_EQ(project->GetPageByIndex(0)->GetPrioByIndex(0), 3u);
    // Indexes follow one rule: past the end gives null, or nothing to remove, and a negative index
    // throws.
    EXPECT_EQ(project->GetPageByIndex(2), nullptr);
    EXPECT_THROW(project->GetPageByIndex(-1), InvalidArgumentException);
    EXPECT_THROW(project->RemovePageByIndex(-1), InvalidArgumentException);
    EXPECT_THROW(project->GetODXFileByIndex(-1), InvalidArgumentException);
    EXPECT_THROW(project->AddPage(std::unique_ptr<CZovKVTConfigPage>()), InvalidArgumentException);
    project->RemovePageByIndex(2);
    project->RemovePageByIndex(0);
    EXPECT_EQ(project->GetPageCount(), 1);
    EXPECT_EQ(project->GetPageByIndex(0)->GetPrioCount(), 0);

    CZovKVTConfigOdxEx* odx = project->GetODXFileByIndex(0);
    EXPECT_EQ(odx->GetComparamByIndex(0), u"CP_Baud");
    EXPECT_EQ(odx->GetEcuVariantByIndex(1), u"EV_2");
    EXPECT_EQ(odx->GetId(), 0);
    EXPECT_EQ(project->GetODXFileByName(u"b.odx"), project->GetODXFileByIndex(1));
    EXPECT_EQ(project->GetODXFileByName(u"B.odx"), nullptr);
    // Both files have id 0 at this point, so the search returns the first match. A changed id is
    // found at once, without rebuilding a map, and file ids are separate from service ids: 42
    // finds a file but no service.
    EXPECT_EQ(project->GetODXFileById(0), odx);  // the first of the list
    project->GetODXFileByIndex(1)->SetId(42);
    EXPECT_EQ(project->GetODXFileById(42), project->GetODXFileByIndex(1));
    EXPECT_EQ(project->GetODXFileById(43), nullptr);
    EXPECT_EQ(project->GetServiceById(42), nullptr);
}

TEST(Project, RemovingAnOdxFileForgetsItsMapEntries) {
    int alive = 0;
    auto project = SampleProject();
    auto data = MakeTempData(&alive, 1, 1);
    project->UpdatePtrMap(data.get(), 7);
    project->GetParamById(102)->AddTempData(std::move(data));
    // The service is now listed under 100 and 555. Removal must therefore drop entries by the
    // object they point to; dropping only the object's own id would leave 555 pointing to a
    // deleted service.
    project->UpdatePtrMap(project->GetServiceById(100), 555);  // also under an id not its own

    project->RemoveODXFileByIndex(0);
    project->RemoveODXFileByIndex(5);
    EXPECT_EQ(project->GetODXFileCount(), 1);
    EXPECT_EQ(project->GetServiceById(100), nullptr);
    EXPECT_EQ(project->GetServiceById(555), nullptr);
    EXPECT_EQ(project->GetRequestById(201), nullptr);
    EXPECT_EQ(project->GetResponseById(110), nullptr);
    EXPECT_EQ(project->GetParamById(209), nullptr);
    EXPECT_EQ(project->GetTempDataById(7), nullptr);
    EXPECT_EQ(alive, 0);
    // Before the removal the service map had four entries: 100, 200, 300 and 555. Three pointed
    // into the first file, leaving 300. Of the 30 parameter nodes, 20 went with that file.
    EXPECT_EQ(project->GetServiceCount(), 1);
    EXPECT_EQ(project->GetParamCount(), 10);
    EXPECT_NE(project->GetServiceById(300), nullptr);
}

TEST(Project, UpdatePtrMapInsertsOrReplaces) {
    auto project = SampleProject();
    CZovKVTConfigServiceEx* reset = project->GetServiceById(300);
    // Id 100 is taken, so its entry is overwritten and the count stays 3; both 100 and 300 now
    // lead to the same service, and the one with ODX id ReadId is missing from the map until the
    // rebuild.
    project->UpdatePtrMap(reset, 100);
    EXPECT_EQ(project->GetServiceById(100), reset);
    EXPECT_EQ(project->GetServiceCount(), 3);
    project->UpdatePtrMap(project->GetParamById(102), 5000);
    EXPECT_EQ(project->GetParamCount(), 31);
    // Rebuilding drops the hand-made service and parameter entries and enters each object under
    // its own id again.
    project->CreatePtrMap();  // back to what the tree says
    EXPECT_EQ(project->GetServiceById(100)->GetODXId(), u"ReadId");
    EXPECT_EQ(project->GetParamById(5000), nullptr);
}
