// The shared readers over a blocking connection (PullSource): an answer is received in the pieces
// the runtime's protocol gives it, each piece one read, and a piece is looked at only once it is
// whole; counts and lengths no unit uses size nothing and fail nothing.
#include <Zov/KVT/CommLayer/MessageCodec.h>
#include <Zov/KVT/CommLayer/MessageIds.h>
#include <Zov/KVT/CommLayer/ResponseReader.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Zov::KVT::CommLayer;
namespace Id = Zov::KVT::CommLayer::MessageId;

namespace {

// A connection that holds `bytes` and records the size of every read made of it.
struct RecordedConnection {
    std::vector<uint8_t> bytes;
    size_t at = 0;
    std::vector<size_t> reads;

    auto Source() {
        return PullSource(
            [this](uint8_t* out, size_t n) {
                reads.push_back(n);
                if (n > bytes.size() - at) return false;  // the peer went silent
                std::memcpy(out, bytes.data() + at, n);
                at += n;
                return true;
            },
            kServerToClient, 1 << 20);
    }
    void Append(const std::vector<uint8_t>& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }
};

std::vector<uint8_t> Utf16(const std::u16string& text) {
    std::vector<uint8_t> out;
    for (char16_t c : text) {
        out.push_back(uint8_t(c & 0xFF));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

std::vector<uint8_t> Longs(std::initializer_list<int64_t> values) {
    std::vector<uint8_t> out;
    for (int64_t v : values)
        for (int i = 0; i < 8; ++i) out.push_back(uint8_t(uint64_t(v) >> (8 * i)));
    return out;
}

TEST(PullSource, AResponseIsReadInThePiecesOfTheProtocol) {
    StdResponseMessage top;
    top.responseId = 21;
    top.timestamp = 99;
    top.unitCount = 2;
    top.units.push_back({31, Utf16(u"ab"), {}});
    top.units.push_back({32, Utf16(u"c"), Utf16(u"km")});
    top.children.resize(1);
    StdResponseMessage child;
    child.responseId = 22;
    RecordedConnection connection;
    connection.Append(Encode(kServerToClient, top, true));
    connection.Append(Encode(kServerToClient, child, true));  // children follow as messages of their own

    auto in = connection.Source();
    in.Piece(int64_t(kResponseHeadSize), Id::StdResponse);
    ASSERT_EQ(in.Int64(), Id::StdResponse);
    StdResponseMessage read;
    ReadStdResponse(in, read);
    ASSERT_TRUE(in.Ok());
    EXPECT_EQ(connection.at, connection.bytes.size());
    // The head with its id; each unit up to the length after its text; the second text of the
    // 1001 unit with the length after it; the child's head with its id.
    EXPECT_EQ(connection.reads, (std::vector<size_t>{48, 4 + 24, 2 + 24, 4 + 8, 48}));
    EXPECT_EQ(read.responseId, 21);
    ASSERT_EQ(read.units.size(), 2u);
    EXPECT_EQ(read.units[1].bytes2, Utf16(u"km"));
    ASSERT_EQ(read.children.size(), 1u);
    EXPECT_EQ(read.children[0].responseId, 22);
}

TEST(PullSource, AStructureIsReadInThePiecesOfTheProtocol) {
    struct Case {
        const char* what;
        std::u16string second;
        std::vector<size_t> reads;
    };
    const Case cases[] = {
        {"with a second text", u"xy", {40, 4 + 8, 4}},
        {"without one", u"", {40, 4 + 8}},
    };
    const std::u16string name(u"Rd");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdxStructureMessage entry;
        entry.value1 = 2;
        entry.value3 = 11;
        entry.text1 = name;
        entry.text2 = c.second;
        RecordedConnection connection;
        connection.Append(Encode(kServerToClient, entry));
        auto in = connection.Source();
        in.Piece(int64_t(kStructureHeadSize), Id::OdxStructure);
        ASSERT_EQ(in.Int64(), Id::OdxStructure);
        OdxStructureMessage read;
        ReadOdxStructure(in, read, Id::OdxStructure);
        ASSERT_TRUE(in.Ok());
        EXPECT_EQ(connection.reads, c.reads);
        EXPECT_EQ(read.text1, name);
        EXPECT_EQ(read.text2, c.second);
    }
}

// A unit of an unknown form whose piece never completes: the piece is waited for (a failed read),
// not judged by its first bytes; once whole, it is malformed and named by its form.
TEST(PullSource, AUnitIsJudgedOnceItsPieceIsWhole) {
    const auto head = Longs({21, 99, 1, 0, 0});
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "whole" : "cut short");
        RecordedConnection connection;
        connection.Append(head);
        connection.Append(whole ? Longs({1002, 5, 0}) : Longs({1002}));
        auto in = connection.Source();
        in.Piece(40, Id::StdResponse);
        StdResponseMessage read;
        ReadStdResponse(in, read);
        EXPECT_EQ(in.Failed(), whole ? decltype(in)::Failure::Malformed : decltype(in)::Failure::Receive);
        if (whole) {
            EXPECT_EQ(in.MalformedId(), 1002);
        }
    }
}

// Counts size nothing: below 1 they announce no unit or child; a length that no unit uses (the one
// in a head without units, the one after the last unit) fails nothing; a length a unit reads by
// must be one a message can have.
TEST(PullSource, CountsAndUnusedLengthsFailNothing) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
        int64_t malformedId;
    };
    const Case cases[] = {
        {"negative counts", Longs({21, 99, -3, -8, -1}), true, 0},
        {"unused negative length after the last unit", Longs({21, 99, 1, 0, 0, 1000, 7, -1}), true, 0},
        {"negative length a unit reads by", Longs({21, 99, 1, -8, 0}), false, Id::DataUnit},
        {"length a unit reads by beyond the limit", Longs({21, 99, 1, int64_t(1) << 40, 0}), false, Id::DataUnit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordedConnection connection;
        connection.Append(c.bytes);
        auto in = connection.Source();
        in.Piece(40, Id::StdResponse);
        StdResponseMessage read;
        ReadStdResponse(in, read);
        EXPECT_EQ(in.Ok(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(in.MalformedId(), c.malformedId);
        }
        EXPECT_EQ(connection.at, connection.bytes.size());
    }
}

}  // namespace
