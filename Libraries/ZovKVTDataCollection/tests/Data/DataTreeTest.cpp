/*
 * Checks the data tree of parameters, structures and fields, and the responses that hold such
 * trees, through their public calls. A structure keeps its children in two orders, an input order
 * filled by the plain create calls and a coding order filled by the Dc calls, with one name map
 * over both. Entering the coding order gives a child its parent, siblings, byte position and
 * depth, so the tests build a tree in a chosen call order and then read those values back.
 * Removal, renaming and copying are checked against the same links, counts and names, and
 * BuildDecoded supplies the sample tree for the copies of structures and responses.
 */
#include <Zov/KVTDataCollection/Data/ZovKVTDataField.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataResponse.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>

#include <gtest/gtest.h>

namespace {

// --- Creating children --------------------------------------------------------------------

TEST(DataStructureTest, PlainCreateReturnsTheExistingChildOfTheSameClassOnly) {
    CZovKVTDataStructure request(u"Request");
    CZovKVTDataParameter* first = request.fn_CreateNewParameter(u"A", u"5");
    ASSERT_NE(first, nullptr);
    // A repeated create is a lookup: it hands back the first node and drops the new value, so the
    // text stays 5 and does not become 7.
    EXPECT_EQ(request.fn_CreateNewParameter(u"A", u"7"), first);
    EXPECT_EQ(first->fn_GetValueAsString(), u"5");
    EXPECT_EQ(first->fn_GetShortname(), u"A");

    // All kinds of children share one set of names, so a name held by a parameter refuses a
    // structure or a field with null, from the plain and the Dc call alike.
    EXPECT_EQ(request.fn_CreateNewStructure(u"A"), nullptr);
    EXPECT_EQ(request.fn_CreateNewField(u"A"), nullptr);
    EXPECT_EQ(request.fn_CreateNewStructureDc(u"A"), nullptr);
    EXPECT_EQ(request.fn_GetParameterCount(), 0u);  // a refused create changes nothing
    EXPECT_EQ(request.GetParameterInCount(), 1u);

    // The same rule seen from the other kinds: a structure and a field are each returned again to
    // a create of their own kind and refused to a parameter.
    CZovKVTDataStructure* inner = request.fn_CreateNewStructure(u"S");
    EXPECT_EQ(request.fn_CreateNewStructure(u"S"), inner);
    EXPECT_EQ(request.fn_CreateNewParameter(u"S", u""), nullptr);
    CZovKVTDataField* field = request.fn_CreateNewField(u"F");
    EXPECT_EQ(request.fn_CreateNewField(u"F"), field);
    EXPECT_EQ(request.fn_CreateNewParameterDc(u"F"), nullptr);

    // Names are case-sensitive.
    EXPECT_NE(request.fn_CreateNewParameter(u"a", u""), first);
}

// Each node is asked for all three kinds and may answer only to its own. The local Derived type
// shows that a subclass of the structure still counts as a structure.
TEST(DataStructureTest, EveryNodeAnswersAsItsOwnKindOnly) {
    struct Derived : CZovKVTDataStructure {};
    CZovKVTDataParameter parameter(u"P");
    CZovKVTDataStructure structure(u"S");
    CZovKVTDataField field(u"F");
    Derived derived;
    const CZovKVTDataBase* nodes[] = {&parameter, &structure, &field, &derived};
    for (const CZovKVTDataBase* node : nodes) {
        EXPECT_EQ(node->fn_AsParameter() != nullptr, node == &parameter);
        EXPECT_EQ(node->fn_AsField() != nullptr, node == &field);
        EXPECT_EQ(node->fn_AsStructure() != nullptr, node == &structure || node == &derived);
        // The kind query must give the very address dynamic_cast gives, or null where the cast
        // gives null, so that it can stand in for the cast. The const is taken off because the
        // cast's target type is not const.
        auto* mutableNode = const_cast<CZovKVTDataBase*>(node);
        EXPECT_EQ(static_cast<void*>(mutableNode->fn_AsStructure()), dynamic_cast<CZovKVTDataStructure*>(mutableNode));
    }
}

// A plain create files the node by name and input order only. Parent, siblings, position and depth
// keep their starting values until a Dc call puts the node into the coding order.
TEST(DataStructureTest, NewNodesStartUnpositionedWithAnalysisOn) {
    CZovKVTDataStructure request;
    CZovKVTDataParameter* p = request.fn_CreateNewParameter(u"A", u"1");
    EXPECT_EQ(p->fn_GetParentData(), nullptr);
    EXPECT_EQ(p->fn_GetPreviousData(), nullptr);
    EXPECT_EQ(p->fn_GetNextData(), nullptr);
    EXPECT_EQ(p->fn_GetCurrentPduPos(), 0u);
    EXPECT_EQ(p->fn_GetCurrentDepth(), 0u);
    EXPECT_EQ(p->fn_GetCurrentSize(), 0u);
    EXPECT_EQ(p->fn_GetAnalyzePosParam(), 1);
    EXPECT_EQ(p->fn_GetFillByte(), 0u);
    EXPECT_FALSE(p->GetIsMapping());
    EXPECT_TRUE(p->fn_GetUnit().empty());
}

// The caller enters the inputs as A, B while coding asks for them as B, A. The Dc calls must find
// the existing nodes by name and append them to the coding order, leaving the input order as it
// was.
TEST(DataStructureTest, EncoderRepositionsInputsInCodingOrder) {
    CZovKVTDataStructure request(u"Request");
    CZovKVTDataParameter* a = request.fn_CreateNewParameter(u"A", u"1");
    CZovKVTDataParameter* b = request.fn_CreateNewParameter(u"B", u"2");
    EXPECT_EQ(request.fn_GetParameterCount(), 0u);
    EXPECT_EQ(request.GetParameterInCount(), 2u);

    // No new node is made here: the returned pointer is the input itself, now also listed in the
    // coding order.
    EXPECT_EQ(request.fn_CreateNewParameterDc(u"B"), b);
    EXPECT_EQ(request.fn_CreateNewParameterDc(u"A"), a);
    EXPECT_EQ(request.fn_GetParameterByIndex(0), b);
    EXPECT_EQ(request.fn_GetParameterByIndex(1), a);
    EXPECT_EQ(request.fn_GetParameterByIndex(2), nullptr);
    EXPECT_EQ(request.GetParameterInByIndex(0), a);
    EXPECT_EQ(request.GetParameterInByIndex(1), b);
    EXPECT_EQ(request.GetParameterInByIndex(2), nullptr);
    // Sibling links follow the coding order and not the input order, so B comes before A although
    // A was entered first.
    EXPECT_EQ(a->fn_GetPreviousData(), b);
    EXPECT_EQ(b->fn_GetNextData(), a);
    EXPECT_EQ(a->fn_GetParentData(), &request);
    EXPECT_EQ(b->fn_GetParentData(), &request);
    EXPECT_EQ(a->fn_GetValueAsString(), u"1");  // reuse keeps the input's value

    // A child made for coding joins the name map but not the input order.
    CZovKVTDataParameter* c = request.fn_CreateNewParameterDc(u"C");
    // C is found by name like the inputs, yet the input count stays at 2 and its value is empty,
    // as no caller supplied one.
    EXPECT_EQ(request.fn_GetParameterBySName(u"C"), c);
    EXPECT_EQ(request.GetParameterInCount(), 2u);
    EXPECT_TRUE(c->fn_GetValueAsString().empty());
    EXPECT_EQ(request.fn_GetParameterBySName(u"absent"), nullptr);
}

// A new child is placed at the parent's position plus the bytes the parent covers so far: 2 + 0 =
// 2 for P1, and 2 + 3 = 5 for P2 once P1 has reported its 3 bytes.
TEST(DataStructureTest, ChildrenStartWhereTheCoveredBytesEnd) {
    CZovKVTDataStructure request;
    request.fn_SetCurrentPduPos(2);
    CZovKVTDataParameter* first = request.fn_CreateNewParameterDc(u"P1");
    EXPECT_EQ(first->fn_GetCurrentPduPos(), 2u);
    // The two calls do different halves of the work: the first sets the node's own size, the
    // second adds to its ancestors only. Without the second the parent would still cover 0 bytes
    // and P2 would start at 2, on top of P1.
    first->fn_SetCurrentSize(3);
    first->fn_AddSizeToParents(3);
    EXPECT_EQ(first->fn_GetCurrentSize(), 3u);
    EXPECT_EQ(request.fn_GetCurrentSize(), 3u);
    CZovKVTDataParameter* second = request.fn_CreateNewParameterDc(u"P2");
    EXPECT_EQ(second->fn_GetCurrentPduPos(), 5u);
}

// The size climbs the parent links from the leaf through item and field to the root, so each of
// those must have been set when the child was made. The leaf's own size stays 0, because it has to
// be set separately.
TEST(DataStructureTest, SizeGrowsEveryAncestor) {
    CZovKVTDataStructure request;
    CZovKVTDataField* field = request.fn_CreateNewFieldDc(u"F");
    CZovKVTDataStructure* item = field->fn_CreateNewStructure(u"Item");
    CZovKVTDataParameter* leaf = item->fn_CreateNewParameterDc(u"P");
    leaf->fn_AddSizeToParents(4);
    EXPECT_EQ(leaf->fn_GetCurrentSize(), 0u);
    EXPECT_EQ(item->fn_GetCurrentSize(), 4u);
    EXPECT_EQ(field->fn_GetCurrentSize(), 4u);
    EXPECT_EQ(request.fn_GetCurrentSize(), 4u);
}

TEST(DataStructureTest, DepthsFollowStructureNesting) {
    CZovKVTDataStructure outer;
    outer.fn_SetCurrentDepth(1);
    EXPECT_EQ(outer.fn_CreateNewParameterDc(u"P")->fn_GetCurrentDepth(), 1u);
    CZovKVTDataField* field = outer.fn_CreateNewFieldDc(u"F");
    EXPECT_EQ(field->fn_GetCurrentDepth(), 1u);
    EXPECT_EQ(outer.fn_CreateNewStructureDc(u"S")->fn_GetCurrentDepth(), 2u);
    EXPECT_EQ(field->fn_CreateNewStructure(u"I")->fn_GetCurrentDepth(), 2u);
}

// --- Ownership: every node is deleted exactly once (the sanitizers watch these) -----------

TEST(DataStructureTest, ChildTwiceInCodingOrderIsRemovedOnce) {
    CZovKVTDataStructure s;
    CZovKVTDataParameter* a = s.fn_CreateNewParameter(u"A", u"1");
    CZovKVTDataParameter* b = s.fn_CreateNewParameterDc(u"B");
    // The coding order becomes B, A, A with one node behind both A entries. Since a node has a
    // single pair of sibling links, linking the second entry to the one before it makes A its own
    // neighbour.
    EXPECT_EQ(s.fn_CreateNewParameterDc(u"A"), a);
    EXPECT_EQ(s.fn_CreateNewParameterDc(u"A"), a);  // right behind itself: its own sibling
    EXPECT_EQ(a->fn_GetNextData(), a);
    EXPECT_EQ(a->fn_GetPreviousData(), a);
    ASSERT_EQ(s.fn_GetParameterCount(), 3u);

    // One call drops both entries of A, taking the count from 3 to 1, but may delete the node only
    // once. B must not keep a link to it, so both its links end in null.
    s.fn_Remove(u"A");
    EXPECT_EQ(s.fn_GetParameterCount(), 1u);
    EXPECT_EQ(s.fn_GetParameterByIndex(0), b);
    EXPECT_EQ(s.GetParameterInCount(), 0u);  // the removed input is gone from there too
    EXPECT_EQ(s.fn_GetParameterBySName(u"A"), nullptr);
    EXPECT_EQ(b->fn_GetNextData(), nullptr);
    EXPECT_EQ(b->fn_GetPreviousData(), nullptr);
}

TEST(DataStructureTest, RemoveBridgesTheLinksOverTheRemovedNode) {
    CZovKVTDataStructure s;
    CZovKVTDataParameter* a = s.fn_CreateNewParameterDc(u"A");
    // The removed structure has a child of its own, so removing B has to free a whole subtree and
    // not just one node.
    s.fn_CreateNewStructureDc(u"B")->fn_CreateNewParameterDc(u"Inner");
    CZovKVTDataParameter* c = s.fn_CreateNewParameterDc(u"C");
    s.fn_Remove(u"B");
    // A and C were linked only through B, so removal has to join them to each other, or both would
    // point at freed memory.
    EXPECT_EQ(a->fn_GetNextData(), c);
    EXPECT_EQ(c->fn_GetPreviousData(), a);
    EXPECT_EQ(s.fn_GetParameterCount(), 2u);

    s.fn_Remove(u"unknown");  // nothing happens
    EXPECT_EQ(s.fn_GetParameterCount(), 2u);
}

TEST(DataStructureTest, DuplicatesLinkedInARingAreRemovedWithoutEndlessWalk) {
    CZovKVTDataStructure s;
    s.fn_CreateNewParameterDc(u"A");
    s.fn_CreateNewParameterDc(u"B");
    s.fn_CreateNewParameterDc(u"A");  // A <-> B now link both ways
    // Appending C leaves previous links that run in a circle: C leads to A, A to B and B back to
    // A. A walk that stops only at null would never end while looking for the neighbour that
    // remains.
    CZovKVTDataParameter* c = s.fn_CreateNewParameterDc(u"C");
    s.fn_Remove(u"A");
    s.fn_Remove(u"B");
    EXPECT_EQ(s.fn_GetParameterCount(), 1u);
    // With A and B gone nothing stands before C, so its link must be null.
    EXPECT_EQ(c->fn_GetPreviousData(), nullptr);
}

TEST(DataStructureTest, RenameMovesTheKeyOnlyAndKeepsOwnership) {
    CZovKVTDataStructure s;
    CZovKVTDataParameter* a = s.fn_CreateNewParameter(u"A", u"1");
    CZovKVTDataParameter* b = s.fn_CreateNewParameter(u"B", u"2");
    // Only the key in the name map changes. Until the node is renamed too, lookups go by A2 while
    // the node calls itself A.
    s.Rename(u"A", u"A2");
    EXPECT_EQ(s.fn_GetParameterBySName(u"A"), nullptr);
    EXPECT_EQ(s.fn_GetParameterBySName(u"A2"), a);
    EXPECT_EQ(a->fn_GetShortname(), u"A");  // the caller renames the node itself
    // Renaming a key that does not exist must not create an entry under the new name.
    s.Rename(u"missing", u"X");
    EXPECT_EQ(s.fn_GetParameterBySName(u"X"), nullptr);

    // Taking over a name in use leaves the displaced child owned and reachable by index.
    s.Rename(u"A2", u"B");
    // The key B now leads to the first node. The second has no key any more but keeps index 1 in
    // the input order, which still lists it.
    EXPECT_EQ(s.fn_GetParameterBySName(u"B"), a);
    EXPECT_EQ(s.GetParameterInByIndex(1), b);
    // Removing by the node's own short name finds the node under any key.
    s.fn_CreateNewParameterDc(u"B");
    // The create above asked for B and so got the node that calls itself A. Removing A takes out
    // that node together with its key B, and the displaced node is not put back under that name.
    s.fn_Remove(u"A");
    EXPECT_EQ(s.fn_GetParameterBySName(u"B"), nullptr);
}

// --- Copies ---------------------------------------------------------------------------------

CZovKVTDataStructure* BuildDecoded(CZovKVTDataStructure& s) {
    // The properties set here mostly differ from those of a new node, for example fill byte 0xFF
    // instead of 0 and analysis flag 0 instead of 1, so a copy that left one out would show it.
    s.fn_SetSName(u"Resp");
    s.fn_SetCurrentPduPos(1);
    CZovKVTDataParameter* p = s.fn_CreateNewParameterDc(u"SID");
    p->fn_SetValue(u"98");
    p->fn_SetUnit(u"km/h");
    p->SetIsMapping(true);
    p->fn_SetCurrentSize(1);
    p->fn_SetFillByte(0xFF);
    p->fn_SetAnalyzePosParam(0);
    // Raises the size of the structure from 0 to 1, so the field made next starts at 1 + 1 = 2.
    p->fn_AddSizeToParents(1);
    CZovKVTDataField* field = s.fn_CreateNewFieldDc(u"Items");
    // Both items bear the same name because a field makes a new item on each call. The values 1
    // and 2 tell them apart in the copy.
    field->fn_CreateNewStructure(u"Item")->fn_CreateNewParameterDc(u"X")->fn_SetValue(u"1");
    field->fn_CreateNewStructure(u"Item")->fn_CreateNewParameterDc(u"X")->fn_SetValue(u"2");
    return &s;
}

TEST(DataStructureTest, CloneIsADeepCopyOfTheCodingOrder) {
    CZovKVTDataStructure source;
    BuildDecoded(source);
    source.fn_CreateNewParameter(u"InputOnly", u"x");  // not positioned: not copied
    std::unique_ptr<CZovKVTDataBase> copyBase = source.Clone();
    auto* copy = dynamic_cast<CZovKVTDataStructure*>(copyBase.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->fn_GetShortname(), u"Resp");
    EXPECT_EQ(copy->fn_GetCurrentPduPos(), 1u);
    EXPECT_EQ(copy->fn_GetCurrentSize(), 1u);
    ASSERT_EQ(copy->fn_GetParameterCount(), 2u);
    // Input that never entered the coding order is missing from the copy by name as well, and the
    // copy's input order is empty.
    EXPECT_EQ(copy->fn_GetParameterBySName(u"InputOnly"), nullptr);
    EXPECT_EQ(copy->GetParameterInCount(), 0u);

    auto* p = dynamic_cast<CZovKVTDataParameter*>(copy->fn_GetParameterBySName(u"SID"));
    ASSERT_NE(p, nullptr);
    // The copy has a node of its own with the same content, and its parent link must lead to the
    // copy, not back into the source.
    EXPECT_NE(p, source.fn_GetParameterBySName(u"SID"));
    EXPECT_EQ(p->fn_GetValueAsString(), u"98");
    EXPECT_EQ(p->fn_GetUnit(), u"km/h");
    EXPECT_TRUE(p->GetIsMapping());
    EXPECT_EQ(p->fn_GetFillByte(), 0xFF);
    EXPECT_EQ(p->fn_GetAnalyzePosParam(), 0);
    EXPECT_EQ(p->fn_GetParentData(), copy);

    auto* field = dynamic_cast<CZovKVTDataField*>(copy->fn_GetParameterByIndex(1));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->fn_GetPreviousData(), p);
    EXPECT_EQ(field->fn_GetParentData(), copy);
    ASSERT_EQ(field->fn_GetStructureCount(), 2u);
    // The links are rebuilt at every level: items point to the copied field and to each other,
    // never to nodes of the source.
    EXPECT_EQ(field->fn_GetStructureByIndex(0)->fn_GetParentData(), field);
    EXPECT_EQ(field->fn_GetStructureByIndex(1)->fn_GetPreviousData(), field->fn_GetStructureByIndex(0));
    EXPECT_EQ(field->fn_GetStructureByIndex(1)->fn_GetParameterBySName(u"X")->fn_GetValueAsString(), u"2");

