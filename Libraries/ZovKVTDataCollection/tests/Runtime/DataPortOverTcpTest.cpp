// The data-port messages reach a logical channel over loopback TCP and are answered on it, for
// a session without a project: what a client sees before it loads one.

#include "Runtime/SessionOverTcpFixture.h"

#include <Zov/KVT/CommLayer/MessageCodec.h>
#include <Zov/KVT/CommLayer/MessageIds.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace KVTTest;
using namespace Zov::KVT::CommLayer;

namespace {

class DataPortOverTcpTest : public SessionOverTcpFixture {
protected:
    void SetUp() override {
        SessionOverTcpFixture::SetUp();
        if (HasFatalFailure()) return;
        data = std::make_unique<RuntimeClient>(harness->Data());
        ASSERT_TRUE(data->Send(EncodeDataSessionStart(kClientToServer, session, 1)));
        ASSERT_EQ(data->ReadId(), MessageId::DataSessionStart);
    }
    void TearDown() override {
        data.reset();
        error.reset();
        SessionOverTcpFixture::TearDown();
    }

    // The next message's remaining 8-byte fields after its id, little-endian.
    std::vector<int64_t> Longs(RuntimeClient& client, size_t count) {
        std::vector<int64_t> values;
        for (size_t i = 0; i < count; ++i) values.push_back(client.ReadLong().value_or(INT64_MIN));
        return values;
    }

    std::unique_ptr<RuntimeClient> data;
    std::unique_ptr<RuntimeClient> error;
};

TEST_F(DataPortOverTcpTest, StructureAndMappingMessagesAreAnswered) {
    ASSERT_TRUE(data->Send(Encode(kClientToServer, GenerateTexttableMappingMessage{true})));
    EXPECT_EQ(data->ReadId(), MessageId::GenerateTexttableMapping);
    EXPECT_EQ(Longs(*data, 1), std::vector<int64_t>{1});

    ASSERT_TRUE(data->Send(Encode(kClientToServer, RequestOdxStructureMessage{7})));
    EXPECT_EQ(data->ReadId(), MessageId::OdxStructureCount);
    EXPECT_EQ(Longs(*data, 1), std::vector<int64_t>{0});

    // Without a project there is nothing to add an entry to.
    ASSERT_TRUE(data->Send(Encode(kClientToServer, SuggestOdxStructureMessage{1, 0, 5, u"DemoEcu.odx", u""})));
    EXPECT_EQ(data->ReadId(), MessageId::UseOdxStructure);
    EXPECT_EQ(Longs(*data, 1), std::vector<int64_t>{0});
    EXPECT_TRUE(data->Silent(std::chrono::milliseconds(50)));
}

// A variant query of a session without project fails with "service not defined", reported on
// the session's error port.
TEST_F(DataPortOverTcpTest, VariantQueryWithoutProjectIsReportedOnTheErrorPort) {
    error = std::make_unique<RuntimeClient>(harness->Error());
    ASSERT_TRUE(error->Send(EncodeIdValue(kClientToServer, MessageId::ErrorSessionStart, session)));
    ASSERT_EQ(error->ReadId(), MessageId::DataSessionStart);
    QueryEcuVariantMessage query;
    query.value = 1;
    query.service.serviceId = 3;
    query.service.isEx = true;
    ASSERT_TRUE(data->Send(Encode(kClientToServer, query)));
    EXPECT_EQ(error->ReadId(), MessageId::Error);
    const std::vector<int64_t> fields = Longs(*error, 2);
    EXPECT_EQ(fields.at(1), CZovKVTError::fn_ConvertErrorCodes(DATA_SERVICE_ID_NOT_DEFINED));
    EXPECT_TRUE(data->Silent(std::chrono::milliseconds(50)));
}

}  // namespace
