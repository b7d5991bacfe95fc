#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace {

// The codes that tell the receive loop "no answer (yet)": the pass-through time-out and empty
// receive buffer, and the receive time-outs of the CAN driver access, ISO 15765, the generic
// protocol layer, the action library host and J1708.
const std::set<uint32_t> kTimeouts = {0x9, 0x10, 0x10001, 0x30009, 0x50008, 0xC0009, 0x500003};

TEST(TimeoutClassification, TheReceiveTimeOutsCount) {
    for (uint32_t code : kTimeouts) EXPECT_TRUE(CZovKVTError::fn_IsTimeoutError(code)) << std::hex << code;
}

// The CAN transmit time-out, the K-line time-outs and the UART receive time-out read "TIMEOUT"
// or "Timeout" in their texts, yet none of them is the end of a service's answers: a send that
// timed out must not finish a service as if every answer had come.
TEST(TimeoutClassification, TimeoutsByTextOnlyAreNoReceiveTimeOuts) {
    for (uint32_t code : {0x10002u, 0x100005u, 0x200003u, 0x300002u}) {
        EXPECT_FALSE(CZovKVTError::fn_IsTimeoutError(code)) << std::hex << code;
        auto text = CZovKVTError::fn_CreateErrorString(code);
        EXPECT_TRUE(text.find(u"TIMEOUT") != std::u16string::npos || text.find(u"Timeout") != std::u16string::npos)
            << std::hex << code;
    }
}

TEST(TimeoutClassification, NothingElseIsATimeout) {
    for (uint32_t family : {0x0000u, 0x0001u, 0x0003u, 0x0005u, 0x000Cu, 0x0010u, 0x0020u, 0x0030u, 0x0050u,
                            0x9003u, 0x9010u}) {
        for (uint32_t low = 0; low <= 0x200; ++low) {
            uint32_t code = (family << 16) | low;
            if (kTimeouts.count(code)) continue;
            ASSERT_FALSE(CZovKVTError::fn_IsTimeoutError(code)) << std::hex << code;
        }
    }
    // Texts that mention a time-out but are not one of the receive loop's.
    EXPECT_FALSE(CZovKVTError::fn_IsTimeoutError(0x1006B));   // baud-rate setting time-out
    EXPECT_FALSE(CZovKVTError::fn_IsTimeoutError(0x30025));   // D-PDU API RX-Timeout
    EXPECT_FALSE(CZovKVTError::fn_IsTimeoutError(0x300007));  // UART TX-Timeout
}

}  // namespace