    copyBase.reset();  // the source stays intact
    EXPECT_EQ(source.fn_GetParameterBySName(u"SID")->fn_GetValueAsString(), u"98");
}

// The coding order A, B, A holds two nodes in three entries. The copy must repeat that sharing,
// with one new node at index 0 and 2; two separate nodes would no longer be the same child.
TEST(DataStructureTest, CloneKeepsADuplicatedEntryAsOneNode) {
    CZovKVTDataStructure source;
    source.fn_CreateNewParameterDc(u"A");
    source.fn_CreateNewParameterDc(u"B");
    source.fn_CreateNewParameterDc(u"A");
    auto copyBase = source.Clone();
    auto* copy = static_cast<CZovKVTDataStructure*>(copyBase.get());
    ASSERT_EQ(copy->fn_GetParameterCount(), 3u);
    EXPECT_EQ(copy->fn_GetParameterByIndex(0), copy->fn_GetParameterByIndex(2));
    EXPECT_EQ(copy->fn_GetParameterBySName(u"A"), copy->fn_GetParameterByIndex(0));
}

// A structure cloned over from one of its own descendants must not read freed nodes.
class CloneTarget : public CZovKVTDataStructure {
public:
    // Gives the tests access to the Clone call that fills this object from a source, in place of
    // the one that returns a new object.
    void CloneFrom(const CZovKVTDataBase* source) { Clone(source); }
};

