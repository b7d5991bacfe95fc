// Request data trees built from a project's parameter tree and the units of a request.
#include "Runtime/LogicalHarness.h"

#include <Zov/KVTDataCollection/Data/ZovKVTDataField.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTRequestData.h>

#include <ZovKVTConfig/CZovKVTConfigParamField.h>
#include <ZovKVTConfig/CZovKVTConfigParamFieldItem.h>
#include <ZovKVTConfig/CZovKVTConfigParamStruct.h>

#include <gtest/gtest.h>

using namespace KVTTest;

namespace {

// Turns lists of request units into trees of data nodes and checks their shape, order, values and
// errors. SetUp configures one service with a fixed parameter tree; Build packs units of a
// parameter id and a text into a request for it, runs fn_CreateRequestData against the project and
// hands back nothing, or the kind, code and text of the error thrown. The tests walk the result by
// short name with InputNames and Child. Build without a second argument fills the fixture's root,
// and tests that need a fresh tree pass their own. The final test covers the conversion between
// texts and bytes.
template <class Node>
std::unique_ptr<Node> MakeNode(const std::u16string& name, int64_t id) {
    auto node = std::make_unique<Node>();
    node->SetName(name);
    node->SetId(id);
    return node;
}

// Request of service 10:
//   root 1: P0 (2), S (3) { P1 (4), P2 (5), Inner (6) { Deep (7) } },
//           F (8) { items "0" (9), "1" (10) { X (11) }, "2" (12) },
//           Stray (13) { a field item "0" (14) { Y (15) } }
class RequestDataTest : public ::testing::Test {
protected:
    // Units refer to parameters by id, so the ids set here are the ones the tests pass to
    // ValueUnit. CreatePtrMap comes last, once the whole tree hangs in the project; tests that add
    // nodes later call it again.
    void SetUp() override {
        CZovKVTConfigOdxEx* odx = project.AddOdxFile(u"DemoEcu.odx", {}, {});
        auto service = std::make_unique<CZovKVTConfigServiceEx>();
        service->SetId(100);
        auto request = std::make_unique<CZovKVTConfigRequestEx>();
        request->SetId(101);
        // The request's own parameter structure is the root of the configured tree; P0, S, F and
        // Stray are added directly below it.
        request->GetParams()->SetId(1);

        request->SetParam(MakeNode<CZovKVTConfigParamBase>(u"P0", 2), u"P0");
        auto s = MakeNode<CZovKVTConfigParamStruct>(u"S", 3);
        s->SetParam(MakeNode<CZovKVTConfigParamBase>(u"P1", 4), u"P1");
        s->SetParam(MakeNode<CZovKVTConfigParamBase>(u"P2", 5), u"P2");
        auto inner = MakeNode<CZovKVTConfigParamStruct>(u"Inner", 6);
        inner->SetParam(MakeNode<CZovKVTConfigParamBase>(u"Deep", 7), u"Deep");
        // Inner gets its child before the move, because the local pointer is empty afterwards. The
        // same holds for the other nodes handed over below.
        s->SetParam(std::move(inner), u"Inner");
        request->SetParam(std::move(s), u"S");

        auto f = MakeNode<CZovKVTConfigParamField>(u"F", 8);
        for (int i = 0; i < 3; ++i) {
            // The ids are 9, 10 and 12: the third item skips 11, which belongs to X inside the
            // second item.
            auto item = MakeNode<CZovKVTConfigParamFieldItem>(u"F", 9 + i + (i == 2 ? 1 : 0));
            if (i == 1) item->SetParam(MakeNode<CZovKVTConfigParamBase>(u"X", 11), u"X");
            // A field's item is added under its index text, here "0", "1" or "2", while its name
            // stays "F" for all three.
            f->SetParam(std::move(item), std::u16string(1, char16_t(u'0' + i)));
        }
        request->SetParam(std::move(f), u"F");

        auto stray = MakeNode<CZovKVTConfigParamStruct>(u"Stray", 13);
        auto strayItem = MakeNode<CZovKVTConfigParamFieldItem>(u"Item", 14);
        // Below a structure the item is added under its name, so its index text is set by hand.
        // The item thus looks complete, and what makes a unit for Y fail is the parent that is no
        // field.
        strayItem->SetIndex(u"0");
        strayItem->SetParam(MakeNode<CZovKVTConfigParamBase>(u"Y", 15), u"Y");
        stray->SetParam(std::move(strayItem), u"Item");
        request->SetParam(std::move(stray), u"Stray");

        service->SetRequest(std::move(request));
        odx->AddService(std::move(service));
        project.CreatePtrMap();
    }

