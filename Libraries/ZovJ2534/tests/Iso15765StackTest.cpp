// The whole bus stack: pass-through library -> generic protocol layer -> ISO 15765 library ->
// CAN driver -> virtual bus -> ECU simulator, configured as the engine configures it.

#include "PassThruFixture.h"

#include "EcuSimulator.h"

namespace {

struct SConfig {
    uint32_t parameter;
    uint32_t value;
};
struct SConfigList {
    uint32_t count;
    SConfig* records;
};

class Iso15765StackTest : public PassThruTest {
protected:
    static constexpr uint32_t kNet = 11;

    void StartEcu(const std::string& text) {
        std::string error;
        auto table = Zov::EcuSim::ParseTable(text, error);
        ASSERT_TRUE(table) << error;
        table->settings.net = kNet;
        nets_.push_back(kNet);
        ecu_ = std::make_unique<Zov::EcuSim::Simulator>(std::move(*table));
        ASSERT_TRUE(ecu_->Start(error)) << error;
    }
    uint32_t IsoChannel() {
        const uint32_t id = Channel("Zov15765");
        uint32_t net[2] = {kNet, 500000};
        EXPECT_EQ(pt.ioctl(id, kProtConfigNetBaudrate, net, nullptr), 0u) << pt.LastError();
        SConfig records[] = {{23, 0}, {24, 0}, {30, 0}, {31, 0}, {0x10000, 0}, {0x10001, 0x7E0}, {0x10002, 0x7E8},
                             {0x10003, 0}, {0x10004, 0}, {0x10005, 1}, {0x10008, 0}, {0x10009, 0}};
        SConfigList list{uint32_t(std::size(records)), records};
        EXPECT_EQ(pt.ioctl(id, 2, &list, nullptr), 0u) << pt.LastError();
        return id;
    }
    void TearDown() override {
        PassThruTest::TearDown();
        ecu_.reset();
    }
    std::unique_ptr<Zov::EcuSim::Simulator> ecu_;
};

TEST_F(Iso15765StackTest, RequestsReachTheEcuAndAnswersComeBack) {
    std::string longAnswer = "62F1A0";
    for (int i = 0; i < 500; ++i) longAnswer += "5A";
    StartEcu("22F190 = 62F190 574D5A31323334\n22F1A0 = " + longAnswer + "\n1003 = 7F1022");
    const uint32_t channel = IsoChannel();
    struct Case {
        std::string request, answer;
        uint32_t written;  // a negative response is written with the library's code and still read
    } cases[] = {{"000007E022F190", "62F190574D5A31323334", 0},
                 {"000007E022F1A0", longAnswer, 0},
                 {"000007E01003", "7F1022", 0x30001}};
    for (const Case& c : cases) {
        std::vector<uint8_t> request;
        for (size_t i = 0; i < c.request.size(); i += 2) request.push_back(uint8_t(std::stoul(c.request.substr(i, 2), nullptr, 16)));
        ASSERT_EQ(Write(channel, request, 1000), c.written) << pt.LastError();
        PASSTHRU_MSG m{};
        uint32_t n = 1;
        ASSERT_EQ(pt.read(channel, &m, &n, 1000), 0u) << pt.LastError();
        EXPECT_EQ(Hex(DataOf(m)), c.answer) << c.request;
    }
}

}  // namespace