TEST(DataStructureTest, CloneOverFromOwnDescendantIsSafe) {
    CloneTarget target;
    CZovKVTDataStructure* inner = target.fn_CreateNewStructureDc(u"Inner");
    inner->fn_CreateNewParameterDc(u"Leaf")->fn_SetValue(u"7");
    target.fn_CreateNewParameter(u"Input", u"1");
    // The source belongs to the very children this call replaces. They may be freed only once
    // inner has been copied in full, otherwise Leaf would be read after its deletion.
    target.CloneFrom(inner);
    EXPECT_EQ(target.fn_GetShortname(), u"Inner");
    ASSERT_EQ(target.fn_GetParameterCount(), 1u);
    EXPECT_EQ(target.fn_GetParameterBySName(u"Leaf")->fn_GetValueAsString(), u"7");
    // The input order is neither copied nor emptied: its input stays, no longer known by name.
    ASSERT_EQ(target.GetParameterInCount(), 1u);
    EXPECT_EQ(target.GetParameterInByIndex(0)->fn_GetValueAsString(), u"1");
    EXPECT_EQ(target.fn_GetParameterBySName(u"Input"), nullptr);
    target.CloneFrom(&target);  // cloning from itself changes nothing
    EXPECT_EQ(target.fn_GetParameterCount(), 1u);
}

