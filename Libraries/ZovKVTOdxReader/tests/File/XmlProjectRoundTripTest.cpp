// The shared UDS ECU database (tests/data/uds-ecu) through the whole file front end: the folder
// is loaded as XML from its base variant's document, written as a binary container, read back,
// and the two models are compared through the getters the runtime reads.

#include "../OdxCryptoTestSupport.h"
#include "../Sax/LayerLoadSupport.h"

#include "ZovKVTOdxReader/ZovODXBaseVariant.h"
#include "ZovKVTOdxReader/ZovODXComparam.h"
#include "ZovKVTOdxReader/ZovODXComparamSpec.h"
#include "ZovKVTOdxReader/ZovODXDiagLayerContainer.h"
#include "ZovKVTOdxReader/ZovODXEcuVariant.h"
#include "ZovKVTOdxReader/ZovODXEcuVariantPattern.h"
#include "ZovKVTOdxReader/ZovODXFile.h"
#include "ZovKVTOdxReader/ZovODXMatchingParameter.h"
#include "ZovKVTOdxReader/ZovODXNegResponse.h"
#include "ZovKVTOdxReader/ZovODXParamCollection.h"
#include "ZovKVTOdxReader/ZovODXParentRef.h"
#include "ZovKVTOdxReader/ZovODXPosResponse.h"
#include "ZovKVTOdxReader/ZovODXProtocol.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"
#include "ZovKVTOdxReader/ZovODXRequest.h"
#include "ZovKVTOdxReader/ZovODXService.h"
#include "ZovKVTOdxReader/ZovODXValueString.h"

#include "Zov/Platform/Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using LayerTest::DescribeParams;
using LayerTest::Narrow;

// Walks two loaded models side by side and reports each difference through gtest.
// ExpectSameContainer pairs the layers of both containers by ID and passes each pair to
// ExpectRoundTripLayer, which pairs services by short name and passes them on to
// ExpectRoundTripService; ECU variants also go through ExpectRoundTripPatterns. An ASSERT in one
// of these helpers leaves only that helper, so its caller carries on with the next pair. The
// remaining tests cover the load entry points, the load that needs a schema, and the sharing of
// name buffers.
const fs::path kFolder = fs::path(ZOV_ODX_TEST_DATA) / "uds-ecu";
std::u16string PathU16(const fs::path& path) { return Zov::Platform::Utf8ToUtf16(path.string()); }

// Parameters are compared as the text DescribeParams builds for them, each side with its own
// layer, so a difference in any described detail shows up as a text mismatch. The SCOPED_TRACE
// adds the service ID to failures inside.
void ExpectRoundTripService(CZovODXService& a, CZovODXService& b) {
    SCOPED_TRACE(Narrow(a.GetID()));
    EXPECT_EQ(a.GetID(), b.GetID());
    EXPECT_EQ(a.GetShortName(), b.GetShortName());
    CZovODXDiagLayer* layerA = a.GetDiagLayer().Get();
    CZovODXDiagLayer* layerB = b.GetDiagLayer().Get();
    ASSERT_TRUE(layerA && layerB);
    EXPECT_EQ(layerA->GetID(), layerB->GetID());
    // Both requests must be present or both absent; after this, testing a alone is enough before
    // dereferencing both.
    ASSERT_EQ(bool(a.GetRequest()), bool(b.GetRequest()));
    if (a.GetRequest()) {
        EXPECT_EQ(DescribeParams(*a.GetRequest(), layerA), DescribeParams(*b.GetRequest(), layerB));
    }
    // Equal counts have to be established before the loop, because the index runs to a's count and
    // is used on b as well.
    ASSERT_EQ(a.GetPosResponseCount(), b.GetPosResponseCount());
    for (uint32_t i = 0; i < a.GetPosResponseCount(); ++i)
        EXPECT_EQ(DescribeParams(*a.GetPosResponseByIndex(i), layerA), DescribeParams(*b.GetPosResponseByIndex(i), layerB));
    ASSERT_EQ(a.GetNegResponseCount(), b.GetNegResponseCount());
    for (uint32_t i = 0; i < a.GetNegResponseCount(); ++i) {
        EXPECT_EQ(a.GetNegResponseByIndex(i)->GetShortName(), b.GetNegResponseByIndex(i)->GetShortName());
        EXPECT_EQ(DescribeParams(*a.GetNegResponseByIndex(i), layerA), DescribeParams(*b.GetNegResponseByIndex(i), layerB));
    }
    ASSERT_EQ(bool(a.GetComparamSpec()), bool(b.GetComparamSpec()));
    // The IDs come from a's spec, but the values are asked of the services, so what is compared is
    // what each service yields for that ID. A comparam that neither service finds passes.
    if (CZovODXComparamSpec* spec = a.GetComparamSpec().Get()) {
        EXPECT_EQ(spec->GetID(), b.GetComparamSpec()->GetID());
        for (uint32_t i = 0; i < spec->GetComparamCount(); ++i) {
            const std::u16string& id = spec->GetComparamByIndex(i)->GetID();
            CZovODXComparam* ca = a.GetComParamByID(id).Get();
            CZovODXComparam* cb = b.GetComParamByID(id).Get();
            ASSERT_EQ(bool(ca), bool(cb)) << Narrow(id);
            if (ca && ca->GetValue()) {
                ASSERT_TRUE(cb->GetValue());
                EXPECT_EQ(ca->GetValue()->GetValue(), cb->GetValue()->GetValue()) << Narrow(id);
            }
        }
    }
}

