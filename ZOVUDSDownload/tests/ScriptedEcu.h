#pragma once
// Test support: an ECU scripted by the test on top of a scripted peer: it takes whole requests
// (answering first frames with flow control) and sends whole answers (waiting for the tester's
// flow control), so a test states request and answer bytes only.

#include "ScriptedPeer.h"

namespace Zov::UdsDownload::Test {

class ScriptedEcu {
  public:
    explicit ScriptedEcu(ScriptedPeer& peer, uint8_t tester) : peer_(peer), tester_(tester) {}

    // The next request of `type`, reassembled; empty when none came in time.
    std::optional<std::vector<uint8_t>> Request(std::chrono::milliseconds timeout = 2000ms,
                                                uint8_t type = kTypePhysical) {
        auto f = peer_.Next(type, timeout);
        if (!f) return std::nullopt;
        const uint8_t kind = f->data[0] >> 4;
        if (kind == 0) return std::vector<uint8_t>(f->data + 1, f->data + 1 + (f->data[0] & 0x0F));
        if (kind != 1) return std::nullopt;
        const uint32_t size = uint32_t(f->data[0] & 0x0F) << 8 | f->data[1];
        std::vector<uint8_t> data(f->data + 2, f->data + 8);
        peer_.SendDiag(tester_, {0x30, 0x00, 0x00}, type);
        while (data.size() < size) {
            auto cf = peer_.Next(type, timeout);
            if (!cf) return std::nullopt;
            const size_t n = std::min<size_t>(7, size - data.size());
            data.insert(data.end(), cf->data + 1, cf->data + 1 + n);
        }
        return data;
    }
    // Sends `answer`; a multi-frame one once the tester's flow control came within `timeout`.
    void Answer(const std::vector<uint8_t>& answer, std::chrono::milliseconds timeout = 2000ms) {
        if (answer.size() <= 7) {
            std::vector<uint8_t> sf{uint8_t(answer.size())};
            sf.insert(sf.end(), answer.begin(), answer.end());
            peer_.SendDiag(tester_, sf);
            return;
        }
        std::vector<uint8_t> ff{uint8_t(0x10 | answer.size() >> 8), uint8_t(answer.size())};
        ff.insert(ff.end(), answer.begin(), answer.begin() + 6);
        peer_.SendDiag(tester_, ff);
        auto fc = peer_.Next(kTypePhysical, timeout);
        EXPECT_TRUE(fc && fc->data[0] == 0x30);
        size_t sent = 6;
        for (uint8_t sn = 1; sent < answer.size(); ++sn) {
            std::vector<uint8_t> cf{uint8_t(0x20 | (sn & 0x0F))};
            const size_t n = std::min<size_t>(7, answer.size() - sent);
            cf.insert(cf.end(), answer.begin() + long(sent), answer.begin() + long(sent + n));
            peer_.SendDiag(tester_, cf);
            sent += n;
        }
    }
    // Expects `request` within `timeout` and answers it with `answer`, awaiting the tester's flow
    // control as long.
    void Serve(const std::vector<uint8_t>& request, const std::vector<uint8_t>& answer,
               std::chrono::milliseconds timeout = 2000ms) {
        auto got = Request(timeout);
        ASSERT_TRUE(got) << "no request";
        EXPECT_EQ(*got, request);
        Answer(answer, timeout);
    }
    // Counts the requests that come until none came for `quiet`.
    int CountRequests(std::chrono::milliseconds quiet) {
        int n = 0;
        while (Request(quiet)) ++n;
        return n;
    }

  private:
    ScriptedPeer& peer_;
    uint8_t tester_;
};

}  // namespace Zov::UdsDownload::Test
