// The adapters' view of an ODX diag comm: comparam spec ID, effective comparams (refs over
// the spec's defaults), value texts turned into coded values through the comparam's DOP, and
// a service of a small model configured on the pass-through stand-in.

#include "Coding/ParamModel.h"
#include "Service/DiagCommTestSupport.h"

#include <Zov/KVTDataCollection/Service/ZovKVTOdxDiagCommComparams.h>
#include <ZovKVTOdxReader/ZovHandlerIdRef.h>
#include <ZovKVTOdxReader/ZovODXComparamManager.h>
#include <ZovKVTOdxReader/ZovODXElementTable.h>

namespace {

using namespace KVTTest;
using Zov::Pointer::CPtrOwn;

// The ID texts are looked up exactly as written: the view finds nothing for the lower-case
// spelling of this one. The same text goes through m_handler.Lookup for the spec's comparam and
// for the service's ref, which is how the two come to share one numeric ID.
const std::u16string kRawCanBaudrate = u"RAWCAN.COMPARAM.BAUDRATE.ID";
const std::u16string kRawCanTimeout = u"RAWCAN.COMPARAM.TIMEOUT.ID";
const std::u16string kRawCanDataMask = u"RAWCAN.COMPARAM.FILTERDATAMASK.ID";
const std::u16string kNoDop = u"RAWCAN.COMPARAM.NODOP.ID";
const std::u16string kLimited = u"RAWCAN.COMPARAM.LIMITED.ID";

// A raw CAN comparam spec with DOPs of three kinds, a protocol layer over it and a service
// whose own comparam ref sets the baud rate; built and resolved as a load leaves them.
class OdxDiagCommTest : public DiagCommTest {
protected:
    OdxDiagCommTest() : m_elements(ZOV_ODX_ELEMENT_TABLE_BUCKETS) {}

    // The order follows the references. DOPs come first because a comparam stores a DOP's numeric
    // ID, then the spec with its comparams, then the protocol that refers to the spec, then the
    // service with its ref. Each element enters m_elements before the PostProcess of an element
    // that refers to it. The comparam collection is built last, from all of them.
    void SetUp() override {
        DiagCommTest::SetUp();
        // Physical = coded (unsigned), physical = 10 * coded (milliseconds in tens), bytes, and
        // an unsigned value the internal constraint limits to 0..100.
        auto* plain = Dop(u"DOP_UINT", ParamModel::Std(DATATYPE_A_UINT32, 32), DATATYPE_A_UINT32, ParamModel::Identical());
        auto* tens = Dop(u"DOP_TENS", ParamModel::Std(DATATYPE_A_UINT32, 32), DATATYPE_A_FLOAT64,
                         CodingModel::MakeLinear({0, 10}));
        // 64 bits are 8 bytes, which the 16 hex digits of the data mask and data pattern defaults
        // fill exactly.
        auto* bytes = Dop(u"DOP_BYTES", ParamModel::Std(DATATYPE_A_BYTEFIELD, 64), DATATYPE_A_BYTEFIELD,
                          ParamModel::Identical());
        auto* limited = Dop(u"DOP_LIMITED", ParamModel::Std(DATATYPE_A_UINT32, 32), DATATYPE_A_UINT32,
                            ParamModel::Identical());
        ZovODXModelTestAccess::SetInternalConstr(*limited, CodingModel::MakeConstraint(CodingModel::L{0}, CodingModel::L{100}));

        m_spec = CPtrOwn<CZovODXComparamSpec>(new ZovODXTesting::ComparamSpec());
        // The raw pointer gives access to the setters of the test class; m_spec keeps the
        // ownership.
        auto* spec = static_cast<ZovODXTesting::ComparamSpec*>(m_spec.Get());
        spec->setShortName(u"RAWCAN");
        spec->setID(kRawCanSpec);
        spec->setNumericId(m_handler.Lookup(kRawCanSpec));
        ZovODXTesting::ComparamSpec::ComparamList comparams;
        comparams.AddTail(Comparam(kRawCanBaudrate, u"500000", plain));
        comparams.AddTail(Comparam(kRawCanTimeout, u"2500", tens));
        comparams.AddTail(Comparam(u"RAWCAN.COMPARAM.FILTERIDMASK.ID", u"2047", plain));
        comparams.AddTail(Comparam(u"RAWCAN.COMPARAM.FILTERIDPATTERN.ID", u"2024", plain));
        comparams.AddTail(Comparam(u"RAWCAN.COMPARAM.FILTERTYPECANID.ID", u"0", plain));
        comparams.AddTail(Comparam(u"RAWCAN.COMPARAM.FILTERTYPECANFRAME.ID", u"2", plain));
        comparams.AddTail(Comparam(kRawCanDataMask, u"FF00FF00FF00FF00", bytes));
        comparams.AddTail(Comparam(u"RAWCAN.COMPARAM.FILTERDATAPATTERN.ID", u"0102030405060708", bytes));
        // A null DOP leaves the comparam without a DOP reference, so it has a value text but
        // neither a physical data type nor a coded value.
        comparams.AddTail(Comparam(kNoDop, u"5", nullptr));
        // 200 lies outside the DOP's 0..100. Building the model accepts it; the error comes only
        // when the value is read.
        comparams.AddTail(Comparam(kLimited, u"200", limited));
        spec->setComparams(comparams);
        spec->ResolveNumericId(m_elements);

        auto* protocol = new ZovODXTesting::Protocol();
        m_protocol = CPtrOwn<CZovODXProtocol>(protocol);
        // The protocol names the spec by number, so the spec's numeric ID must be set by now.
        protocol->setComparamSpecRef(spec->getNumericId());
        protocol->PostProcess(m_elements, m_failure);

        m_service = Service(u"S_READ");
        auto* ref = new ZovODXTesting::ComparamRef();
        // The ref points at the spec's baud rate comparam and replaces its default 500000 with
        // 250000. The text is still a physical value and is coded through that comparam's DOP.
        ref->setComparamRef(m_handler.Lookup(kRawCanBaudrate));
        ref->setValue(u"250000");
        ref->PostProcess(m_elements, m_failure);
        IZovODXComparamRefsContainer::ComparamRefList refs;
        refs.AddTail(CPtrOwn<CZovODXComparamRef>(ref));
        static_cast<ZovODXTesting::Service*>(m_service.Get())->setComparamRefs(refs);

        // The manager must know the spec before BuildComparamCollection, which is handed this
        // manager. The service itself is never given a spec: it gets one through the protocol
        // passed to that call.
        m_manager.AddComparamSpec(m_spec.Get(), m_handler);
        ASSERT_EQ(m_service->BuildComparamCollection(m_protocol.Get(), m_handler, &m_manager), 0u);
        // m_failure went through the PostProcess calls above, so one check covers them. A fatal
        // failure here keeps the test body from running on a half-resolved model.
        ASSERT_EQ(m_failure, 0u);
    }

