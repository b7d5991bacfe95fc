// The whole bus stack as the engine drives it: pass-through library -> generic protocol layer
// -> J1939 library (loaded by the name "ZovJ1939.dll") -> CAN driver -> virtual bus -> node.

#include "J1939Fixture.h"

#include "Zov/J2534/ZovPassThru.h"

#include <dlfcn.h>

#include <cstring>

namespace J1939Test {
namespace {

// Looks the entry points up at run time. If the library cannot be loaded the pointers all stay
// null, which the test's check of ioctl catches before the first call.
struct PassThru {
    PFN_PassThruConnect connect = nullptr;
    PFN_PassThruDisconnect disconnect = nullptr;
    PFN_PassThruReadMsgs read = nullptr;
    PFN_PassThruWriteMsgs write = nullptr;
    PFN_PassThruStartMsgFilter startFilter = nullptr;
    PFN_PassThruIoctl ioctl = nullptr;
    PassThru() {
        // RTLD_NOW resolves the library's functions here, so an unresolved one fails the load
        // instead of a later call. The module is not closed, which keeps the pointers valid after
        // the constructor.
        void* module = ::dlopen(ZOV00132_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!module) return;
        connect = reinterpret_cast<PFN_PassThruConnect>(::dlsym(module, "PassThruConnect"));
        disconnect = reinterpret_cast<PFN_PassThruDisconnect>(::dlsym(module, "PassThruDisconnect"));
        read = reinterpret_cast<PFN_PassThruReadMsgs>(::dlsym(module, "PassThruReadMsgs"));
        write = reinterpret_cast<PFN_PassThruWriteMsgs>(::dlsym(module, "PassThruWriteMsgs"));
        startFilter = reinterpret_cast<PFN_PassThruStartMsgFilter>(::dlsym(module, "PassThruStartMsgFilter"));
        ioctl = reinterpret_cast<PFN_PassThruIoctl>(::dlsym(module, "PassThruIoctl"));
    }
};

// The data must fit into the fixed array of the message; the longest here is 9 bytes, six of
// header and three of group number.
PASSTHRU_MSG Msg(const Bytes& data) {
    PASSTHRU_MSG m{};
    m.ProtocolID = 0x10001;
    m.DataSize = uint32_t(data.size());
    std::memcpy(m.Data, data.data(), data.size());
    return m;
}

class J1939Stack : public J1939Fixture {};

TEST_F(J1939Stack, RequestsAndAnswersThroughThePassThroughLibrary) {
    PassThru pt;
    ASSERT_NE(pt.ioctl, nullptr);
    auto& node = StartNode();
    node.Answer(0xFEEC, Pattern(8, 1));
    node.Answer(0xFECA, Pattern(1785, 2));

    uint32_t channel = 0;
    ASSERT_EQ(pt.connect(0x10001, 0x200, &channel), 0u);
    // The protocol library is named first, because the net and the record that follow are
    // configuration for it.
    ASSERT_EQ(pt.ioctl(channel, 0x20000, const_cast<char*>("ZovJ1939.dll"), nullptr), 0u);
    uint32_t net[2] = {kNet, 500000};
    ASSERT_EQ(pt.ioctl(channel, 0x20001, net, nullptr), 0u);
    Record record;
    ASSERT_EQ(pt.ioctl(channel, 0x20009, record.bytes.data(), nullptr), 0u);

    for (uint32_t pgn : {0xFEECu, 0xFECAu}) {
        // The engine's filter for a requested group: the group under a full mask.
        PASSTHRU_MSG mask = Msg({0xFF, 0xFF, 0xFF, 0, 0, 0});
        // Source and destination stay unmasked, so one form of filter passes both the answer to
        // everyone and the one to the tester alone.
        PASSTHRU_MSG pattern = Msg({uint8_t(pgn), uint8_t(pgn >> 8), 0, 0, 0, 0});
        uint32_t filter = 0;
        ASSERT_EQ(pt.startFilter(channel, 1, &mask, &pattern, nullptr, &filter), 0u);
        // The header asks for group EA00 at address 0, and the data names the wanted group low
        // byte first: 0xFEEC becomes EC FE 00.
        PASSTHRU_MSG request = Msg({0x00, 0xEA, 0x00, 0, 0, 0, uint8_t(pgn), uint8_t(pgn >> 8), 0x00});
        uint32_t count = 1;
        ASSERT_EQ(pt.write(channel, &request, &count, 2000), 0u);
        PASSTHRU_MSG answer{};
        // The count goes both ways, messages wanted in and messages read out, so it is set again
        // before the read.
        count = 1;
        ASSERT_EQ(pt.read(channel, &answer, &count, 3000), 0u);
        ASSERT_EQ(count, 1u);
        const Bytes data = pgn == 0xFEEC ? Pattern(8, 1) : Pattern(1785, 2);
        // The 8 bytes of FEEC come in a single frame with priority 6 to 0xFF. The 1785 bytes of
        // FECA need a transfer, which is addressed to the tester at 249 and arrives with priority
        // 7.
        Bytes expected{uint8_t(pgn), uint8_t(pgn >> 8), 0x00, uint8_t(pgn == 0xFEEC ? 6 : 7), kNodeAddress,
                       uint8_t(pgn == 0xFEEC ? 0xFF : 249)};
        expected.insert(expected.end(), data.begin(), data.end());
        EXPECT_EQ(Bytes(answer.Data, answer.Data + answer.DataSize), expected) << std::hex << pgn;
    }
    EXPECT_EQ(pt.disconnect(channel), 0u);
}

}  // namespace
}  // namespace J1939Test
