// Building a project entry by entry, in any order.
#include <ZovKVTConfig/CZovKVTConfigFileEx.h>

#include <gtest/gtest.h>

#include <vector>

#include "ConfigTestData.h"
#include "ProjectTestSupport.h"

using namespace ProjectTest;

namespace {

// Feeds flat entries of type, parent id, own id and name to AddEntry and checks the tree that
// grows from them, through the id lookups and the Dump text. Many tests load the same service with
// AddAll first, then add a few entries and look at the return value, at GetEntryCacheCount for
// entries still waiting and at the lookups. True covers a placed, a waiting and a dropped entry
// alike, while false means the entry was refused. A subclass records which customer hook ran for
// which entry.
enum : int64_t {
    kOdx = 1, kService = 2, kRequest = 3, kResponse = 4, kNode = 5, kStruct = 6, kField = 7, kItem = 8,
    kNegative = 14,
};

// Entries of one service: ODX file 1, service 10, request 11 with root 12, a structure 13 below
// it holding node 14, response 20 with root 21.
struct Entry {
    // The order follows the arguments of AddEntry: type, parent id, own id. The ODX file has
    // parent 0, since it hangs directly below the project.
    int64_t type, parent, id;
    const char16_t* name;
};
// Parents stand before their children, so each entry can be placed as soon as it is added. Tests
// that need waiting entries reverse this list or name an unknown parent.
const std::vector<Entry> kServiceEntries = {
    {kOdx, 0, 1, u"a.odx"},   {kService, 1, 10, u"ReadId"}, {kRequest, 10, 11, u"Req"},
    {kStruct, 11, 12, u"root"}, {kStruct, 12, 13, u"S"},      {kNode, 13, 14, u"N"},
    {kResponse, 10, 20, u"Pos"}, {kStruct, 20, 21, u"root"},
};

// A refused entry is reported with its id and the rest are still added, because EXPECT does not
// stop the test. True alone does not prove that a node was placed.
void AddAll(CZovKVTConfigFileEx& project, const std::vector<Entry>& entries) {
    for (const Entry& e : entries) EXPECT_TRUE(project.AddEntry(e.type, e.parent, e.id, e.name, u"")) << e.id;
}

// A project that records the calls of its customer hooks.
class HookedProject : public CZovKVTConfigFileEx {
public:
    // One text per hook call, in call order: parent kind, entry id and name, such as "service 102
    // b".
    std::vector<std::string> calls;
    // Makes the service hook add response 500 while the AddEntry call that ran the hook is still
    // in progress.
    bool addFromHook = false;

protected:
    // The overloads differ only in their first parameter, the parent's class, so the kind written
    // to calls shows which one the project chose.
    bool addCustomerSpecificData(CZovKVTConfigTempData*, const ZOV_DC2_ENTRY_CACHE* e) override {
        return Record("temp", e);
    }
    bool addCustomerSpecificData(CZovKVTConfigParamBase*, const ZOV_DC2_ENTRY_CACHE* e) override {
        return Record("param", e);
    }
    bool addCustomerSpecificData(CZovKVTConfigResponseEx*, const ZOV_DC2_ENTRY_CACHE* e) override {
        return Record("response", e);
    }
    bool addCustomerSpecificData(CZovKVTConfigRequestEx*, const ZOV_DC2_ENTRY_CACHE* e) override {
        return Record("request", e);
    }
    bool addCustomerSpecificData(CZovKVTConfigServiceEx* service, const ZOV_DC2_ENTRY_CACHE* e) override {
        // This calls AddEntry from inside AddEntry. The new entry has an ordinary type, so it does
        // not run a hook again and the recursion ends here.
        if (addFromHook) AddEntry(kResponse, service->GetId(), 500, u"FromHook", u"");
        return Record("service", e);
    }
    bool addCustomerSpecificData(CZovKVTConfigOdxEx*, const ZOV_DC2_ENTRY_CACHE* e) override {
        return Record("odx", e);
    }

private:
    bool Record(const char* kind, const ZOV_DC2_ENTRY_CACHE* e) {
        calls.push_back(std::string(kind) + " " + std::to_string(e->id) + " " + Text(e->name));
        return true;
    }
};

}  // namespace