    // Makes a service that is registered but has no comparam refs and no comparam collection.
    // SetUp adds both to m_service; used as it comes, the service has no comparam spec.
    CPtrOwn<CZovODXService> Service(const std::u16string& id) {
        auto* service = new ZovODXTesting::Service();
        service->setShortName(u"SN_" + id);
        service->setID(id);
        service->setNumericId(m_handler.Lookup(id));
        service->ResolveNumericId(m_elements);
        return CPtrOwn<CZovODXService>(service);
    }

    CPtrOwn<CZovODXService> m_service;

private:
    // Registers the DOP under its numeric ID so that a comparam's PostProcess can resolve it.
    // m_dops keeps the object, so the returned raw pointer stays usable for the whole test.
    CZovODXDataObjectProp* Dop(const std::u16string& id, CPtrOwn<CZovODXDiagCodedType> codedType, int physicalType,
                               CPtrOwn<CZovODXCompuMethod> method) {
        auto* dop = new ZovODXTesting::Named<CZovODXDataObjectProp>();
        dop->Identify(u"SN_" + id, id, m_handler.Lookup(id));
        ZovODXModelTestAccess::SetDiagCodedType(*dop, codedType);
        ZovODXModelTestAccess::SetPhysicalType(*dop, ParamModel::Physical(physicalType));
        ZovODXModelTestAccess::SetCompuMethod(*dop, method);
        dop->ResolveNumericId(m_elements);
        m_dops.emplace_back(dop);
        return dop;
    }
    CPtrOwn<CZovODXComparam> Comparam(const std::u16string& id, const std::u16string& value,
                                      const CZovODXDataObjectProp* dop) {
        auto* comparam = new ZovODXTesting::Comparam();
        comparam->setShortName(u"SN_" + id);
        comparam->setID(id);
        comparam->setNumericId(m_handler.Lookup(id));
        comparam->setPhysicalDefaultValue(value);
        if (dop) comparam->setDataObjectPropRef(dop->getNumericId());
        comparam->ResolveNumericId(m_elements);
        // The DOP reference has to be set before this call, which resolves it against m_elements.
        comparam->PostProcess(m_elements, m_failure);
        return CPtrOwn<CZovODXComparam>(comparam);
    }