// --- Fields ---------------------------------------------------------------------------------

TEST(DataFieldTest, ItemsArePlacedBehindEachOther) {
    CZovKVTDataField field(u"F");
    field.fn_SetCurrentPduPos(4);
    field.fn_SetCurrentSize(1);
    CZovKVTDataStructure* first = field.fn_CreateNewStructure(u"Item");
    EXPECT_EQ(first->fn_GetCurrentPduPos(), 5u);  // where the field's covered bytes end
    EXPECT_EQ(first->fn_GetParentData(), &field);
    first->fn_SetCurrentSize(2);
    CZovKVTDataStructure* second = field.fn_CreateNewStructure(u"Item");
    EXPECT_NE(second, first);  // always a new item
    // The second item goes behind the first, 5 + 2 = 7. The field's own size is still 1 here, as
    // nothing was added to it, so the position must come from the previous item.
    EXPECT_EQ(second->fn_GetCurrentPduPos(), 7u);
    EXPECT_EQ(second->fn_GetPreviousData(), first);
    EXPECT_EQ(first->fn_GetNextData(), second);
}

// Items are placed when they are handed out, not only when made. The field moves to 10 after both
// exist, so the first is put at 10 and the second at 10 + 3 = 13; an item's size must therefore be
// set before the next one is fetched.
TEST(DataFieldTest, IterationHandsOutItemsAndPlacesThem) {
    CZovKVTDataField field;
    CZovKVTDataStructure* first = field.fn_CreateNewStructure(u"I");
    CZovKVTDataStructure* second = field.fn_CreateNewStructure(u"I");
    field.fn_SetCurrentPduPos(10);
    first->fn_SetCurrentSize(3);
    EXPECT_EQ(field.fn_GetNextStructure(), first);
    EXPECT_EQ(first->fn_GetCurrentPduPos(), 10u);
    EXPECT_EQ(field.fn_GetNextStructure(), second);
    EXPECT_EQ(second->fn_GetCurrentPduPos(), 13u);
    // At the end the iteration gives null, and only a reset starts it over.
    EXPECT_EQ(field.fn_GetNextStructure(), nullptr);
    field.fn_ResetFieldPos();
    EXPECT_EQ(field.fn_GetNextStructure(), first);
}