TEST(ProjectEntries, EntriesInOrderBuildTheTree) {
    CZovKVTConfigFileEx project;
    AddAll(project, kServiceEntries);
    EXPECT_EQ(project.GetEntryCacheCount(), 0u);
    // A slash parts the name from the visible name, which is empty here, so each of these lines
    // ends in the slash. The two spaces after "project" surround the empty project name. A root is
    // indented by three spaces and each level below it by two more.
    EXPECT_EQ(Dump(project), "project  \n"
                             "odx a.odx id 1\n"
                             " service 10 ReadId net 0 temp 0\n"
                             "  request 11 Req/\n"
                             "   CZovKVTConfigParamStruct 12 root/\n"
                             "     CZovKVTConfigParamStruct 13 S/\n"
                             "       CZovKVTConfigParamBase 14 N/\n"
                             "  response 20 Pos/\n"
                             "   CZovKVTConfigParamStruct 21 root/\n");
    // Parent links must agree with the id lookups. The parent of root 12 is the request itself,
    // not another node.
    EXPECT_EQ(project.GetParamById(14)->GetParent(), project.GetParamById(13));
    EXPECT_EQ(project.GetParamById(12)->GetParent(), project.GetRequestById(11));
    EXPECT_EQ(project.GetServiceById(10)->GetParent(), project.GetODXFileById(1));
    // An ODX file entry is found by the list searches, not by a map.
    EXPECT_EQ(project.GetODXFileByName(u"a.odx"), project.GetODXFileById(1));
    EXPECT_EQ(project.GetServiceById(1), nullptr);
    EXPECT_EQ(project.GetParamById(1), nullptr);
}

TEST(ProjectEntries, ChildrenBeforeParentsWaitAndArePlacedTogether) {
    CZovKVTConfigFileEx reference;
    AddAll(reference, kServiceEntries);

    // Reversing gives 21, 20, 14, 13, 12, 11, 10, 1, so each child comes before its parent.
    std::vector<Entry> reversed(kServiceEntries.rbegin(), kServiceEntries.rend());
    CZovKVTConfigFileEx project;
    // The bound leaves out the last of the eight entries, the ODX file, so seven are waiting when
    // the loop ends.
    for (size_t i = 0; i + 1 < reversed.size(); ++i) {
        EXPECT_TRUE(project.AddEntry(reversed[i].type, reversed[i].parent, reversed[i].id, reversed[i].name, u""));
        EXPECT_EQ(project.GetEntryCacheCount(), i + 1);
        EXPECT_EQ(project.GetServiceCount(), 0);
    }
    // The ODX file places the whole chain.
    EXPECT_TRUE(project.AddEntry(kOdx, 0, 1, u"a.odx", u""));
    EXPECT_EQ(project.GetEntryCacheCount(), 0u);
    EXPECT_EQ(Dump(project), Dump(reference));
    // The nodes are 12, 13, 14 and 21. Services, requests and responses are not counted as params.
    EXPECT_EQ(project.GetParamCount(), 4);
}

TEST(ProjectEntries, EntriesWithoutParentWaitUntilTheProjectGoes) {
    auto project = std::make_unique<CZovKVTConfigFileEx>();
    // Parents 99 and 98 are never added, so both entries are accepted and stay in the cache.
    EXPECT_TRUE(project->AddEntry(kService, 99, 10, u"orphan", u""));
    EXPECT_TRUE(project->AddEntry(kNode, 98, 11, u"orphan", u""));
    EXPECT_EQ(project->GetEntryCacheCount(), 2u);
    project.reset();  // frees the waiting entries (the leak check would see them)
}

TEST(ProjectEntries, VoidAndDuplicateEntriesAreDropped) {
    CZovKVTConfigFileEx project;
    AddAll(project, kServiceEntries);
    // A dropped entry returns true as well, so the proof lies in the unchanged count and names
    // below: the first holder of an id keeps it.
    EXPECT_TRUE(project.AddEntry(kService, 1, 10, u"Other", u""));  // the service's id
    EXPECT_TRUE(project.AddEntry(kService, 1, 0, u"Void", u""));
    EXPECT_TRUE(project.AddEntry(kService, 1, 1, u"OdxId", u""));  // the ODX file's id
    EXPECT_TRUE(project.AddEntry(kNode, 13, 14, u"again", u""));
    EXPECT_EQ(project.GetEntryCacheCount(), 0u);
    EXPECT_EQ(project.GetServiceCount(), 1);
    EXPECT_EQ(project.GetServiceById(10)->GetODXId(), u"ReadId");
    EXPECT_EQ(project.GetParamById(14)->GetName(), u"N");
}