void ExpectRoundTripLayer(CZovODXDiagLayer& a, CZovODXDiagLayer& b) {
    SCOPED_TRACE(Narrow(a.GetID()));
    EXPECT_EQ(a.GetClassId(), b.GetClassId());
    EXPECT_EQ(a.GetShortName(), b.GetShortName());
    ASSERT_EQ(a.GetServiceCount(), b.GetServiceCount());
    for (uint32_t i = 0; i < a.GetServiceCount(); ++i) {
        CZovODXService* sa = a.GetServiceByIndex(i).Get();
        // Pairing by short name lets the order of services differ between the two models. A name
        // that b lacks ends this layer's comparison, since the service is dereferenced next.
        CZovODXService* sb = b.GetServiceBySN(sa->GetShortName()).Get();
        ASSERT_TRUE(sb) << Narrow(sa->GetShortName());
        ExpectRoundTripService(*sa, *sb);
    }
    // Parent references are paired by position, so their order has to survive, unlike that of the
    // services. Only the parent's ID is compared here, without descending into the parent layer.
    ASSERT_EQ(a.GetParentRefCount(), b.GetParentRefCount());
    for (uint32_t i = 0; i < a.GetParentRefCount(); ++i)
        EXPECT_EQ(a.GetParentRefIdByIndex(i)->GetParent()->GetID(), b.GetParentRefIdByIndex(i)->GetParent()->GetID());
    EXPECT_EQ(a.GetGlobalNegResponseCount(), b.GetGlobalNegResponseCount());
}

// Separate from ExpectRoundTripLayer because that one sees only the diag layer base type. Patterns
// and their matching parameters are paired by index, so a changed order fails where their contents
// differ.
void ExpectRoundTripPatterns(CZovODXEcuVariant& a, CZovODXEcuVariant& b) {
    ASSERT_EQ(a.GetEcuVariantPatternCount(), b.GetEcuVariantPatternCount());
    for (uint32_t p = 0; p < a.GetEcuVariantPatternCount(); ++p) {
        auto* pa = a.GetEcuVariantPatternByIndex(p).Get();
        auto* pb = b.GetEcuVariantPatternByIndex(p).Get();
        ASSERT_EQ(pa->GetMatchingParameterCount(), pb->GetMatchingParameterCount());
        for (uint32_t m = 0; m < pa->GetMatchingParameterCount(); ++m) {
            EXPECT_EQ(pa->GetMatchingParameterByIndex(m)->GetExpectedValue(),
                      pb->GetMatchingParameterByIndex(m)->GetExpectedValue());
            EXPECT_EQ(pa->GetMatchingParameterByIndex(m)->GetDiagCommSnRef(),
                      pb->GetMatchingParameterByIndex(m)->GetDiagCommSnRef());
        }
    }
}

