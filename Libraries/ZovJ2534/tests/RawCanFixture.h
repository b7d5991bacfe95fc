#pragma once
// Raw CAN channels of the pass-through library on a private virtual bus, and the message
// forms they take.

#include "PassThruFixture.h"

#include "Zov/Platform/Process.h"

#include <chrono>

class RawCanTest : public PassThruTest {
protected:
    // A raw CAN channel (internal codes) connected to `net` at `bitRate`.
    uint32_t RawChannel(uint32_t protocolId, uint32_t net, uint32_t bitRate = 500000, uint32_t flags = 0x200) {
        uint32_t id = 0;
        EXPECT_EQ(pt.connect(protocolId, flags, &id), 0u);
        channels_.push_back(id);
        nets_.push_back(net);
        EXPECT_EQ(ConnectNet(id, net, bitRate), 0u);
        return id;
    }
    uint32_t ConnectNet(uint32_t channel, uint32_t net, uint32_t bitRate, uint32_t ioctlId = 0x20001) {
        uint8_t record[8];
        Zov::Platform::StoreLE32(record, net);
        Zov::Platform::StoreLE32(record + 4, bitRate);
        return pt.ioctl(channel, ioctlId, record, nullptr);
    }
    // A protocol-5 pass filter for every frame.
    void PassAll(uint32_t channel) {
        PASSTHRU_MSG mask = CanMsg(0, {}), pattern = CanMsg(0, {});
        uint32_t id = 99;
        ASSERT_EQ(pt.startFilter(channel, 1, &mask, &pattern, nullptr, &id), 0u);
    }
    static PASSTHRU_MSG CanMsg(uint32_t canId, const std::vector<uint8_t>& data, uint32_t txFlags = 0) {
        std::vector<uint8_t> bytes(4);
        Zov::Platform::StoreBE32(bytes.data(), canId);
        bytes.insert(bytes.end(), data.begin(), data.end());
        PASSTHRU_MSG m = Msg(bytes, 5);
        m.TxFlags = txFlags;
        return m;
    }
    // A frame command of protocol 0x10004.
    static PASSTHRU_MSG FrameCmd(uint32_t canId, const std::vector<uint8_t>& data, bool extended = false,
                                 uint32_t command = 0) {
        std::vector<uint8_t> bytes(11);
        Zov::Platform::StoreLE32(bytes.data(), command);
        bytes[4] = extended ? 1 : 0;
        Zov::Platform::StoreLE32(bytes.data() + 6, canId);
        bytes[10] = uint8_t(data.size());
        bytes.insert(bytes.end(), data.begin(), data.end());
        return Msg(bytes, 0x10004);
    }
    // A command message: the command, then u32 arguments, then raw bytes.
    static PASSTHRU_MSG Command(uint32_t command, const std::vector<uint32_t>& args = {},
                                const std::vector<uint8_t>& tail = {}) {
        std::vector<uint8_t> bytes(4 + 4 * args.size());
        Zov::Platform::StoreLE32(bytes.data(), command);
        for (size_t i = 0; i < args.size(); ++i) Zov::Platform::StoreLE32(bytes.data() + 4 + 4 * i, args[i]);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return Msg(bytes, 0x10004);
    }
    // Writes one command message; returns the write's result and leaves the answer in `answer`.
    uint32_t Run(uint32_t channel, PASSTHRU_MSG command, PASSTHRU_MSG& answer) {
        uint32_t n = 1;
        const uint32_t result = pt.write(channel, &command, &n, 100);
        if (result == 0 || result == 1) {
            n = 1;
            EXPECT_EQ(pt.read(channel, &answer, &n, 0), 0u);
            EXPECT_EQ(n, 1u);
            EXPECT_EQ(Zov::Platform::LoadLE32(answer.Data), Zov::Platform::LoadLE32(command.Data));
        }
        return result;
    }
    static uint32_t U32(const PASSTHRU_MSG& m, size_t offset) { return Zov::Platform::LoadLE32(m.Data + offset); }

    std::unique_ptr<Zov::Platform::ChildProcess> StartPeer(const std::vector<std::string>& args) {
        std::error_code ec;
        auto p = Zov::Platform::ChildProcess::Start(ZOV_CANDRV_PEER, args, "", ec);
        EXPECT_TRUE(p) << ec.message();
        return p;
    }
};