TEST(ProjectEntries, ReplacedRequestsAndRootsLeaveTheMaps) {
    CZovKVTConfigFileEx project;
    AddAll(project, kServiceEntries);

    // A new root of the request: the old root and everything below it go.
    EXPECT_TRUE(project.AddEntry(kStruct, 11, 30, u"newRoot", u""));
    // A request holds one root at a time, so the request and the id map must both lead to node 30.
    EXPECT_EQ(project.GetRequestById(11)->GetParams(), project.GetParamById(30));
    EXPECT_EQ(project.GetParamById(12), nullptr);
    EXPECT_EQ(project.GetParamById(14), nullptr);
    // An entry naming a deleted node as its parent waits instead of reaching it.
    EXPECT_TRUE(project.AddEntry(kNode, 13, 31, u"late", u""));
    EXPECT_EQ(project.GetEntryCacheCount(), 1u);
    // The old ids are free again.
    EXPECT_TRUE(project.AddEntry(kNode, 30, 14, u"reused", u""));
    EXPECT_EQ(project.GetParamById(14)->GetName(), u"reused");

    // A new request replaces the old one with its tree.
    EXPECT_TRUE(project.AddEntry(kRequest, 10, 40, u"Req2", u""));
    EXPECT_EQ(project.GetServiceById(10)->GetRequest(), project.GetRequestById(40));
    EXPECT_EQ(project.GetRequestById(11), nullptr);
    EXPECT_EQ(project.GetParamById(30), nullptr);
    EXPECT_EQ(project.GetParamById(14), nullptr);
    // Nodes 30 and 14 went with request 11, and no root entry was added for request 40.
    EXPECT_EQ(project.GetParamCount(), 1);  // the response's root
}

// A client may build a chain of structures as deep as it likes, entry by entry: replacing it
// and destroying the project take it apart whole, however much deeper than a thread's stack
// one call per level would reach.
TEST(ProjectEntries, TreesOfAnyDepthAreReplacedAndDestroyedWhole) {
    // Deep enough that a recursive teardown, with one call per level, would run out of stack.
    constexpr int64_t kDepth = 200000;
    CZovKVTConfigFileEx project;
    // Each structure takes the id before its own as parent, so chain(4) adds 5 to 200004 below
    // node 4. It stops at the first refusal, which fails the caller's ASSERT.
    const auto chain = [&](int64_t top) {
        for (int64_t id = top + 1; id <= top + kDepth; ++id)
            if (!project.AddEntry(kStruct, id - 1, id, u"N", u"")) return false;
        return true;
    };
    AddAll(project, {{kOdx, 0, 1, u"a.odx"}, {kService, 1, 2, u"S"}, {kRequest, 2, 3, u"R"}, {kStruct, 3, 4, u"root"}});
    ASSERT_TRUE(chain(4));
    // The chain's 200000 structures plus root 4.
    EXPECT_EQ(project.GetParamCount(), kDepth + 1);
    // A new root of the request: the chain below the old one goes.
    EXPECT_TRUE(project.AddEntry(kStruct, 3, 500000, u"root", u""));
    EXPECT_EQ(project.GetParamCount(), 1);
    ASSERT_TRUE(chain(500000));  // and this one goes with the project
}

TEST(ProjectEntries, ANodeUnderAKeyReplacesTheNodeHeldThere) {
    CZovKVTConfigFileEx project;
    AddAll(project, kServiceEntries);
    // Below a structure the entry's name is the key. The replaced node takes its subtree along, so
    // 14 disappears with 13.
    EXPECT_TRUE(project.AddEntry(kNode, 12, 50, u"S", u""));  // key "S" held structure 13
    EXPECT_EQ(project.GetParamById(13), nullptr);
    EXPECT_EQ(project.GetParamById(14), nullptr);
    EXPECT_EQ(project.GetParamById(12)->GetParent(), project.GetRequestById(11));
    EXPECT_EQ(static_cast<CZovKVTConfigParamStruct*>(project.GetParamById(12))->GetParam(u"S"),
              project.GetParamById(50));
}

TEST(ProjectEntries, FieldsTakeItemsAndStructuresTakeTheOtherKinds) {
    CZovKVTConfigFileEx project;
    AddAll(project, kServiceEntries);
    EXPECT_TRUE(project.AddEntry(kField, 13, 60, u"F", u""));
    // For an item the last argument is the index, and the field holds the item under that index
    // rather than under its name.
    EXPECT_TRUE(project.AddEntry(kItem, 60, 61, u"item", u"3"));
    EXPECT_TRUE(project.AddEntry(kItem, 13, 62, u"item", u"4"));  // below a structure: dropped
    EXPECT_TRUE(project.AddEntry(kNode, 60, 63, u"N", u""));      // below a field: dropped
    EXPECT_TRUE(project.AddEntry(kNode, 14, 64, u"N", u""));      // below a plain node: dropped
    EXPECT_TRUE(project.AddEntry(kNode, 61, 65, u"in item", u""));  // an item is a structure
    EXPECT_EQ(project.GetEntryCacheCount(), 0u);

    // The cast proves the class as well as the presence of the node, and the ASSERT stops the test
    // before a null item is used.
    auto* item = dynamic_cast<CZovKVTConfigParamFieldItem*>(project.GetParamById(61));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetIndex(), u"3");
    EXPECT_EQ(item->GetName(), u"item");
    EXPECT_EQ(static_cast<CZovKVTConfigParamField*>(project.GetParamById(60))->GetParam(u"3"), item);
    // The three adds returned true although nothing was made, so only the lookups show that these
    // entries were dropped.
    for (int64_t id : {62, 63, 64}) EXPECT_EQ(project.GetParamById(id), nullptr) << id;
    EXPECT_EQ(project.GetParamById(65)->GetParent(), item);
}