// For the fixture, with one protocol, one base variant and two ECU variants, this makes four calls
// of ExpectRoundTripLayer and two of ExpectRoundTripPatterns. Counts are checked first, so an
// extra layer in b is noticed although the loops follow a.
void ExpectSameContainer(CZovODXDiagLayerContainer& a, CZovODXDiagLayerContainer& b) {
    ASSERT_EQ(a.GetProtocolCount(), b.GetProtocolCount());
    for (uint32_t i = 0; i < a.GetProtocolCount(); ++i) {
        CZovODXProtocol* pb = b.GetProtocolByID(a.GetProtocolByIndex(i)->GetID()).Get();
        ASSERT_TRUE(pb);
        ExpectRoundTripLayer(*a.GetProtocolByIndex(i), *pb);
    }
    ASSERT_EQ(a.GetBaseVariantCount(), b.GetBaseVariantCount());
    for (uint32_t i = 0; i < a.GetBaseVariantCount(); ++i) {
        CZovODXBaseVariant* bb = b.GetBaseVariantByID(a.GetBaseVariantByIndex(i)->GetID()).Get();
        ASSERT_TRUE(bb);
        ExpectRoundTripLayer(*a.GetBaseVariantByIndex(i), *bb);
    }
    ASSERT_EQ(a.GetEcuVariantCount(), b.GetEcuVariantCount());
    for (uint32_t i = 0; i < a.GetEcuVariantCount(); ++i) {
        CZovODXEcuVariant* ea = a.GetEcuVariantByIndex(i).Get();
        CZovODXEcuVariant* eb = b.GetEcuVariantByID(ea->GetID()).Get();
        ASSERT_TRUE(eb);
        ExpectRoundTripLayer(*ea, *eb);
        ExpectRoundTripPatterns(*ea, *eb);
    }
}

TEST(XmlProject, FixtureFolderLoadsWholeThroughLoadAndLoadProject) {
    for (const bool project : {false, true}) {
        SCOPED_TRACE(project ? "LoadProject" : "Load");
        CZovODXFile file;
        const std::u16string main = PathU16(kFolder / "DemoEcu.odx");
        // One of the two loads runs per pass, and 0 means success. The final false matters: with
        // true, Load rejects this same folder, as the next test shows.
        ASSERT_EQ(0u, project ? file.LoadProject(main, {}, {}, {}, false) : file.Load(main, u"", false))
            << Narrow(CZovODXReaderErrorInfo::GetErrorMessage(ODX_E_UNRESOLVED_REFERENCES, u""));
        auto container = file.GetDiagLayerContainer();
        ASSERT_TRUE(container);
        EXPECT_EQ(1u, container->GetProtocolCount());
        EXPECT_EQ(1u, container->GetBaseVariantCount());
        EXPECT_EQ(2u, container->GetEcuVariantCount());
        ASSERT_EQ(1u, container->GetComparamSpecCount());
        EXPECT_EQ(u"ISO_15765_3_on_ISO_15765_2", container->GetComparamSpecByIndex(0)->GetID());
        CZovODXFile::StringArray names;
        file.GetDependentFileNames(names);
        std::set<std::string> files;
        // Reduced to bare file names in a set, so neither the folder nor the order of the list
        // matters. The expected set leaves out DemoEcu.odx, the file passed to the load.
        for (const std::u16string& name : names) files.insert(fs::path(Narrow(name)).filename().string());
        EXPECT_EQ((std::set<std::string>{"UDS_PROT.odx", "DemoEcu_Variants.odx", "ISO_15765_3.odx-c"}), files);
        CZovODXService* readVin = container->GetEcuVariantByID(u"EV_DemoEcu_HW2")->GetServiceBySN(u"ReadVin").Get();
        ASSERT_TRUE(readVin);
        CZovODXComparam* p2 = readVin->GetComParamByID(u"ISO_15765_3.CP_P2Max").Get();
        ASSERT_TRUE(p2 && p2->GetValue());
        // The value is compared as text, not as a number.
        EXPECT_EQ(u"50000", p2->GetValue()->GetValue());
    }
}

