/*
 * Builds small trees of parameter nodes and checks their child maps, copies, stored bytes and
 * reaction to damaged input. Struct nodes and fields keep children under text keys and own them,
 * so a raw pointer taken before a move into the tree is good only while the parent keeps that
 * child. Children are walked in hash bucket order, which also fixes the order of a stored tree and
 * the meaning of numeric positions. The record tests assemble the expected bytes by hand, compare
 * them with a stored tree and load them back to check classes and parent links.
 */
#include <ZovKVTConfig/CZovKVTConfigParamField.h>
#include <ZovKVTConfig/CZovKVTConfigParamKinds.h>
#include <ZovKVTConfig/CZovKVTConfigParamStruct.h>

#include <gtest/gtest.h>

#include "ConfigTestBytes.h"
#include "ConfigTestData.h"

using namespace ConfigTest;
using Zov::Platform::Archive;
using Zov::Platform::ArchiveCause;
using Zov::Platform::ArchiveException;
using Zov::Platform::InvalidArgumentException;

namespace {

std::unique_ptr<CZovKVTConfigParamBase> TreeNode(int64_t id, std::u16string name) {
    auto node = std::make_unique<CZovKVTConfigParamBase>();
    node->SetId(id);
    node->SetName(std::move(name));
    return node;
}

// Names come out in the order GetParams walks the buckets, not in insertion order. The pointers
// are borrowed from the node and not kept.
std::vector<std::u16string> ChildNames(const CZovKVTConfigParamStruct& node) {
    std::vector<CZovKVTConfigParamBase*> children;
    node.GetParams(children);
    std::vector<std::u16string> names;
    for (auto* child : children) names.push_back(child->GetName());
    return names;
}

// None stands for a load that ran through, so one comparison covers success and failure. An
// exception not derived from ArchiveException leaves the helper, so such cases have to call
// LoadObject directly.
ArchiveCause LoadCause(const Bytes& bytes) {
    try {
        LoadObject<CZovKVTConfigParamBase>(bytes);
    } catch (const ArchiveException& e) {
        return e.Cause();
    }
    return ArchiveCause::None;
}

}  // namespace

// "A" hashes to bucket 14; "B" and "S" share bucket 15.
TEST(ParamStruct, ChildrenFollowTheBucketOrderAndAReplacedKeyMovesToItsBucketHead) {
    CZovKVTConfigParamStruct node;
    node.SetParam(TreeNode(1, u"b"), u"B");
    node.SetParam(TreeNode(2, u"s"), u"S");
    node.SetParam(TreeNode(3, u"a"), u"A");
    // The stated buckets agree with the character code modulo 17: 65 gives 14, while 66 and 83
    // both give 15. A new key goes to the head of its bucket, so S, set after B, is walked before
    // it.
    EXPECT_EQ(ChildNames(node), (std::vector<std::u16string>{u"a", u"s", u"b"}));
    // The number is a position in that same walk, so it can shift when keys are added or replaced;
    // a position below 0 or at the count gives null.
    EXPECT_EQ(node.GetParam(1)->GetName(), u"s");
    EXPECT_EQ(node.GetParam(-1), nullptr);
    EXPECT_EQ(node.GetParam(3), nullptr);
    EXPECT_EQ(node.GetParam(u"S")->GetId(), 2);
    EXPECT_EQ(node.GetParam(u"s"), nullptr);

    node.SetParam(TreeNode(4, u"b2"), u"B");
    // Replacing B puts the new entry at the head of bucket 15, ahead of S. The count stays 3, but
    // position 1 now means b2 instead of s.
    EXPECT_EQ(ChildNames(node), (std::vector<std::u16string>{u"a", u"b2", u"s"}));
    EXPECT_EQ(node.GetParamCount(), 3);
}