TEST(ProjectEntries, EachNodeTypeMakesItsClass) {
    // Type 8 is left out because items belong below a field, and 13 and 14 because they make
    // responses.
    const std::vector<std::pair<int64_t, const char*>> kinds = {
        {5, "CZovKVTConfigParamBase"},         {6, "CZovKVTConfigParamStruct"},  {7, "CZovKVTConfigParamField"},
        {9, "CZovKVTConfigParamEnvDataDesc"}, {10, "CZovKVTConfigParamEnvData"}, {11, "CZovKVTConfigParamDTC"},
        {12, "CZovKVTConfigParamMux"},         {15, "CZovKVTConfigParamDTCDesc"}, {16, "CZovKVTConfigParamMuxDesc"},
        {17, "CZovKVTConfigParamTable"},       {18, "CZovKVTConfigParamTableRow"},
    };
    CZovKVTConfigFileEx project;
    AddAll(project, kServiceEntries);
    int64_t id = 100;
    for (const auto& [type, className] : kinds) {
        // Each node needs its own name, k100 to k110, because all of them go below structure 13
        // and an equal key would replace the node before.
        EXPECT_TRUE(project.AddEntry(type, 13, id, u"k" + Zov::Platform::Widen(std::to_string(id)), u""));
        ASSERT_NE(project.GetParamById(id), nullptr) << type;
        EXPECT_EQ(project.GetParamById(id)->GetRuntimeClass().Name(), className);
        EXPECT_EQ(project.GetParamById(id)->GetNameVisible(), u"");
        ++id;
    }
    // The same numbers with a non-zero upper half are no node types.
    EXPECT_FALSE(project.AddEntry(int64_t(0x100000005), 13, 200, u"x", u""));
    EXPECT_EQ(project.GetParamById(200), nullptr);
}

TEST(ProjectEntries, ResponseTypesAndTheNegativeFlag) {
    CZovKVTConfigFileEx project;
    AddAll(project, kServiceEntries);
    // Type 13 makes an ordinary response just as type 4 does; only type 14 sets the negative flag.
    EXPECT_TRUE(project.AddEntry(13, 10, 70, u"R13", u""));
    EXPECT_TRUE(project.AddEntry(kNegative, 10, 71, u"R14", u""));
    EXPECT_FALSE(project.GetResponseById(20)->GetNegResponse());
    EXPECT_FALSE(project.GetResponseById(70)->GetNegResponse());
    EXPECT_TRUE(project.GetResponseById(71)->GetNegResponse());
    EXPECT_EQ(project.GetServiceById(10)->GetResponseCount(), 3);
    EXPECT_EQ(project.GetResponseById(71)->GetParent(), project.GetServiceById(10));
}

TEST(ProjectEntries, RefusedEntriesReturnFalseAndDoNotHoldUpLaterOnes) {
    CZovKVTConfigFileEx project;
    // Parent 0 means that no parent can ever arrive, so the service is refused at once. An unknown
    // parent other than 0 would make it wait.
    EXPECT_FALSE(project.AddEntry(kService, 0, 10, u"no parent", u""));
    EXPECT_EQ(project.GetEntryCacheCount(), 0u);
    AddAll(project, kServiceEntries);
    // The parents named from here on exist, so a wrong pairing of kinds is found at once and the
    // entry does not wait.
    EXPECT_FALSE(project.AddEntry(kNode, 10, 80, u"node below a service", u""));
    EXPECT_FALSE(project.AddEntry(kService, 10, 81, u"service below a service", u""));
    // A root has to be a structure: the same parent 11 takes a kStruct entry in the sample.
    EXPECT_FALSE(project.AddEntry(kNode, 11, 82, u"plain node as a root", u""));
    EXPECT_FALSE(project.AddEntry(kRequest, 1, 83, u"request below an ODX file", u""));
    EXPECT_FALSE(project.AddEntry(kOdx, 1, 84, u"ODX file below an ODX file", u""));
    EXPECT_FALSE(project.AddEntry(kRequest, 14, 85, u"request below a node", u""));
    EXPECT_EQ(project.GetEntryCacheCount(), 0u);
    // A good entry after the refused ones is still placed in its own call.
    EXPECT_TRUE(project.AddEntry(kResponse, 10, 86, u"fine", u""));
    EXPECT_NE(project.GetResponseById(86), nullptr);
}

