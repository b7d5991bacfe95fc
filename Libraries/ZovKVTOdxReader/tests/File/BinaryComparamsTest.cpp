// The effective comparams of every service after the binary container is read back, whole or an
// ECU variant at a time into the live model: diag comms read with equal comparams share them, so a
// variant chapter that reads shared services again in place must not change another layer's.

#include "../OdxCryptoTestSupport.h"

#include "ZovKVTOdxReader/ZovODXBaseVariant.h"
#include "ZovKVTOdxReader/ZovODXComparam.h"
#include "ZovKVTOdxReader/ZovODXComparamCollection.h"
#include "ZovKVTOdxReader/ZovODXComparamToValue.h"
#include "ZovKVTOdxReader/ZovODXDiagLayerContainer.h"
#include "ZovKVTOdxReader/ZovODXEcuVariant.h"
#include "ZovKVTOdxReader/ZovODXFile.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"
#include "ZovKVTOdxReader/ZovODXService.h"
#include "ZovKVTOdxReader/ZovODXValueString.h"

#include "Zov/Platform/Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Must match the ID-REF that CopyFolderWithVariantRef inserts, or the value checks would look at
// another parameter.
const std::u16string kBinaryP2Max = u"ISO_15765_3.CP_P2Max";

// Comparam ID to value, and the listed parameters' defaults in order, of every service by layer
// and ID.
using BinaryServiceComparams = std::map<std::u16string, std::u16string>;
using BinaryModelComparams = std::map<std::u16string, BinaryServiceComparams>;

// Flattens a service into text that can be compared after its model is gone. Keys come from the
// map, but each comparam is fetched with GetComParamByID, so the lookup is covered too. A missing
// comparam or value becomes "<empty>" and still keeps its key, so it shows up as a difference.
BinaryServiceComparams BinaryComparamsOf(CZovODXService& service) {
    BinaryServiceComparams found;
    for (const auto& node : service.ComparamMapView()) {
        CZovODXComparam* comparam = service.GetComParamByID(node.key.Get()).Get();
        found[node.key.Get()] = comparam && comparam->GetValue() ? comparam->GetValue()->GetValue() : u"<empty>";
    }
    std::u16string listed;
    if (const auto collection = service.GetComparamCollection()) {
        for (uint32_t i = 0; i < collection->GetParamCount(); ++i) {
            auto* param = dynamic_cast<CZovODXComparamToValue*>(collection->GetParamByIndex(i).Get());
            listed += (param ? param->GetPhysicalDefaultValue() : u"<none>") + u";";
        }
    }
    found[u"<listed>"] = listed;
    return found;
}

// Looks for a base variant first and then for an ECU variant. An unknown layer gives an empty map,
// so callers that expect services must check for that.
BinaryModelComparams BinaryComparamsOf(CZovODXDiagLayerContainer& container, const std::u16string& layerId) {
    BinaryModelComparams model;
    CZovODXDiagLayer* layer = container.GetBaseVariantByID(layerId).Get();
    if (!layer) layer = container.GetEcuVariantByID(layerId).Get();
    if (!layer) return model;
    for (uint32_t i = 0; i < layer->GetServiceCount(); ++i)
        if (CZovODXService* service = layer->GetServiceByIndex(i).Get()) model[service->GetID()] = BinaryComparamsOf(*service);
    return model;
}