TEST(ParamStruct, SetParamLinksAndReplacingOrRemovingDeletesTheChild) {
    int alive = 0;
    CZovKVTConfigParamStruct node;
    auto first = TreeNode(1, u"x");
    // The data belongs to the child, so the alive counter shows when the child itself is deleted,
    // without touching its old pointer.
    first->AddTempData(MakeTempData(&alive, 1, 1));
    CZovKVTConfigParamBase* firstRaw = first.get();
    node.SetParam(std::move(first), u"k");
    EXPECT_EQ(firstRaw->GetParent(), &node);
    EXPECT_EQ(alive, 1);

    auto second = TreeNode(2, u"y");
    second->AddTempData(MakeTempData(&alive, 1, 2));
    node.SetParam(std::move(second), u"k");
    EXPECT_EQ(alive, 1);  // the first child went with its data
    EXPECT_EQ(node.GetParam(u"k")->GetId(), 2);

    node.RemoveParam(u"missing");
    node.RemoveParam(u"k");
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(node.GetParamCount(), 0);
    EXPECT_THROW(node.SetParam(nullptr, u"k"), InvalidArgumentException);
}

TEST(ParamStruct, GetParamsAppendsWithoutClearing) {
    CZovKVTConfigParamStruct node;
    node.SetParam(TreeNode(1, u"a"), u"A");
    // The leading null entry shows that results are added behind what the vector already holds; a
    // caller reusing a vector has to clear it.
    std::vector<CZovKVTConfigParamBase*> out{nullptr};
    node.GetParams(out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1]->GetName(), u"a");
    node.RemoveParams();
    EXPECT_EQ(node.GetParamCount(), 0);
}

TEST(ParamField, SetParamMakesTheKeyTheItemsIndex) {
    CZovKVTConfigParamField field;
    auto item = std::make_unique<CZovKVTConfigParamFieldItem>();
    EXPECT_FALSE(item->GetIsVariable());
    // This index is overwritten on insertion, so key and index agree from then on and a value set
    // beforehand is lost.
    item->SetIndex(u"old");
    CZovKVTConfigParamFieldItem* raw = item.get();
    field.SetParam(std::move(item), u"3");
    EXPECT_EQ(raw->GetIndex(), u"3");
    EXPECT_EQ(raw->GetParent(), &field);
    EXPECT_EQ(field.GetParam(u"3"), raw);
    EXPECT_EQ(field.GetParam(0), raw);
    EXPECT_EQ(field.GetParam(1), nullptr);
    EXPECT_THROW(field.SetParam(nullptr, u"4"), InvalidArgumentException);
}