    // Builds the tree for the units; the error's kind, code and text when it throws.
    std::optional<std::tuple<std::string, uint32_t, std::u16string>> Build(const std::vector<DataMessage>& units) {
        return Build(units, root);
    }
    // Error kinds other than the two caught here leave the method and fail the test as an
    // unexpected exception. The kind is returned as text so that a test can tell the two classes
    // apart even where code and text would agree.
    std::optional<std::tuple<std::string, uint32_t, std::u16string>> Build(const std::vector<DataMessage>& units,
                                                                           CZovKVTDataStructure& into) {
        StdServiceExMessage request = ServiceUnit(100, 0x04);
        for (const DataMessage& unit : units) AddData(request, unit);
        try {
            // Success means a return value of 0 and no exception. When the call throws, this
            // comparison is never made and the catch blocks supply the result.
            EXPECT_EQ(CZovKVTRequestData::fn_CreateRequestData(request, project, into), 0);
        } catch (const CZovKVTErrorSystem& e) {
            return std::make_tuple(std::string("system"), e.fn_GetErrorCode(), e.fn_GetErrorString());
        } catch (const CZovKVTErrorRuntime& e) {
            return std::make_tuple(std::string("runtime"), e.fn_GetErrorCode(), e.fn_GetErrorString());
        }
        return std::nullopt;
    }
    // Lists the input parameters by position, so a comparison with the result checks the order of
    // the nodes as well as their presence.
    static std::vector<std::u16string> InputNames(const CZovKVTDataStructure& structure) {
        std::vector<std::u16string> names;
        for (uint32_t i = 0; i < structure.GetParameterInCount(); ++i)
            names.push_back(structure.GetParameterInByIndex(i)->fn_GetShortname());
        return names;
    }
    // Passes a null node through and gives null for a node that is no structure, so calls can be
    // nested: Child(Child(s, u"Inner"), u"Deep") gives null rather than crashing when Inner was
    // not made.
    static CZovKVTDataBase* Child(CZovKVTDataBase* node, const std::u16string& name) {
        CZovKVTDataStructure* structure = node ? node->fn_AsStructure() : nullptr;
        return structure ? structure->fn_GetParameterBySName(name) : nullptr;
    }