    CZovHandlerIdRef m_handler;
    CZovODXElementTable m_elements;
    uint32_t m_failure = 0;
    std::vector<CPtrOwn<CZovODXDataObjectProp>> m_dops;
    CPtrOwn<CZovODXComparamSpec> m_spec;
    CPtrOwn<CZovODXProtocol> m_protocol;
    // Declared last and so destroyed first, before the spec it was given by raw pointer.
    CZovODXComparamManager m_manager;
};

TEST_F(OdxDiagCommTest, TheViewShowsTheSpecAndTheEffectiveComparams) {
    const CZovKVTOdxDiagCommComparams view(*m_service);
    EXPECT_TRUE(view.fn_HasComparamSpec());
    EXPECT_EQ(view.GetComparamSpecID(), kRawCanSpec);
    EXPECT_EQ(view.GetComParamByID(u"RAWCAN.COMPARAM.UNKNOWN.ID"), nullptr);
    EXPECT_EQ(view.GetComParamByID(u"rawcan.comparam.baudrate.id"), nullptr);
    const IZovKVTComparam* baudrate = view.GetComParamByID(kRawCanBaudrate);
    ASSERT_NE(baudrate, nullptr);
    // A second lookup gives the same object, so callers may compare the pointers.
    EXPECT_EQ(view.GetComParamByID(kRawCanBaudrate), baudrate);
    EXPECT_EQ(baudrate->GetID(), kRawCanBaudrate);
    EXPECT_EQ(baudrate->GetValue(), u"250000");
    // Starts at a value that is not the expected type, so the check below proves that the call
    // wrote it.
    int dataType = -1;
    EXPECT_TRUE(baudrate->fn_GetPhysicalDataType(dataType));
    EXPECT_EQ(dataType, DATATYPE_A_UINT32);
    EXPECT_FALSE(view.GetComParamByID(kNoDop)->fn_GetPhysicalDataType(dataType));
}

TEST_F(OdxDiagCommTest, TheReadersCodeValuesThroughTheComparamsDop) {
    const CZovKVTOdxDiagCommComparams view(*m_service);
    const CZovKVTProtocol reader;
    // The service's ref wins over the spec's default.
    EXPECT_EQ(reader.fn_ReadComparamULong(view.GetComParamByID(kRawCanBaudrate), nullptr), 250000u);
    // Physical 2500 is coded 250 by the linear method; an override is physical too.
    EXPECT_EQ(reader.fn_ReadComparamULong(view.GetComParamByID(kRawCanTimeout), nullptr), 250u);
    // Overrides are keyed by comparam ID and take the place of the value text before coding: 1000
    // / 10 = 100.
    const KVTComparamOverrides overrides{{kRawCanTimeout, u"1000"}};
    EXPECT_EQ(reader.fn_ReadComparamULong(view.GetComParamByID(kRawCanTimeout), &overrides), 100u);
    uint8_t bytes[8] = {};
    EXPECT_EQ(reader.fn_ReadComparamBytes(view.GetComParamByID(kRawCanDataMask), bytes, sizeof bytes, nullptr), 8u);
    EXPECT_EQ(KVTByteArray(bytes, bytes + 8), (KVTByteArray{0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0}));
    // Without DOP there is no coded value.
    EXPECT_EQ(reader.fn_ReadComparamULong(view.GetComParamByID(kNoDop), nullptr), 0u);
    // A value the DOP's internal constraint refuses is an ODX error.
    const auto error = CatchError([&] { reader.fn_ReadComparamULong(view.GetComParamByID(kLimited), nullptr); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, "odx");
    EXPECT_EQ(error->code, 0x90000008u);
}

TEST_F(OdxDiagCommTest, AServiceOfTheModelIsConfiguredOnTheChannel) {
    // The 1 passed here is the net number that returns in the baud rate record below.
    ASSERT_EQ(comm->fn_SetCommunicationParameter(1, m_service.Get()), 0u);
    const auto connects = CallsOf("PassThruConnect");
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].arg1, 0x10004u);
    const auto rates = Ioctls(ZOV_PASSTHRU_IOCTL_SET_NET_BAUDRATE);
    ASSERT_EQ(rates.size(), 1u);
    // The rate is the ref's 250000, not the spec's default 500000, so the effective comparams
    // reach the channel.
    EXPECT_EQ(rates[0].input, NetRecord(1, 250000));
    const auto configs = Ioctls(ZOV_PASSTHRU_IOCTL_RAW_CAN_FILTER_CONFIG);
    ASSERT_EQ(configs.size(), 1u);
    // The filter record begins with the identifier mask and then the identifier pattern, as
    // little-endian 32-bit numbers: 2047 is 0x7FF and 2024 is 0x7E8.
    EXPECT_EQ(Zov::Platform::LoadLE32(configs[0].input.data()), 2047u);
    EXPECT_EQ(Zov::Platform::LoadLE32(configs[0].input.data() + 4), 2024u);
    // The timeout is the coded value: the default text 2500 divided by 10.
    EXPECT_EQ(comm->ResponseTimeout(), 250u);
}

TEST_F(OdxDiagCommTest, AServiceWithoutComparamSpecIsRefused) {
    // BuildComparamCollection is not called for this service, although the manager already knows a
    // spec.
    CPtrOwn<CZovODXService> lone = Service(u"S_LONE");
    const auto error = CatchError([&] { comm->fn_SetCommunicationParameter(1, lone.Get()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, "protocol");
    EXPECT_EQ(error->code, 0x90020001u);
    EXPECT_EQ(error->text, u"The service has no comparam spec assigned.");
    // The refusal comes before the first pass-through call, so no channel is left open.
    EXPECT_TRUE(stub->Calls().empty());
}

}  // namespace