TEST(ParamClone, DeepCopyOfOwnClassWithoutVisibleNameAndWithSourceParentLinks) {
    int alive = 0;
    CZovKVTConfigParamStruct holder;
    auto dtc = std::make_unique<CZovKVTConfigParamDTC>();
    dtc->SetId(10);
    dtc->SetName(u"dtc");
    dtc->SetNameVisible(u"Shown");
    dtc->AddTempData(MakeTempData(&alive, 7, 70));
    auto mux = std::make_unique<CZovKVTConfigParamMuxDesc>();
    mux->SetName(u"mux");
    CZovKVTConfigParamMuxDesc* muxRaw = mux.get();
    dtc->SetParam(std::move(mux), u"M");
    auto field = std::make_unique<CZovKVTConfigParamField>();
    auto item = std::make_unique<CZovKVTConfigParamFieldItem>();
    item->SetIsVariable(true);
    field->SetParam(std::move(item), u"1");
    dtc->SetParam(std::move(field), u"F");
    CZovKVTConfigParamDTC* dtcRaw = dtc.get();
    holder.SetParam(std::move(dtc), u"D");

    // Called through a struct pointer, Clone still has to build the object's own class, here a
    // DTC; building a plain struct would change the class name that a later store writes.
    std::unique_ptr<CZovKVTConfigParamStruct> copy = static_cast<CZovKVTConfigParamStruct*>(dtcRaw)->Clone();
    EXPECT_EQ(&copy->GetRuntimeClass(), &CZovKVTConfigParamDTC::GetThisClass());
    EXPECT_EQ(copy->GetName(), u"dtc");
    EXPECT_EQ(copy->GetId(), 10);
    EXPECT_EQ(copy->GetNameVisible(), u"");
    EXPECT_EQ(copy->GetParent(), &holder);
    ASSERT_EQ(copy->GetTempDataCount(), 1u);
    // Temporary data is cloned rather than shared: the original and the copy each hold an object
    // of value 70, making alive 2.
    EXPECT_EQ(alive, 2);
    EXPECT_EQ(static_cast<CountingData*>(copy->GetTempDataByIndex(0)->GetData())->Value(), 70);

    auto* muxCopy = copy->GetParam(u"M");
    ASSERT_NE(muxCopy, nullptr);
    EXPECT_NE(muxCopy, muxRaw);
    EXPECT_EQ(&muxCopy->GetRuntimeClass(), &CZovKVTConfigParamMuxDesc::GetThisClass());
    // Children are new objects, but their parent link is carried over, so walking upwards from a
    // copied child leads into the source tree, and only as long as that tree exists.
    EXPECT_EQ(muxCopy->GetParent(), dtcRaw);  // still the source's node
    auto* fieldCopy = dynamic_cast<CZovKVTConfigParamField*>(copy->GetParam(u"F"));
    ASSERT_NE(fieldCopy, nullptr);
    ASSERT_NE(fieldCopy->GetParam(u"1"), nullptr);
    EXPECT_TRUE(fieldCopy->GetParam(u"1")->GetIsVariable());
    EXPECT_EQ(fieldCopy->GetParam(u"1")->GetIndex(), u"1");

    // Assignment copies the same way and leaves the object alone when it is the argument.
    CZovKVTConfigParamDTC assigned;
    assigned.SetNameVisible(u"mine");
    // Assignment skips the visible name, so the target keeps its own text, where a clone starts
    // with an empty one.
    assigned = *dtcRaw;
    EXPECT_EQ(assigned.GetParamCount(), 2);
    EXPECT_EQ(assigned.GetNameVisible(), u"mine");
    const CZovKVTConfigParamDTC& self = assigned;
    // Source and target are one object here, so clearing the target's children before copying
    // would lose them; the count of 2 shows they survive.
    assigned = self;
    EXPECT_EQ(assigned.GetParamCount(), 2);
}

TEST(ParamRecord, PlainNodeGoldenBytes) {
    CZovKVTConfigParamBase node;
    node.SetId(0x0102);
    node.SetName(u"n");
    node.SetNameVisible(u"V");
    // FF FF announces a new class, 01 00 is the schema, 16 00 the name length (0x16 = 22
    // characters), then the name without terminator. The id takes eight bytes, low byte first, so
    // 0x0102 starts 02 01. The count 02 00 opens the texts, each written as FF FE FF, a length in
    // characters and UTF-16 units.
    const Bytes expected{0xFF, 0xFF, 0x01, 0x00, 0x16, 0x00, 'C', 'Z', 'o', 'v', 'K', 'V', 'T', 'C', 'o', 'n',
                         'f',  'i',  'g',  'P',  'a',  'r',  'a', 'm', 'B', 'a', 's', 'e', 0x02, 0x01, 0x00, 0x00,
                         0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0xFF, 0xFE, 0xFF, 0x01, 'n', 0x00, 0xFF, 0xFE, 0xFF,
                         0x01, 'V',  0x00};
    EXPECT_EQ(StoreObject(node), expected);
    auto back = LoadObject<CZovKVTConfigParamBase>(expected);
    EXPECT_EQ(back->GetId(), 0x0102);
    EXPECT_EQ(back->GetName(), u"n");
    EXPECT_EQ(back->GetNameVisible(), u"V");
    EXPECT_EQ(back->GetParent(), nullptr);
}