TEST(DataFieldTest, RemovingItemsRelinksTheRest) {
    CZovKVTDataField field;
    CZovKVTDataStructure* a = field.fn_CreateNewStructure(u"A");
    field.fn_CreateNewStructure(u"B");
    CZovKVTDataStructure* c = field.fn_CreateNewStructure(u"C");
    field.fn_CreateNewStructure(u"B");
    // Moves the iteration past A, so it stands at index 1 when the items named B are removed.
    EXPECT_EQ(field.fn_GetNextStructure(), a);
    // Takes out both items of that name, one between A and C and one at the end, so both kinds of
    // relinking occur.
    field.fn_Remove(u"B");
    ASSERT_EQ(field.fn_GetStructureCount(), 2u);
    EXPECT_EQ(a->fn_GetNextData(), c);
    EXPECT_EQ(c->fn_GetPreviousData(), a);
    EXPECT_EQ(c->fn_GetNextData(), nullptr);
    // C has moved up to index 1, and the iteration must go on with it without skipping an item.
    EXPECT_EQ(field.fn_GetNextStructure(), c);

    field.fn_DeleteLastElement();
    EXPECT_EQ(field.fn_GetStructureCount(), 1u);
    EXPECT_EQ(a->fn_GetNextData(), nullptr);
    EXPECT_EQ(field.fn_GetStructureByIndex(1), nullptr);
    field.fn_DeleteLastElement();
    field.fn_DeleteLastElement();  // empty: nothing happens
    EXPECT_EQ(field.fn_GetStructureCount(), 0u);
    // Two items had been handed out before both were deleted, so the iteration must notice that
    // the list is now shorter than its position and give null.
    EXPECT_EQ(field.fn_GetNextStructure(), nullptr);
}

