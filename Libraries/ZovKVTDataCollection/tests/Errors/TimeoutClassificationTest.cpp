#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace {

// Every code that tells the receive loop "no answer (yet)": the pass-through time-out and
// empty receive buffer, and the time-out of every protocol that reports one.
const std::set<uint32_t> kTimeouts = {
    0x9, 0x10, 0x10001, 0x10002, 0x30009, 0x50008, 0xC0009, 0x100005, 0x200003, 0x300002, 0x500003,
};

TEST(TimeoutClassification, EveryProtocolTimeoutCounts) {
    for (uint32_t code : kTimeouts) EXPECT_TRUE(CZovKVTError::fn_IsTimeoutError(code)) << std::hex << code;
}

// The K-line, UART and CAN transmit time-outs read "Timeout" in their texts; a service that
// collects several answers on those protocols must end on them like on any other time-out.
TEST(TimeoutClassification, TimeoutsWhoseTextsSayTimeoutAreTimeouts) {
    for (uint32_t code : {0x10002u, 0x100005u, 0x200003u, 0x300002u}) {
        EXPECT_TRUE(CZovKVTError::fn_IsTimeoutError(code)) << std::hex << code;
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
