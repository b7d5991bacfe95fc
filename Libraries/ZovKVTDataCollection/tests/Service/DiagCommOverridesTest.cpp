// Comparam overrides: request parameters named "#" + comparam ID, and how they reach the
// protocol configuration.

#include "Service/DiagCommTestSupport.h"

#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>

namespace {

using namespace KVTTest;

// Of the request's seven direct children, the four whose names start with "#" become entries,
// keyed by the rest of the name; the map is compared whole, so a stray entry fails the test too.
TEST_F(DiagCommTest, TopLevelHashParametersBecomeOverrides) {
    CZovKVTDataStructure request(u"Request");
    request.fn_CreateNewParameter(u"#RAWCAN.COMPARAM.FILTERIDPATTERN.ID", u"2016");
    // A bare "#" is still an override, stored under the empty ID.
    request.fn_CreateNewParameter(u"#", u"alone");
    request.fn_CreateNewParameter(u"Identifier", u"F190");
    // The "#" counts only as the first character, so this one is left out.
    request.fn_CreateNewParameter(u"X#Y", u"1");
    CZovKVTDataStructure* inner = request.fn_CreateNewStructure(u"Inner");
    inner->fn_CreateNewParameter(u"#NESTED.ID", u"2");
    // A structure qualifies by its name as well, but has no value of its own and is stored with an
    // empty string.
    request.fn_CreateNewStructure(u"#STRUCTURE.ID");
    // A parameter the encoder positioned as well as the one the request builder made.
    request.fn_CreateNewParameterDc(u"#POSITIONED.ID")->fn_SetValue(u"7");

    EXPECT_EQ(comm->fn_SetOverwrittenComparams(&request), 1);
    EXPECT_EQ(comm->Overrides(), (KVTComparamOverrides{{u"RAWCAN.COMPARAM.FILTERIDPATTERN.ID", u"2016"},
                                                       {u"", u"alone"},
                                                       {u"STRUCTURE.ID", u""},
                                                       {u"POSITIONED.ID", u"7"}}));
    EXPECT_EQ(comm->fn_ReadOverwrittenComparam(u""), u"alone");
    // A missing ID reads as an empty string, just as STRUCTURE.ID would; only the map comparison
    // above tells the two apart.
    EXPECT_EQ(comm->fn_ReadOverwrittenComparam(u"NESTED.ID"), u"");

    // Emptied by a request without overrides, which still reports the change once.
    CZovKVTDataStructure plain(u"Request");
    plain.fn_CreateNewParameter(u"Identifier", u"F190");
    EXPECT_EQ(comm->fn_SetOverwrittenComparams(&plain), 1);
    EXPECT_TRUE(comm->Overrides().empty());
    // The map was empty before and stays empty, so no change is reported.
    EXPECT_EQ(comm->fn_SetOverwrittenComparams(&plain), 0);
    EXPECT_EQ(comm->fn_SetOverwrittenComparams(nullptr), 0);

    comm->fn_AddOverwrittenComparam(u"A", u"1");
    // A null request empties the map like one without overrides, and returns 1 here because an
    // entry was there to drop.
    EXPECT_EQ(comm->fn_SetOverwrittenComparams(nullptr), 1);
    comm->fn_AddOverwrittenComparam(u"B", u"2");
    comm->fn_ClearOverwrittenComparams();
    EXPECT_TRUE(comm->Overrides().empty());
}

TEST_F(DiagCommTest, OverridesReachTheConfigurationButNotTheBaudRate) {
    CZovKVTDataStructure request(u"Request");
    request.fn_CreateNewParameter(u"#RAWCAN.COMPARAM.FILTERIDPATTERN.ID", u"2016");
    request.fn_CreateNewParameter(u"#RAWCAN.COMPARAM.BAUDRATE.ID", u"125000");
    // The overrides must be in place before fn_SetCommunicationParameter, which applies them while
    // configuring.
    comm->fn_SetOverwrittenComparams(&request);

    const FakeDiagComm rawCan = RawCanComparams();
    comm->fn_SetCommunicationParameter(1, &rawCan);
    const auto configs = Ioctls(ZOV_PASSTHRU_IOCTL_RAW_CAN_FILTER_CONFIG);
    ASSERT_EQ(configs.size(), 1u);
    // The little-endian word at offset 4 holds the ID pattern: 2016 from the override, not the
    // 2024 of RawCanComparams.
    EXPECT_EQ(Zov::Platform::LoadLE32(configs[0].input.data() + 4), 2016u);
    const auto rates = Ioctls(ZOV_PASSTHRU_IOCTL_SET_NET_BAUDRATE);
    ASSERT_EQ(rates.size(), 1u);
    // The comparam's 500000 is sent despite the override of 125000.
    EXPECT_EQ(rates[0].input, NetRecord(1, 500000));

    // The next configuration without overrides uses the comparam's own value again.
    comm->fn_SetOverwrittenComparams(nullptr);
    comm->fn_SetCommunicationParameter(1, &rawCan);
    const auto again = Ioctls(ZOV_PASSTHRU_IOCTL_RAW_CAN_FILTER_CONFIG);
    // Ioctls collects from the start of the test, so the second configuration's record is at index
    // 1.
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(Zov::Platform::LoadLE32(again[1].input.data() + 4), 2024u);
}

}  // namespace