TEST(ProjectEntries, CustomerTypesCallTheHookOfTheParentKind) {
    int alive = 0;
    HookedProject project;
    AddAll(project, kServiceEntries);
    auto data = ConfigTest::MakeTempData(&alive, 1, 1);
    // Registers the temporary data under id 90 so that entries can name it as their parent. The
    // test keeps ownership through data.
    project.UpdatePtrMap(data.get(), 90);

    // The literal is unsigned, so the 64-bit value is positive and its upper half is zero.
    const int64_t customer = int64_t(0xF0000001);
    EXPECT_TRUE(project.AddEntry(customer, 1, 101, u"a", u""));
    EXPECT_TRUE(project.AddEntry(customer, 10, 102, u"b", u""));
    EXPECT_TRUE(project.AddEntry(customer, 11, 103, u"c", u""));
    EXPECT_TRUE(project.AddEntry(customer, 20, 104, u"d", u""));
    // The lower half, 0xF0000000, is enough to mark a customer type, whereas an ordinary type with
    // a non-zero upper half is refused.
    EXPECT_TRUE(project.AddEntry(int64_t(0x12345678F0000000), 14, 105, u"e", u""));  // upper half ignored
    EXPECT_TRUE(project.AddEntry(customer, 90, 106, u"f", u""));
    // Temporary data takes customer entries only, and a customer entry needs a parent too. Neither
    // refused call reaches a hook, so 107 and 108 are absent from calls.
    EXPECT_FALSE(project.AddEntry(kNode, 90, 107, u"node below temporary data", u""));
    EXPECT_FALSE(project.AddEntry(customer, 0, 108, u"no parent", u""));
    EXPECT_EQ(project.calls, (std::vector<std::string>{"odx 101 a", "service 102 b", "request 103 c",
                                                       "response 104 d", "param 105 e", "temp 106 f"}));
    EXPECT_EQ(project.GetEntryCacheCount(), 0u);
    EXPECT_EQ(project.GetParamCount(), 4);

    // The project class itself creates nothing for them.
    CZovKVTConfigFileEx plain;
    AddAll(plain, kServiceEntries);
    EXPECT_TRUE(plain.AddEntry(customer, 10, 102, u"b", u""));
    // The one response is number 20 from the sample.
    EXPECT_EQ(plain.GetServiceById(10)->GetResponseCount(), 1);
}

TEST(ProjectEntries, AnEntryAddedFromAHookIsPlacedByTheSameCall) {
    HookedProject project;
    // Setting the flag before AddAll does no harm, as ordinary entries run no hook and response
    // 500 is added just once, by entry 400.
    project.addFromHook = true;
    AddAll(project, kServiceEntries);
    EXPECT_TRUE(project.AddEntry(int64_t(0xF0000000), 10, 400, u"x", u""));
    // Only entry 400 was recorded; response 500 went in without a hook call.
    EXPECT_EQ(project.calls.size(), 1u);
    ASSERT_NE(project.GetResponseById(500), nullptr);
    EXPECT_EQ(project.GetResponseById(500)->GetODXId(), u"FromHook");
    EXPECT_EQ(project.GetEntryCacheCount(), 0u);
}

TEST(ProjectEntries, BuildingFlagsAndCountersAreOnlyKept) {
    CZovKVTConfigFileEx project;
    EXPECT_FALSE(project.GetBuildOnDemand());
    project.SetBuildOnDemand(true);
    // The top bit is set, so the stored number is negative. The check below casts it back to
    // unsigned to compare all the bits.
    project.SetLastIdServer(int64_t(0xAAAAAAAAAAAAAAAA));
    project.SetLastIdClient(0x5555555555555555);
    EXPECT_TRUE(project.GetBuildOnDemand());
    EXPECT_EQ(uint64_t(project.GetLastIdServer()), 0xAAAAAAAAAAAAAAAAu);
    EXPECT_EQ(project.GetLastIdClient(), 0x5555555555555555);
    AddAll(project, kServiceEntries);
    // Adding entries with ids up to 21 must not move the counter, even with building on demand
    // switched on.
    EXPECT_EQ(project.GetLastIdClient(), 0x5555555555555555);
}