TEST(XmlProject, FixtureFolderHasNoSchemaForACompleteLoad) {
    CZovODXFile file;
    EXPECT_EQ(ODX_E_VALIDATION, file.Load(PathU16(kFolder / "DemoEcu.odx"), u"", true));
    // A failed load must not leave a container behind.
    EXPECT_FALSE(file.IsDiagLayerContainer());
}

TEST(XmlProject, BinaryContainerOfAnXmlLoadReadsBackTheSameModel) {
    CZovODXFile xml;
    ASSERT_EQ(0u, xml.Load(PathU16(kFolder / "DemoEcu.odx"), u"", false));
    // Has to live until the binary load is done, because the container file lies inside it.
    OdxCryptoTest::TempDir dir;
    const std::u16string container = OdxCryptoTest::U16(dir.File("demo.bodx"));
    ASSERT_EQ(0u, xml.StoreBinary(container, {}));

    CZovODXFile binary;
    // The complete load, with true, is expected to succeed on the binary container, although it
    // fails on the XML folder.
    ASSERT_EQ(0u, binary.Load(container, u"", true));
    ASSERT_TRUE(binary.IsDiagLayerContainer());
    ExpectSameContainer(*xml.GetDiagLayerContainer(), *binary.GetDiagLayerContainer());
}

// The buffers of the names of every parameter in the requests and positive responses of the
// container's layers, by name.
std::map<std::u16string, std::set<const char16_t*>> ParamNameBuffers(CZovODXDiagLayerContainer& container) {
    std::map<std::u16string, std::set<const char16_t*>> buffers;
    auto add = [&](CZovODXParamCollection& params) {
        for (uint32_t i = 0; i < params.GetParamCount(); ++i) {
            // Bound by reference on purpose: a local copy would hold its own characters, and
            // data() would give the copy's address instead of the model's.
            const std::u16string& name = params.GetParamByIndex(i)->GetShortName();
            // Three parameters with one name and one buffer leave a set of size 1; a second buffer
            // for that name makes it 2.
            buffers[name].insert(name.data());
        }
    };
    // Collects from the services of base variants; negative responses are not visited.
    for (uint32_t v = 0; v < container.GetBaseVariantCount(); ++v) {
        CZovODXBaseVariant& layer = *container.GetBaseVariantByIndex(v);
        for (uint32_t i = 0; i < layer.GetServiceCount(); ++i) {
            CZovODXService& service = *layer.GetServiceByIndex(i);
            if (service.GetRequest()) add(*service.GetRequest());
            for (uint32_t r = 0; r < service.GetPosResponseCount(); ++r) add(*service.GetPosResponseByIndex(r));
        }
    }
    return buffers;
}

// Equal texts of a loaded model share one buffer: a name that several parameters carry is stored
// once, whether the model came from XML or from the binary container.
TEST(XmlProject, EqualTextsOfTheModelShareOneBuffer) {
    CZovODXFile xml;
    ASSERT_EQ(0u, xml.Load(PathU16(kFolder / "DemoEcu.odx"), u"", false));
    OdxCryptoTest::TempDir dir;
    const std::u16string path = OdxCryptoTest::U16(dir.File("demo.bodx"));
    ASSERT_EQ(0u, xml.StoreBinary(path, {}));
    CZovODXFile binary;
    ASSERT_EQ(0u, binary.Load(path, u"", true));
    for (CZovODXFile* file : {&xml, &binary}) {
        SCOPED_TRACE(file == &xml ? "XML" : "binary");
        // Built anew for each file, so sharing is required within a model, not between the XML and
        // the binary one. The pointers are only compared, never read.
        const auto buffers = ParamNameBuffers(*file->GetDiagLayerContainer());
        // Guards against an empty walk, which would let the loop below pass without checking
        // anything.
        ASSERT_TRUE(buffers.count(u"DataIdentifier"));
        size_t names = 0;
        for (const auto& [name, held] : buffers) {
            EXPECT_EQ(held.size(), 1u) << Narrow(name);
            ++names;
        }
        // Counts distinct names, not parameters, so at least four different names must have been
        // seen.
        EXPECT_GT(names, 3u);
    }
}

}  // namespace