TEST(ParamRecord, StructuredNodeGoldenBytes) {
    CZovKVTConfigParamStruct root;
    root.SetId(1);
    root.SetName(u"R");
    root.SetNameVisible(u"r");
    root.SetParam(TreeNode(2, u"a"), u"A");
    auto dtc = std::make_unique<CZovKVTConfigParamDTC>();
    dtc->SetId(3);
    dtc->SetName(u"b");
    root.SetParam(std::move(dtc), u"B");
    root.SetParam(TreeNode(0, u"s"), u"S");
    // Indexes: struct class 1, root 2, base class 3, "a" 4, base "s" 5, DTC class 6, "b" 7.
    const Bytes expected = Cat({NewClass("CZovKVTConfigParamStruct"), NodeRecord(1, u"R", u"r"), Count(3),  //
                                Str(u"A"), NewClass("CZovKVTConfigParamBase"), NodeRecord(2, u"a", u""),    //
                                Str(u"S"), KnownClass(3), NodeRecord(0, u"s", u""),                         //
                                Str(u"B"), NewClass("CZovKVTConfigParamDTC"), NodeRecord(3, u"b", u""), Count(0)});
    // S was set last but is stored before B, because storing follows the bucket walk. The second
    // base node refers back to class index 3 instead of repeating the name, and the DTC ends with
    // a child count of 0, which plain nodes lack.
    EXPECT_EQ(StoreObject(root), expected);
}

TEST(ParamRecord, FieldAndItemGoldenBytes) {
    CZovKVTConfigParamField field;
    field.SetId(5);
    field.SetName(u"F");
    auto item = std::make_unique<CZovKVTConfigParamFieldItem>();
    item->SetId(6);
    item->SetName(u"I");
    item->SetIsVariable(true);
    item->SetParam(TreeNode(7, u"p"), u"P");
    field.SetParam(std::move(item), u"0");
    // The item writes its own fields after its children: node record, child count and children,
    // then a text list holding the index, then one byte for the variable flag.
    const Bytes itemRecord = Cat({NodeRecord(6, u"I", u""), Count(1), Str(u"P"), NewClass("CZovKVTConfigParamBase"),
                                  NodeRecord(7, u"p", u""), Strings({u"0"}), {0x01}});
    const Bytes expected = Cat({NewClass("CZovKVTConfigParamField"), NodeRecord(5, u"F", u""), Count(1), Str(u"0"),
                                NewClass("CZovKVTConfigParamFieldItem"), itemRecord});
    EXPECT_EQ(StoreObject(field), expected);

    auto back = LoadObject<CZovKVTConfigParamField>(expected);
    ASSERT_NE(back, nullptr);
    auto* itemBack = back->GetParam(u"0");
    ASSERT_NE(itemBack, nullptr);
    EXPECT_EQ(itemBack->GetIndex(), u"0");
    EXPECT_TRUE(itemBack->GetIsVariable());
    // Parent links are not in the bytes; loading has to set them on each level.
    EXPECT_EQ(itemBack->GetParent(), back.get());
    EXPECT_EQ(itemBack->GetParam(u"P")->GetParent(), itemBack);
}

