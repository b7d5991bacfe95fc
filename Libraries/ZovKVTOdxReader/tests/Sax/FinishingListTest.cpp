// A project load hands its passes one list for the objects finishing works on instead of taking
// each pass's created objects afterwards: the list must hold exactly those created objects that
// are numbered, post-processed or finalized, in creation order, or resolution and finishing would
// see a different model.

#include "SaxTestSupport.h"

#include "ZovKVTOdxReader/Sax/ZovHandlerComparamSpecLoad.h"
#include "ZovKVTOdxReader/Sax/ZovHandlerDlcLoad.h"
#include "ZovKVTOdxReader/ZovHandlerIdRef.h"
#include "ZovKVTOdxReader/ZovODXElementId.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ObjectPtr = CZovHandlerOdxLoad::ObjectPtr;

// What tells two objects of two passes over one document apart: class, ID and number.
std::string DescribeFinishingObject(CZovODXBase& object) {
    std::string text = typeid(object).name();
    if (CZovODXElementId* element = object.AsElementId()) {
        for (char16_t c : element->GetID()) text += char(c);
        text += "#" + std::to_string(element->getNumericId());
    }
    return text;
}

template <class Handler>
std::vector<std::string> FinishingObjectsOfCreatedList(const fs::path& document) {
    CZovHandlerIdRef ids;
    Handler handler;
    handler.SetIdRef(&ids);
    EXPECT_EQ(SaxTest::ParseFile(handler, document.parent_path(), document, false), 0u);
    std::vector<std::string> described;
    for (const ObjectPtr& object : handler.GetCreatedObjects())
        if (object->AsElementId() || object->AsPostProcessable() || object->AsFinalizable())
            described.push_back(DescribeFinishingObject(*object));
    return described;
}

template <class Handler>
std::vector<std::string> FinishingObjectsOfOwnList(const fs::path& document) {
    CZovHandlerIdRef ids;
    std::vector<ObjectPtr> finishing;
    Handler handler;
    handler.SetIdRef(&ids);
    handler.SetFinishingList(&finishing);
    EXPECT_EQ(SaxTest::ParseFile(handler, document.parent_path(), document, false), 0u);
    EXPECT_TRUE(handler.GetCreatedObjects().IsEmpty());
    std::vector<std::string> described;
    for (const ObjectPtr& object : finishing) described.push_back(DescribeFinishingObject(*object));
    return described;
}

TEST(FinishingList, HoldsTheCreatedObjectsFinishingWorksOnInCreationOrder) {
    const fs::path data = fs::path(ZOV_ODX_TEST_DATA) / "uds-ecu";
    for (const char* name : {"DemoEcu.odx", "DemoEcu_Variants.odx", "UDS_PROT.odx"}) {
        SCOPED_TRACE(name);
        const std::vector<std::string> expected = FinishingObjectsOfCreatedList<CZovHandlerDlcLoad>(data / name);
        EXPECT_GT(expected.size(), 10u);
        EXPECT_EQ(FinishingObjectsOfOwnList<CZovHandlerDlcLoad>(data / name), expected);
    }
    const fs::path comparams = data / "ISO_15765_3.odx-c";
    const std::vector<std::string> expected = FinishingObjectsOfCreatedList<CZovHandlerComparamSpecLoad>(comparams);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(FinishingObjectsOfOwnList<CZovHandlerComparamSpecLoad>(comparams), expected);
}

}  // namespace