    // Each test runs on a new fixture object, so nodes that one test adds to the project are not
    // seen by another.
    CZovKVTConfigFileEx project;
    CZovKVTDataStructure root;
};

TEST_F(RequestDataTest, NoUnitsLeaveTheRootEmpty) {
    // An empty optional means that no error was thrown, so EXPECT_FALSE around Build asserts
    // success throughout this file.
    EXPECT_FALSE(Build({}));
    EXPECT_EQ(root.GetParameterInCount(), 0u);
}

TEST_F(RequestDataTest, ParametersOfOneStructureShareItInUnitOrder) {
    EXPECT_FALSE(Build({ValueUnit(5, u"two"), ValueUnit(4, u"one"), ValueUnit(2, u"top")}));
    // S comes before P0 because the first unit lies below S, although P0 is configured first. The
    // second unit finds S already made and joins it, so S appears once.
    EXPECT_EQ(InputNames(root), (std::vector<std::u16string>{u"S", u"P0"}));
    CZovKVTDataBase* s = Child(&root, u"S");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(InputNames(*s->fn_AsStructure()), (std::vector<std::u16string>{u"P2", u"P1"}));
    EXPECT_EQ(Child(s, u"P1")->fn_GetValueAsString(), u"one");
    EXPECT_EQ(Child(s, u"P2")->fn_GetValueAsString(), u"two");
    EXPECT_EQ(Child(&root, u"P0")->fn_GetValueAsString(), u"top");
}

TEST_F(RequestDataTest, ADeeperParameterMakesTheStructuresAboveIt) {
    // Unit 7 has to create S and then Inner before Deep has a place. P1 comes second and is
    // therefore placed behind Inner, against the configured order.
    EXPECT_FALSE(Build({ValueUnit(7, u"deep"), ValueUnit(4, u"p1")}));
    CZovKVTDataBase* s = Child(&root, u"S");
    EXPECT_EQ(InputNames(*s->fn_AsStructure()), (std::vector<std::u16string>{u"Inner", u"P1"}));
    EXPECT_EQ(Child(Child(s, u"Inner"), u"Deep")->fn_GetValueAsString(), u"deep");
}

TEST_F(RequestDataTest, AParameterOfAFieldItemLandsInThatItem) {
    EXPECT_FALSE(Build({ValueUnit(11, u"x")}));
    CZovKVTDataBase* node = Child(&root, u"F");
    ASSERT_NE(node, nullptr);
    CZovKVTDataField* field = node->fn_AsField();
    ASSERT_NE(field, nullptr);
    // One value for the item "1" brings the whole field with its three configured items. The items
    // share the name "F", so only their position tells them apart.
    ASSERT_EQ(field->fn_GetStructureCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(field->fn_GetStructureByIndex(i)->fn_GetShortname(), u"F");
    EXPECT_EQ(field->fn_GetStructureByIndex(0)->GetParameterInCount(), 0u);
    EXPECT_EQ(Child(field->fn_GetStructureByIndex(1), u"X")->fn_GetValueAsString(), u"x");
}

TEST_F(RequestDataTest, TheFirstValueOfAParameterCounts) {
    // The repeated id is no error: the second unit is passed over and the value already in the
    // tree stays.
    EXPECT_FALSE(Build({ValueUnit(4, u"first"), ValueUnit(4, u"second")}));
    EXPECT_EQ(Child(Child(&root, u"S"), u"P1")->fn_GetValueAsString(), u"first");
}

TEST_F(RequestDataTest, TheNetUnitIsNoParameter) {
    // A unit with id 0 neither creates a node nor fails as an unknown id, so P0 is all that
    // remains.
    EXPECT_FALSE(Build({ValueUnit(0, u"3"), ValueUnit(2, u"v")}));
    EXPECT_EQ(InputNames(root), (std::vector<std::u16string>{u"P0"}));
}

TEST_F(RequestDataTest, AnOddByteCountDropsTheLastByte) {
    DataMessage unit = ValueUnit(2, u"ab");
    // The text takes two bytes a character, four in all. The fifth byte has no partner and is left
    // out instead of spoiling the text or failing the request.
    unit.bytes.push_back('c');
    EXPECT_FALSE(Build({unit}));
    EXPECT_EQ(Child(&root, u"P0")->fn_GetValueAsString(), u"ab");
}

TEST_F(RequestDataTest, FailuresNameTheirCause) {
    struct Case {
        const char* what;
        int64_t node;
        std::string kind;
        uint32_t code;
        const char16_t* text;
    };
    // Id 999 is configured nowhere and gives a system error with code 7. Id 15 exists, but its
    // field item hangs below the structure Stray, which gives a runtime error with code 0.
    const Case cases[] = {
        {"unknown id", 999, "system", 7, CZovKVTRequestData::kInvalidParameterText},
        {"item below a structure", 15, "runtime", 0, CZovKVTRequestData::kBuildFailedText},
    };
    for (const Case& c : cases) {
        // A new tree for each case, so that the P0 found at the end comes from this case's first
        // unit and not from the case before.
        CZovKVTDataStructure tree;
        const auto error = Build({ValueUnit(2, u"kept"), ValueUnit(c.node, u"v")}, tree);
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(std::get<0>(*error), c.kind) << c.what;
        EXPECT_EQ(std::get<1>(*error), c.code) << c.what;
        EXPECT_EQ(std::get<2>(*error), c.text) << c.what;
        // Units handled before the failure stay in the tree.
        EXPECT_NE(Child(&tree, u"P0"), nullptr) << c.what;
    }
}

// A parameter that a client placed far deeper than any database nests (a chain of structures
// built entry by entry) fails the request instead of the thread that builds it.
TEST_F(RequestDataTest, AParameterDeeperThanAnyDatabaseNestsFailsTheRequest) {
    project.SetBuildOnDemand(true);
    // The entries 1000 to 200999 are structures, each below the one before, starting under S (3);
    // the leaf is 201000. The second Build names entry 1100, which has 100 structures of the chain
    // above it.
    constexpr int64_t kFirst = 1000, kDepth = 200000;
    ASSERT_TRUE(project.AddEntry(6, 3, kFirst, u"N", u""));
    for (int64_t id = kFirst + 1; id < kFirst + kDepth; ++id) ASSERT_TRUE(project.AddEntry(6, id - 1, id, u"N", u""));
    ASSERT_TRUE(project.AddEntry(5, kFirst + kDepth - 1, kFirst + kDepth, u"Leaf", u""));
    const auto error = Build({ValueUnit(kFirst + kDepth, u"v")});
    ASSERT_TRUE(error);
    EXPECT_EQ(std::get<0>(*error), "runtime");
    EXPECT_EQ(std::get<2>(*error), CZovKVTRequestData::kBuildFailedText);
    // As deep as a database may nest, the tree is built.
    EXPECT_FALSE(Build({ValueUnit(kFirst + 100, u"")}));
}

TEST_F(RequestDataTest, AnItemPositionBeyondTheFieldFails) {
    // The data field gets as many items as are configured (4 now), so the item with index
    // text "7" has no place in it.
    auto* f = dynamic_cast<CZovKVTConfigParamField*>(project.GetParamById(8));
    ASSERT_NE(f, nullptr);
    auto extra = MakeNode<CZovKVTConfigParamFieldItem>(u"F", 20);
    extra->SetParam(MakeNode<CZovKVTConfigParamBase>(u"Z", 21), u"Z");
    f->SetParam(std::move(extra), u"7");
    // The nodes 20 and 21 were added after SetUp built the map, so it is built again before a unit
    // refers to them by id.
    project.CreatePtrMap();
    const auto error = Build({ValueUnit(21, u"z")});
    ASSERT_TRUE(error);
    EXPECT_EQ(std::get<0>(*error), "runtime");
}

// Item index texts are read as wcstoul reads them, sign included: "+2" is the third item, "-1"
// names none and fails the request.
TEST_F(RequestDataTest, ItemIndexTextsAreReadWithTheirSign) {
    auto* f = dynamic_cast<CZovKVTConfigParamField*>(project.GetParamById(8));
    ASSERT_NE(f, nullptr);
    auto plus = MakeNode<CZovKVTConfigParamFieldItem>(u"F", 20);
    plus->SetParam(MakeNode<CZovKVTConfigParamBase>(u"Z", 21), u"Z");
    f->SetParam(std::move(plus), u"+2");
    auto minus = MakeNode<CZovKVTConfigParamFieldItem>(u"F", 22);
    minus->SetParam(MakeNode<CZovKVTConfigParamBase>(u"W", 23), u"W");
    f->SetParam(std::move(minus), u"-1");
    project.CreatePtrMap();
    ASSERT_FALSE(Build({ValueUnit(21, u"z")}));
    CZovKVTDataBase* node = Child(&root, u"F");
    CZovKVTDataField* field = node ? node->fn_AsField() : nullptr;
    ASSERT_NE(field, nullptr);
    // Three items come from SetUp and two from this test. The count follows the configured items,
    // whatever their index texts say.
    ASSERT_EQ(field->fn_GetStructureCount(), 5u);
    // "+2" reads as 2, so Z lands at position 2, the same place that the configured item "2"
    // names.
    EXPECT_NE(field->fn_GetStructureByIndex(2)->fn_GetParameterBySName(u"Z"), nullptr);
    EXPECT_EQ(field->fn_GetStructureByIndex(0)->fn_GetParameterBySName(u"Z"), nullptr);
    CZovKVTDataStructure other;
    // wcstoul turns "-1" into the largest unsigned value, far beyond the five positions. A
    // separate tree keeps the failed run away from the one checked above.
    const auto error = Build({ValueUnit(23, u"w")}, other);
    ASSERT_TRUE(error);
    EXPECT_EQ(std::get<0>(*error), "runtime");
}

TEST_F(RequestDataTest, OnlyTheAnnouncedUnitsAreRead) {
    // The request is made by hand instead of through Build because its count has to be changed
    // after the units are added.
    StdServiceExMessage request = ServiceUnit(100, 0x04);
    AddData(request, ValueUnit(2, u"a"));
    AddData(request, ValueUnit(999, u"unknown"));
    // The second unit has an unknown id and would throw if it were read, so the plain return of 0
    // shows that reading stops after one.
    request.dataCount = 1;
    EXPECT_EQ(CZovKVTRequestData::fn_CreateRequestData(request, project, root), 0);
    // A count beyond the units carried reads no further than they go.
    request.dataCount = 50;
    // Unit 999 is taken out first: with a count of 50 it would now be reached and fail the request
    // for another reason.
    request.data.pop_back();
    CZovKVTDataStructure other;
    EXPECT_EQ(CZovKVTRequestData::fn_CreateRequestData(request, project, other), 0);
    EXPECT_EQ(InputNames(other), (std::vector<std::u16string>{u"P0"}));
}

TEST(RequestDataText, TextsAndBytesConvertBothWays) {
    std::vector<uint8_t> bytes;
    CZovKVTRequestData::fn_CreateByteArrayFromCString(u"", bytes);
    // The empty text becomes one zero character, two bytes. A text with content gets no
    // terminator: the two characters below give exactly four bytes.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 0}));
    bytes.clear();
    CZovKVTRequestData::fn_CreateByteArrayFromCString(u"A\u0142", bytes);
    // Characters are written low byte first, so U+0142 becomes 0x42, 0x01.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'A', 0, 0x42, 0x01}));
    EXPECT_EQ(CZovKVTRequestData::fn_CreateCStringFromByteArray(bytes), u"A\u0142");
    // A single byte is not a whole character and gives the empty text.
    EXPECT_EQ(CZovKVTRequestData::fn_CreateCStringFromByteArray({'x'}), u"");
}

}  // namespace