// The shared UDS ECU folder, with the second hardware variant setting P2Max itself and its own
// service setting it again.
fs::path CopyFolderWithVariantRef(const OdxCryptoTest::TempDir& dir) {
    const fs::path source = fs::path(ZOV_ODX_TEST_DATA) / "uds-ecu";
    // The changes are made to a copy in the temporary folder, so the shared test data stays as it
    // is for other tests.
    const fs::path target = fs::path(dir.File("uds-ecu"));
    fs::create_directories(target);
    for (const auto& entry : fs::directory_iterator(source)) fs::copy_file(entry.path(), target / entry.path().filename());
    const fs::path variants = target / "DemoEcu_Variants.odx";
    std::stringstream text;
    text << std::ifstream(variants).rdbuf();
    std::string xml = text.str();
    // If the variant is not found, npos as the starting point makes the two later searches fail as
    // well. The function then returns an empty path, which the tests assert against.
    const size_t hw2 = xml.find("<ECU-VARIANT ID=\"EV_DemoEcu_HW2\">");
    const size_t parents = xml.find("<PARENT-REFS>", hw2);
    const size_t request = xml.find("<REQUEST-REF ID-REF=\"EV_DemoEcu_HW2.RQ_ReadBootVersion\"/>", hw2);
    if (hw2 == std::string::npos || parents == std::string::npos || request == std::string::npos) return {};
    // Both offsets were taken before any change. Inserting here first keeps the request offset
    // valid only as long as the request stands before the parent refs in the file.
    xml.insert(parents, "<COMPARAM-REFS><COMPARAM-REF ID-REF=\"ISO_15765_3.CP_P2Max\"><VALUE>12345</VALUE></COMPARAM-REF>"
                        "</COMPARAM-REFS>\n        ");
    // Its own service sets it once more.
    xml.insert(request, "<COMPARAM-REFS><COMPARAM-REF ID-REF=\"ISO_15765_3.CP_P2Max\"><VALUE>777</VALUE></COMPARAM-REF>"
                        "</COMPARAM-REFS>\n            ");
    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before a test loads it.
    std::ofstream(variants, std::ios::trunc) << xml;
    return target;
}

// The model loaded from XML sets the expected values. The binary container made from it is then
// read whole or in parts, and the comparams of each layer are compared after every step.
TEST(BinaryComparams, EveryLayerKeepsItsComparamsWhenVariantsAreReadIntoTheLiveModel) {
    OdxCryptoTest::TempDir dir;
    const fs::path folder = CopyFolderWithVariantRef(dir);
    ASSERT_FALSE(folder.empty());
    CZovODXFile xml;
    ASSERT_EQ(xml.Load(Zov::Platform::Utf8ToUtf16((folder / "DemoEcu.odx").string()), u"", false), 0u);
    CZovODXDiagLayerContainer& model = *xml.GetDiagLayerContainer();
    const std::u16string layers[] = {u"BV_DemoEcu", u"EV_DemoEcu_HW1", u"EV_DemoEcu_HW2"};
    std::map<std::u16string, BinaryModelComparams> expected;
    for (const std::u16string& layer : layers) {
        expected[layer] = BinaryComparamsOf(model, layer);
        ASSERT_FALSE(expected[layer].empty());
    }
    // The fixture differs where the test needs it to.
    CZovODXService* readVin = model.GetEcuVariantByID(u"EV_DemoEcu_HW2")->GetServiceBySN(u"ReadVin").Get();
    ASSERT_TRUE(readVin);
    // The same parameter has three values: 50000 in the base variant, 12345 for a service seen
    // through HW2 and 777 for HW2's own service. If one layer overwrote the comparams of another,
    // the wrong number would appear.
    EXPECT_EQ(BinaryComparamsOf(*readVin)[kBinaryP2Max], u"12345");
    EXPECT_EQ(expected[u"EV_DemoEcu_HW2"][u"EV_DemoEcu_HW2.DS_ReadBootVersion"][kBinaryP2Max], u"777");
    EXPECT_EQ(expected[u"BV_DemoEcu"][u"BV_DemoEcu.DS_ReadVin"][kBinaryP2Max], u"50000");

    const std::u16string container = OdxCryptoTest::U16(dir.File("demo.bodx"));
    ASSERT_EQ(xml.StoreBinary(container, {}), 0u);
    // Whole; the variants one at a time in both orders.
    struct Case {
        bool complete;
        std::vector<std::u16string> variants;
    };
    // Both orders are needed, because an overwrite by the variant read last could go unnoticed
    // when only one order is tried.
    for (const Case& c : {Case{true, {}}, Case{false, {u"EV_DemoEcu_HW2", u"EV_DemoEcu_HW1"}},
                          Case{false, {u"EV_DemoEcu_HW1", u"EV_DemoEcu_HW2"}}}) {
        SCOPED_TRACE(c.complete ? "complete" : Zov::Platform::Utf16ToUtf8(c.variants.front()) + " first");
        CZovODXFile binary;
        ASSERT_EQ(binary.Load(container, u"", c.complete), 0u);
        // Step 0 checks the state right after Load, and each further step loads one variant. The
        // complete case has no variants and so runs once; the others run three times.
        for (size_t read = 0; read <= c.variants.size(); ++read) {
            if (read > 0) {
                ASSERT_EQ(binary.LoadEcuVariant(c.variants[read - 1]), 0u);
            }
            for (const std::u16string& layer : layers) {
                SCOPED_TRACE(Zov::Platform::Utf16ToUtf8(layer));
                // A variant not read yet holds only what identification needs.
                const BinaryModelComparams read = BinaryComparamsOf(*binary.GetDiagLayerContainer(), layer);
                // Walks over what was read and not over what is expected, since services may still
                // be missing at this stage. Those that are present must already be right.
                for (const auto& [service, comparams] : read) {
                    SCOPED_TRACE(Zov::Platform::Utf16ToUtf8(service));
                    // Has to stop the test here, because operator[] below would otherwise add an
                    // empty entry to the expected values.
                    ASSERT_TRUE(expected[layer].count(service));
                    EXPECT_EQ(comparams, expected[layer][service]);
                }
            }
        }
        for (const std::u16string& layer : layers) {
            SCOPED_TRACE(Zov::Platform::Utf16ToUtf8(layer));
            // With everything loaded the maps must match in full, so a service that is still
            // missing now counts as an error.
            EXPECT_EQ(BinaryComparamsOf(*binary.GetDiagLayerContainer(), layer), expected[layer]);
        }
        // A complete load needs the container no more, but still knows what it read.
        EXPECT_EQ(binary.LoadEcuVariant(u"EV_DemoEcu_HW1"), 0u);
        // An unknown variant must be refused with an error code, also after a complete load.
        EXPECT_EQ(binary.LoadEcuVariant(u"EV_UNKNOWN"), ODX_E_FILE_OPEN);
    }
}

