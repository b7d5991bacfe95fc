// ISO 15765-2 framing shared by the ISO 15765 library, the flash library and the ECU simulator:
// PCI bytes both ways and the STmin values.

#include "Zov/IsoTp/IsoTp.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>

namespace {

namespace IsoTp = Zov::J2534::IsoTp;
using IsoTp::FlowStatus;
using IsoTp::FrameType;
using std::chrono::microseconds;

TEST(IsoTpFraming, PciBytesOfEachFrameType) {
    const struct {
        uint8_t pci;
        FrameType type;
    } types[] = {
        {0x00, FrameType::kSingle},      {0x07, FrameType::kSingle},     {0x10, FrameType::kFirst},
        {0x1F, FrameType::kFirst},       {0x20, FrameType::kConsecutive}, {0x2F, FrameType::kConsecutive},
        {0x30, FrameType::kFlowControl}, {0x32, FrameType::kFlowControl},
    };
    for (const auto& c : types) EXPECT_EQ(IsoTp::TypeOf(c.pci), c.type) << std::hex << int(c.pci);
    // High nibbles 4 to 15 are no frame type.
    for (uint8_t pci : {uint8_t(0x40), uint8_t(0x7F), uint8_t(0xF0)})
        for (FrameType t : {FrameType::kSingle, FrameType::kFirst, FrameType::kConsecutive, FrameType::kFlowControl})
            EXPECT_NE(IsoTp::TypeOf(pci), t) << std::hex << int(pci);

    for (uint32_t length = 1; length <= IsoTp::kMaxSingleFrameLength; ++length) {
        EXPECT_EQ(IsoTp::SingleFramePci(length), length);
        EXPECT_EQ(IsoTp::SingleFrameLength(IsoTp::SingleFramePci(length)), length);
    }

    const struct {
        uint32_t length;
        std::array<uint8_t, 2> pci;
    } firsts[] = {{8, {0x10, 0x08}}, {0xFF, {0x10, 0xFF}}, {0x100, {0x11, 0x00}}, {4095, {0x1F, 0xFF}}};
    for (const auto& c : firsts) {
        EXPECT_EQ(IsoTp::FirstFramePci(c.length), c.pci) << c.length;
        EXPECT_EQ(IsoTp::FirstFrameLength(c.pci[0], c.pci[1]), c.length);
    }

    // Sequence numbers run 1 to 15, then 0 again.
    const std::array<uint8_t, 4> sequence[] = {{1, 0x21, 1, 2}, {15, 0x2F, 15, 0}, {0, 0x20, 0, 1}, {16, 0x20, 0, 1}};
    for (const auto& [n, pci, decoded, next] : sequence) {
        EXPECT_EQ(IsoTp::ConsecutiveFramePci(n), pci) << int(n);
        EXPECT_EQ(IsoTp::SequenceNumber(pci), decoded);
        EXPECT_EQ(IsoTp::NextSequence(decoded), next);
    }

    const struct {
        FlowStatus status;
        uint8_t pci;
    } flows[] = {{FlowStatus::kContinue, 0x30}, {FlowStatus::kWait, 0x31}, {FlowStatus::kOverflow, 0x32}};
    for (const auto& c : flows) {
        EXPECT_EQ(IsoTp::FlowControlPci(c.status), c.pci);
        EXPECT_EQ(IsoTp::FlowStatusOf(c.pci), c.status);
    }
    // Reserved flow states are none of the three.
    for (FlowStatus s : {FlowStatus::kContinue, FlowStatus::kWait, FlowStatus::kOverflow})
        EXPECT_NE(IsoTp::FlowStatusOf(0x33), s);
}

// 0x00-0x7F are milliseconds, 0xF1-0xF9 100 to 900 us; reserved values count as 127 ms. The
// flash library's transport keeps these rounded up to whole milliseconds (its own test).
TEST(IsoTpFraming, StminBytesMeanMillisecondsOrMicroseconds) {
    const std::pair<uint8_t, microseconds> cases[] = {
        {0x00, microseconds(0)},      {0x01, microseconds(1000)},   {0x14, microseconds(20000)},
        {0x7F, microseconds(127000)}, {0xF1, microseconds(100)},    {0xF5, microseconds(500)},
        {0xF9, microseconds(900)},    {0x80, microseconds(127000)}, {0xC0, microseconds(127000)},
        {0xF0, microseconds(127000)}, {0xFA, microseconds(127000)}, {0xFF, microseconds(127000)},
    };
    for (const auto& [stmin, time] : cases) EXPECT_EQ(IsoTp::SeparationTime(stmin), time) << std::hex << int(stmin);
}

TEST(IsoTpFraming, WaitSeparationLastsAtLeastTheTimeAsked) {
    for (microseconds time : {microseconds(0), microseconds(300), microseconds(2000)}) {
        const auto start = std::chrono::steady_clock::now();
        IsoTp::WaitSeparation(time);
        EXPECT_GE(std::chrono::steady_clock::now() - start, time) << time.count();
    }
}

}  // namespace
