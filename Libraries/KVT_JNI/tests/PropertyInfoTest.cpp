// Copies of struct descriptions own copies of their elements.
#include <Zov/KVT_JNI/PropertyInfo.h>

#include <gtest/gtest.h>

#include <memory>

using namespace Runtime;

namespace {

// Builds two levels, an int beside a nested struct that holds a bool, so that a copy duplicating
// just the outer elements can be told from a deep one.
PropertyInfoStruct MakeStruct() {
    PropertyInfoStruct s;
    s.Type = 6;
    s.Key = L"Bus";
    auto* net = new PropertyInfoInt;
    net->Key = L"Net";
    net->DefaultValue = 2;
    s.Elements.push_back(net);
    auto* inner = new PropertyInfoStruct;
    inner->Elements.push_back(new PropertyInfoBool);
    s.Elements.push_back(inner);
    return s;
}

TEST(PropertyInfoStruct, CopiesAndAssignmentsDoNotShareElements) {
    PropertyInfoStruct original = MakeStruct();
    PropertyInfoStruct copy(original);
    ASSERT_EQ(copy.Elements.size(), 2u);
    EXPECT_NE(copy.Elements[0], original.Elements[0]);
    EXPECT_EQ(copy.Key, L"Bus");
    EXPECT_EQ(dynamic_cast<PropertyInfoInt*>(copy.Elements[0])->DefaultValue, 2);
    auto* innerCopy = dynamic_cast<PropertyInfoStruct*>(copy.Elements[1]);
    ASSERT_NE(innerCopy, nullptr);
    // The nested struct's own element must differ too, otherwise both copies would point at one
    // bool.
    EXPECT_NE(innerCopy->Elements[0], dynamic_cast<PropertyInfoStruct*>(original.Elements[1])->Elements[0]);

    PropertyInfoStruct assigned;
    // Starting with one element shows that assignment replaces the list: appending would give
    // three elements, not two.
    assigned.Elements.push_back(new PropertyInfoDouble);
    assigned = original;
    ASSERT_EQ(assigned.Elements.size(), 2u);
    EXPECT_NE(assigned.Elements[0], original.Elements[0]);
    assigned = assigned;  // self-assignment keeps the elements
    EXPECT_EQ(assigned.Elements.size(), 2u);

    // Through the base class, a copy keeps its kind.
    const PropertyInfo& base = original;
    // Clone hands over a new object, which the unique_ptr deletes. The cast would give null had
    // the copy been cut down to a plain PropertyInfo.
    std::unique_ptr<PropertyInfo> clone(base.Clone());
    EXPECT_NE(dynamic_cast<PropertyInfoStruct*>(clone.get()), nullptr);
}

}  // namespace