TEST(DataFieldTest, CloneCopiesItemsAndIterationPosition) {
    CZovKVTDataField field(u"F");
    field.fn_CreateNewStructure(u"I")->fn_CreateNewParameterDc(u"P")->fn_SetValue(u"1");
    field.fn_CreateNewStructure(u"I");
    // One step puts the iteration at index 1. The copy must take over that position and continue
    // with its own second item.
    field.fn_GetNextStructure();
    auto copyBase = field.Clone();
    auto* copy = dynamic_cast<CZovKVTDataField*>(copyBase.get());
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->fn_GetStructureCount(), 2u);
    EXPECT_EQ(copy->fn_GetStructureByIndex(0)->fn_GetParameterBySName(u"P")->fn_GetValueAsString(), u"1");
    EXPECT_EQ(copy->fn_GetStructureByIndex(1)->fn_GetPreviousData(), copy->fn_GetStructureByIndex(0));
    EXPECT_EQ(copy->fn_GetNextStructure(), copy->fn_GetStructureByIndex(1));
}

// --- Responses ------------------------------------------------------------------------------

TEST(DataResponseTest, StartsEmpty) {
    CZovKVTDataResponse response;
    EXPECT_EQ(response.fn_GetDataCount(), 0u);
    EXPECT_TRUE(response.fn_GetResponseId().empty());
    EXPECT_EQ(response.fn_GetTimestamp(), 0u);
    EXPECT_EQ(response.fn_GetIsNegResponse(), 0);
    // An index at or beyond the count gives null, even with no data at all.
    EXPECT_EQ(response.fn_GetDataByIndex(0), nullptr);
}