TEST(ParamRecord, SerialClassNamesAndSchemas) {
    // The names stand in the archive's new-class tags; all classes have schema 1, not versionable.
    const std::pair<const Zov::Platform::SerialClass*, const char*> classes[] = {
        {&CZovKVTConfigParamBase::GetThisClass(), "CZovKVTConfigParamBase"},
        {&CZovKVTConfigParamStruct::GetThisClass(), "CZovKVTConfigParamStruct"},
        {&CZovKVTConfigParamDTC::GetThisClass(), "CZovKVTConfigParamDTC"},
        {&CZovKVTConfigParamDTCDesc::GetThisClass(), "CZovKVTConfigParamDTCDesc"},
        {&CZovKVTConfigParamEnvData::GetThisClass(), "CZovKVTConfigParamEnvData"},
        {&CZovKVTConfigParamEnvDataDesc::GetThisClass(), "CZovKVTConfigParamEnvDataDesc"},
        {&CZovKVTConfigParamMux::GetThisClass(), "CZovKVTConfigParamMux"},
        {&CZovKVTConfigParamMuxDesc::GetThisClass(), "CZovKVTConfigParamMuxDesc"},
        {&CZovKVTConfigParamTable::GetThisClass(), "CZovKVTConfigParamTable"},
        {&CZovKVTConfigParamTableRow::GetThisClass(), "CZovKVTConfigParamTableRow"},
        {&CZovKVTConfigTableRow::GetThisClass(), "CZovKVTConfigTableRow"},
        {&CZovKVTConfigTableStruct::GetThisClass(), "CZovKVTConfigTableStruct"},
        {&CZovKVTConfigParamField::GetThisClass(), "CZovKVTConfigParamField"},
        {&CZovKVTConfigParamFieldItem::GetThisClass(), "CZovKVTConfigParamFieldItem"},
    };
    // The lookup by name must give the very same class object, since a load finds the class to
    // create from the name in the tag.
    for (const auto& [cls, name] : classes) {
        EXPECT_EQ(cls->Name(), name);
        EXPECT_EQ(cls->Schema(), 1);
        EXPECT_FALSE(cls->IsVersionable()) << name;
        EXPECT_EQ(Zov::Platform::SerialClassRegistry::Global().Find(name), cls);
        EXPECT_TRUE(cls->IsDerivedFrom(CZovKVTConfigParamBase::GetThisClass())) << name;
    }
    EXPECT_TRUE(CZovKVTConfigParamFieldItem::GetThisClass().IsDerivedFrom(CZovKVTConfigParamStruct::GetThisClass()));
    EXPECT_FALSE(CZovKVTConfigParamField::GetThisClass().IsDerivedFrom(CZovKVTConfigParamStruct::GetThisClass()));
}

TEST(ParamRecord, EveryKindComesBackAsItself) {
    const std::vector<const Zov::Platform::SerialClass*> kinds{
        &CZovKVTConfigParamDTC::GetThisClass(),       &CZovKVTConfigParamDTCDesc::GetThisClass(),
        &CZovKVTConfigParamEnvData::GetThisClass(),   &CZovKVTConfigParamEnvDataDesc::GetThisClass(),
        &CZovKVTConfigParamMux::GetThisClass(),       &CZovKVTConfigParamMuxDesc::GetThisClass(),
        &CZovKVTConfigParamTable::GetThisClass(),     &CZovKVTConfigParamTableRow::GetThisClass(),
        &CZovKVTConfigTableRow::GetThisClass(),       &CZovKVTConfigTableStruct::GetThisClass(),
        &CZovKVTConfigParamFieldItem::GetThisClass(), &CZovKVTConfigParamField::GetThisClass(),
        &CZovKVTConfigParamStruct::GetThisClass()};
    CZovKVTConfigParamStruct root;
    // The 13 kinds get ids 1 to 13 and keys a to m, so a child found by key after loading tells
    // which kind and id it must have.
    for (size_t i = 0; i < kinds.size(); ++i) {
        std::unique_ptr<CZovKVTConfigParamBase> node(
            static_cast<CZovKVTConfigParamBase*>(kinds[i]->GetFactory()()));
        node->SetId(int64_t(i + 1));
        root.SetParam(std::move(node), std::u16string(1, char16_t(u'a' + i)));
    }
    // Calling Serialize directly writes the struct's body without a class tag, so the reading side
    // must also call Serialize on an object of the right class.
    const Bytes bytes = StoreWith([&](Archive& ar) { root.Serialize(ar); });
    Archive in(bytes);
    CZovKVTConfigParamStruct back;
    back.Serialize(in);
    EXPECT_EQ(in.Remaining(), 0u);
    ASSERT_EQ(back.GetParamCount(), int(kinds.size()));
    for (size_t i = 0; i < kinds.size(); ++i) {
        auto* child = back.GetParam(std::u16string(1, char16_t(u'a' + i)));
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(&child->GetRuntimeClass(), kinds[i]);
        EXPECT_EQ(child->GetId(), int64_t(i + 1));
        EXPECT_EQ(child->GetParent(), &back);
        // A copy is of the same class too.
        EXPECT_EQ(&child->Clone()->GetRuntimeClass(), kinds[i]);
    }
}

