// Cutting a client's bytes into requests: split requests wait for their rest, other ids are
// passed over, and a request that cannot be read ends the scan.
#include "BrokerClient.h"
#include "RequestStream.h"

#include <gtest/gtest.h>

using namespace Zov::KVT::Broker;
using Zov::KVT::Broker::Testing::RequestBytes;

namespace {

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<uint8_t> Id(int64_t id) {
    std::vector<uint8_t> b(8);
    Zov::Platform::StoreBE64(b.data(), uint64_t(id));
    return b;
}

TEST(RequestStream, CutsRequestsAndWaitsForIncompleteOnes) {
    const auto one = RequestBytes(5, u"1.2.3");
    const auto two = RequestBytes(7, u"");
    const auto all = Concat({Id(999), one, Id(605), two});

    ScanResult r = ScanRequests(all);
    ASSERT_EQ(r.requests.size(), 2u);
    EXPECT_EQ(r.requests[0].customerNumber, 5);
    EXPECT_EQ(r.requests[0].version, u"1.2.3");
    EXPECT_EQ(r.requests[1].customerNumber, 7);
    EXPECT_EQ(r.consumed, all.size());
    EXPECT_FALSE(r.malformed);

    // Every cut inside the second request: the first is answered, the second waits.
    const size_t secondStart = 8 + one.size() + 8;
    for (size_t cut = secondStart; cut < all.size(); ++cut) {
        r = ScanRequests(std::vector<uint8_t>(all.begin(), all.begin() + ptrdiff_t(cut)));
        ASSERT_EQ(r.requests.size(), 1u) << cut;
        EXPECT_EQ(r.consumed, secondStart) << cut;
    }
    // Fewer than 8 bytes are kept as they are.
    r = ScanRequests({0, 0, 0});
    EXPECT_TRUE(r.requests.empty());
    EXPECT_EQ(r.consumed, 0u);
}

TEST(RequestStream, AnUnreadableRequestIsMalformed) {
    // An 800 whose text length is negative, and one whose text could never fit the limit.
    for (int64_t length : {int64_t(-2), int64_t(kMaxPendingBytes) * 4}) {
        auto bytes = Concat({Id(800), Id(5), Id(length)});
        const ScanResult r = ScanRequests(bytes);
        EXPECT_TRUE(r.malformed) << length;
        EXPECT_TRUE(r.requests.empty());
    }
}

TEST(RequestStream, ReaderKeepsSplitRequestsAndEndsOnAnUnreadableOne) {
    const auto one = RequestBytes(5, u"1.2.3");
    const auto two = RequestBytes(7, u"02.1.7");
    const auto all = Concat({one, Id(605), two});
    // Byte by byte: each request comes out with its last byte, nothing stays pending.
    CRequestReader reader;
    std::vector<::RequestKVT_DCMessage> requests;
    for (uint8_t b : all) ASSERT_TRUE(reader.Add(&b, 1, requests));
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].customerNumber, 7);
    EXPECT_EQ(reader.Pending(), 0u);

    // A request before an unreadable one is still handed out; the connection then ends.
    CRequestReader bad;
    requests.clear();
    const auto unreadable = Concat({one, Id(800), Id(5), Id(-2)});
    EXPECT_FALSE(bad.Add(unreadable.data(), unreadable.size(), requests));
    EXPECT_EQ(requests.size(), 1u);
}

TEST(RequestStream, VersionsAreNormalisedOnce) {
    EXPECT_EQ(NormalizedVersion(u""), u"");
    EXPECT_EQ(NormalizedVersion(u"1.2.3"), u"1.02.0003");
    EXPECT_EQ(NormalizedVersion(u"1.2.3.4"), u"1.02.0304");
    EXPECT_EQ(NormalizedVersion(NormalizedVersion(u"1.2.3.4")), u"1.02.0304");
}

}  // namespace