// Shared maps are split on write: the service that asks for a changeable map gets its own, and the
// ones it shared with keep the old content.
TEST(BinaryComparams, AChangeToOneReadServicesMapStaysWithIt) {
    OdxCryptoTest::TempDir dir;
    const fs::path folder = CopyFolderWithVariantRef(dir);
    ASSERT_FALSE(folder.empty());
    CZovODXFile xml;
    ASSERT_EQ(xml.Load(Zov::Platform::Utf8ToUtf16((folder / "DemoEcu.odx").string()), u"", false), 0u);
    const std::u16string container = OdxCryptoTest::U16(dir.File("demo.bodx"));
    ASSERT_EQ(xml.StoreBinary(container, {}), 0u);
    CZovODXFile binary;
    ASSERT_EQ(binary.Load(container, u"", true), 0u);
    CZovODXDiagLayer* layer = binary.GetDiagLayerContainer()->GetBaseVariantByID(u"BV_DemoEcu").Get();
    ASSERT_TRUE(layer);
    ASSERT_GE(layer->GetServiceCount(), 2u);
    // Services of one layer read the same comparam ids, so they share one map.
    CZovODXService* changed = layer->GetServiceByIndex(0).Get();
    CZovODXService* other = layer->GetServiceByIndex(1).Get();
    // Equal addresses prove that the two services really share a map. Without that, the rest of
    // the test would pass without testing anything.
    ASSERT_EQ(&changed->ComparamMapView(), &other->ComparamMapView());
    // A copy taken as text, so the later change cannot reach it.
    const BinaryServiceComparams before = BinaryComparamsOf(*other);
    ASSERT_FALSE(changed->ComparamMapView().IsEmpty());

    // GetMapComParam is the access for changes, while ComparamMapView only reads and leaves the
    // sharing in place.
    changed->GetMapComParam().RemoveAll();
    EXPECT_TRUE(changed->ComparamMapView().IsEmpty());
    EXPECT_EQ(BinaryComparamsOf(*other), before);
    // The remaining services may share that map as well. Any that do must still see it filled, and
    // those with another map are passed over.
    for (uint32_t i = 2; i < layer->GetServiceCount(); ++i) {
        CZovODXService* service = layer->GetServiceByIndex(i).Get();
        if (&service->ComparamMapView() == &other->ComparamMapView()) {
            EXPECT_FALSE(service->ComparamMapView().IsEmpty());
        }
    }
}

}  // namespace