TEST(DataResponseTest, CopyIsDeepAndChained) {
    auto source = std::make_unique<CZovKVTDataResponse>();
    source->fn_SetResponseId(u"PR_Read");
    source->fn_SetTimestamp(123456);
    source->fn_SetIsNegResponse(1);
    for (int i = 0; i < 3; ++i) BuildDecoded(*source->fn_CreateNewDataStructure());
    EXPECT_EQ(source->fn_GetDataByIndex(source->fn_GetDataCount()), nullptr);
    EXPECT_EQ(source->fn_GetDataByIndex(0)->fn_GetPreviousData(), nullptr);  // made unlinked

    auto copy = std::make_unique<CZovKVTDataResponse>(*source);
    EXPECT_EQ(copy->fn_GetResponseId(), u"PR_Read");
    EXPECT_EQ(copy->fn_GetTimestamp(), 123456u);
    EXPECT_EQ(copy->fn_GetIsNegResponse(), 1);
    ASSERT_EQ(copy->fn_GetDataCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        CZovKVTDataStructure* s = copy->fn_GetDataByIndex(i);
        EXPECT_NE(s, source->fn_GetDataByIndex(i));
        EXPECT_EQ(s->fn_GetParentData(), nullptr);
        // The copy chains its structures by index although those of the source are unlinked: index
        // 1 has 0 before it and 2 behind it, and the ends are null. There is no parent, since a
        // response is not a node of the tree.
        EXPECT_EQ(s->fn_GetPreviousData(), i ? copy->fn_GetDataByIndex(i - 1) : nullptr);
        EXPECT_EQ(s->fn_GetNextData(), i < 2 ? copy->fn_GetDataByIndex(i + 1) : nullptr);
    }
    copy.reset();
    EXPECT_EQ(source->fn_GetDataByIndex(2)->fn_GetParameterBySName(u"SID")->fn_GetValueAsString(), u"98");

    CZovKVTDataResponse assigned;
    // Gives the target a structure of its own, which the assignment must replace. Appending would
    // leave 4 structures instead of 3.
    assigned.fn_CreateNewDataStructure();
    assigned = *source;
    EXPECT_EQ(assigned.fn_GetDataCount(), 3u);
    // Destroying the source first proves that the assigned structures share no nodes with it.
    source.reset();
    EXPECT_EQ(assigned.fn_GetDataByIndex(1)->fn_GetParameterByIndex(0)->fn_GetValueAsString(), u"98");

    CZovKVTDataResponse& self = assigned;
    assigned = self;  // self-assignment keeps the structures
    EXPECT_EQ(assigned.fn_GetDataCount(), 3u);
    EXPECT_EQ(assigned.fn_GetDataByIndex(0)->fn_GetParameterCount(), 2u);
}

// Clearing drops the structures and the response id only, so code that reuses a response has to
// set the time stamp and the negative flag itself.
TEST(DataResponseTest, ClearKeepsStampAndNegativeFlag) {
    CZovKVTDataResponse response;
    response.fn_SetResponseId(u"NR");
    response.fn_SetTimestamp(9);
    response.fn_SetIsNegResponse(1);
    response.fn_CreateNewDataStructure();
    response.fn_ClearResponseData();
    EXPECT_EQ(response.fn_GetDataCount(), 0u);
    EXPECT_TRUE(response.fn_GetResponseId().empty());
    EXPECT_EQ(response.fn_GetTimestamp(), 9u);
    EXPECT_EQ(response.fn_GetIsNegResponse(), 1);
}

}  // namespace