TEST(ParamRecord, LoadingReversesKeysThatShareABucket) {
    CZovKVTConfigParamStruct root;
    root.SetParam(TreeNode(1, u"b"), u"B");
    root.SetParam(TreeNode(2, u"s"), u"S");
    root.SetParam(TreeNode(3, u"a"), u"A");
    ASSERT_EQ(ChildNames(root), (std::vector<std::u16string>{u"a", u"s", u"b"}));
    // The file holds A, S, B. Loading inserts in that order, each at its bucket's head, so B lands
    // before S. Storing the loaded tree would thus give different bytes from the first file.
    auto back = LoadObject<CZovKVTConfigParamStruct>(StoreObject(root));
    EXPECT_EQ(ChildNames(*back), (std::vector<std::u16string>{u"a", u"b", u"s"}));
    EXPECT_EQ(back->GetParam(1)->GetName(), u"b");
}

TEST(ParamRecord, LoadingReplacesTheChildrenHeldBefore) {
    CZovKVTConfigParamStruct stored;
    stored.SetParam(TreeNode(1, u"new"), u"N");
    const Bytes bytes = StoreWith([&](Archive& ar) { stored.Serialize(ar); });
    CZovKVTConfigParamStruct target;
    target.SetParam(TreeNode(2, u"old"), u"O");
    Archive in(bytes);
    target.Serialize(in);
    EXPECT_EQ(ChildNames(target), (std::vector<std::u16string>{u"new"}));
}

TEST(ParamRegister, NodesWithIdZeroStayOutOfTheMap) {
    CZovKVTConfigParamStruct root;  // id 0
    auto inner = std::make_unique<CZovKVTConfigParamStruct>();
    inner->SetId(20);
    inner->SetParam(TreeNode(21, u"deep"), u"D");
    inner->SetParam(TreeNode(0, u"none"), u"Z");
    root.SetParam(std::move(inner), u"I");
    auto field = std::make_unique<CZovKVTConfigParamField>();
    field->SetId(30);
    auto item = std::make_unique<CZovKVTConfigParamFieldItem>();
    item->SetId(31);
    field->SetParam(std::move(item), u"0");
    root.SetParam(std::move(field), u"F");
    root.SetParam(TreeNode(21, u"later"), u"L");  // same id as "deep"

    CZovKVTConfigParamMap params;
    // The walk goes down through structs and fields alike. Ids 20, 21, 30 and 31 get in, the root
    // and the child "none" stay out, and 21 occurs twice but takes one entry, hence 4.
    root.CreatePtrMap(params);
    EXPECT_EQ(params.Size(), 4u);
    EXPECT_EQ(params.Find(0), nullptr);
    ASSERT_NE(params.Find(31), nullptr);
    EXPECT_EQ((*params.Find(31))->GetParent(), root.GetParam(u"F"));
    // "F" (bucket 2) before "I" (bucket 5) before "L" (bucket 8): the later entry wins.
    EXPECT_EQ((*params.Find(21))->GetName(), u"later");
}

TEST(ParamCorruptArchive, FailuresAreTheArchiveOrInvalidArgumentExceptions) {
    struct Case {
        const char* what;
        Bytes bytes;
        ArchiveCause cause;
    };
    const Bytes structTag = NewClass("CZovKVTConfigParamStruct");
    // Archive indexes count classes as well as objects: the struct class is 1 and the node 2, so
    // tag 2 in the self-reference case names the object still being read. In the schema case the
    // record stops after the class name, so the schema has to be checked before the body is read,
    // or the cause would be EndOfFile. A count of 100 is not refused by itself; the data runs out
    // after the first key.
    const Case cases[] = {
        {"unknown class", Cat({NewClass("CZovKVTConfigParamNix"), NodeRecord(1, u"", u"")}), ArchiveCause::BadClass},
        {"other schema", Cat({{0xFF, 0xFF, 0x02, 0x00, 0x16, 0x00}, Bytes{'C', 'Z', 'o', 'v', 'K', 'V', 'T', 'C', 'o',
                                                                           'n', 'f', 'i', 'g', 'P', 'a', 'r', 'a', 'm',
                                                                           'B', 'a', 's', 'e'}}),
         ArchiveCause::BadSchema},
        {"null child", Cat({structTag, NodeRecord(1, u"", u""), Count(1), Str(u"k"), kNull}), ArchiveCause::BadClass},
        {"plain node in a field",
         Cat({NewClass("CZovKVTConfigParamField"), NodeRecord(1, u"", u""), Count(1), Str(u"k"),
              NewClass("CZovKVTConfigParamBase"), NodeRecord(2, u"", u"")}),
         ArchiveCause::BadClass},
        {"reference to the node itself", Cat({structTag, NodeRecord(1, u"", u""), Count(1), Str(u"k"), U16(2)}),
         ArchiveCause::BadIndex},
        {"count beyond the data", Cat({structTag, NodeRecord(1, u"", u""), Count(100), Str(u"k")}),
         ArchiveCause::EndOfFile},
        {"a record that is not a node", Cat({NewClass("CZovKVTConfigPage"), Count(0)}), ArchiveCause::BadClass},
    };
    for (const auto& c : cases) EXPECT_EQ(LoadCause(c.bytes), c.cause) << c.what;

    // A node needs two texts, name and visible name. A list of one text is well-formed archive
    // data, so the refusal comes as InvalidArgumentException and not as an archive cause.
    EXPECT_THROW(LoadObject<CZovKVTConfigParamBase>(Cat({NewClass("CZovKVTConfigParamBase"), I64(1), Strings({u"x"})})),
                 InvalidArgumentException);
    const Bytes itemWithoutIndex =
        Cat({NewClass("CZovKVTConfigParamFieldItem"), NodeRecord(1, u"", u""), Count(0), Strings({}), {0x00}});
    EXPECT_THROW(LoadObject<CZovKVTConfigParamBase>(itemWithoutIndex), InvalidArgumentException);
}

TEST(ParamCorruptArchive, EveryPrefixOfATreeIsEndOfFile) {
    CZovKVTConfigParamStruct root;
    root.SetName(u"root");
    auto field = std::make_unique<CZovKVTConfigParamField>();
    auto item = std::make_unique<CZovKVTConfigParamFieldItem>();
    item->SetParam(TreeNode(3, u"leaf"), u"L");
    field->SetParam(std::move(item), u"7");
    root.SetParam(std::move(field), u"F");
    root.SetParam(std::make_unique<CZovKVTConfigParamEnvData>(), u"E");
    const Bytes bytes = StoreObject(root);
    // Size 0 is included and the full size left out. A cut must neither pass as a shorter tree nor
    // fail with another cause, wherever it falls.
    for (size_t size = 0; size < bytes.size(); ++size)
        EXPECT_EQ(LoadCause(Bytes(bytes.begin(), bytes.begin() + size)), ArchiveCause::EndOfFile) << size;
    EXPECT_EQ(LoadCause(bytes), ArchiveCause::None);
}

TEST(ParamCorruptArchive, DeepNestingIsRefused) {
    // Structured nodes each holding the next under key "k", far deeper than any real tree.
    Bytes bytes = Cat({NewClass("CZovKVTConfigParamStruct"), NodeRecord(0, u"", u""), Count(1), Str(u"k")});
    // KnownClass(1) refers to the struct class of the first tag, so each round adds one level. The
    // data stops after the last key, so reading to the bottom would end in EndOfFile; Generic
    // shows that the nesting limit acted first.
    for (size_t i = 0; i < Archive::kMaxObjectNesting + 10; ++i)
        bytes = Cat({bytes, KnownClass(1), NodeRecord(0, u"", u""), Count(1), Str(u"k")});
    EXPECT_EQ(LoadCause(bytes), ArchiveCause::Generic);
}
