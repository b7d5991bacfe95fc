/*
 * Checks a stream over a block of memory, and a variant that reads a decrypting input stream to
 * its end while it is being constructed. The first part covers reads, seeks and the constructor
 * arguments that are refused; the second covers how much content is kept and what happens when the
 * source throws. A small fake source hands out its bytes in pieces, so the variant has to go on
 * reading after short reads.
 */
#include "ZovKVTOdxReader/ZovODXMemStream.h"

#include "ZovKVTOdxReader/ZovODXDecryptError.h"

#include <gtest/gtest.h>

#include <xercesc/util/BinInputStream.hpp>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using namespace Zov::ChapterFile;

// The array comes from new[], so whoever owns it must release it with delete[]; a stream
// constructed with `owns` set takes that over.
uint8_t* Block(std::initializer_list<uint8_t> bytes) {
    auto* block = new uint8_t[bytes.size()];
    std::copy(bytes.begin(), bytes.end(), block);
    return block;
}

TEST(OdxMemStream, ReadsAndSeeksWithinTheBlock) {
    CZovODXMemStream stream(Block({1, 2, 3, 4, 5}), 5, false, false, true);
    uint8_t out[8] = {};
    uint32_t read = 0;
    EXPECT_EQ(stream.Read(out, 3, &read), STREAM_OK);
    EXPECT_EQ(read, 3u);
    EXPECT_EQ(out[2], 3);
    // Two of the eight bytes asked for are left, so the read is short but succeeds. At the end a
    // read also succeeds, with a count of 0.
    EXPECT_EQ(stream.Read(out, 8, &read), STREAM_OK);
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(out[1], 5);
    EXPECT_EQ(stream.Read(out, 8, &read), STREAM_OK);
    EXPECT_EQ(read, 0u);

    struct Case {
        int64_t offset;
        uint32_t origin;
        int32_t status;
        uint64_t position;
    };
    // The cases share one stream, so their order matters: -2 from the end of 5 gives 3, and +1
    // from there gives 4. A refused seek leaves the position alone. The INT64 limits check that
    // the sum of position and offset cannot wrap round into the valid range.
    const Case cases[] = {
        {0, IStream::eSeekStart, STREAM_OK, 0},
        {5, IStream::eSeekStart, STREAM_OK, 5},  // the end itself is inside
        {6, IStream::eSeekStart, STREAM_E_SEEKERROR, 5},
        {-1, IStream::eSeekStart, STREAM_E_SEEKERROR, 5},
        {-2, IStream::eSeekEnd, STREAM_OK, 3},
        {1, IStream::eSeekCurrent, STREAM_OK, 4},
        {INT64_MIN, IStream::eSeekCurrent, STREAM_E_SEEKERROR, 4},
        {INT64_MAX, IStream::eSeekEnd, STREAM_E_SEEKERROR, 4},
        {0, 3, STREAM_E_INVALIDFUNCTION, 4},
    };
    for (const Case& c : cases) {
        uint64_t position = 99;
        EXPECT_EQ(stream.Seek(c.offset, c.origin, &position), c.status) << c.offset << " " << c.origin;
        uint64_t now = 0;
        // Moving by 0 from the current position reads it back without changing it.
        stream.Seek(0, IStream::eSeekCurrent, &now);
        EXPECT_EQ(now, c.position) << c.offset << " " << c.origin;
    }
    // Starts at 1 so that the reset to 0 by the refused write can be seen.
    uint32_t written = 1;
    EXPECT_EQ(stream.Write(out, 1, &written), STREAM_E_NOTIMPL);
    EXPECT_EQ(written, 0u);
}

// Which refusal the constructor gives for the two unsupported flags (first, second) and `owns`.
enum class Refusal { None, InvalidArgument, NotSupported };
Refusal RefusalOf(uint8_t* block, uint64_t length, bool first, bool second, bool owns) {
    // std::invalid_argument derives from std::logic_error, so it has to be caught first, or both
    // refusals would look the same.
    try {
        CZovODXMemStream stream(block, length, first, second, owns);
    } catch (const std::invalid_argument&) {
        return Refusal::InvalidArgument;
    } catch (const std::logic_error&) {
        return Refusal::NotSupported;
    }
    return Refusal::None;
}

TEST(OdxMemStream, RefusesUnsupportedFlagsAndMissingBlock) {
    uint8_t block[2] = {};
    // The second flag asks for a block the stream owns; without `owns` that is the invalid argument.
    EXPECT_EQ(RefusalOf(block, 2, false, true, false), Refusal::InvalidArgument);
    EXPECT_EQ(RefusalOf(block, 2, true, false, false), Refusal::NotSupported);
    // With both flags set and no ownership, the invalid argument takes precedence.
    EXPECT_EQ(RefusalOf(block, 2, true, true, false), Refusal::InvalidArgument);
    std::unique_ptr<uint8_t[]> owned(Block({1}));  // stays the caller's when the stream refuses
    EXPECT_EQ(RefusalOf(owned.get(), 1, false, true, true), Refusal::NotSupported);
    EXPECT_EQ(RefusalOf(owned.get(), 1, true, false, true), Refusal::NotSupported);
    // A null block is accepted by the constructor whatever the length says; it is the read that
    // reports the invalid handle, with a count of 0.
    CZovODXMemStream empty(nullptr, 10, false, false, false);
    uint32_t read = 7;
    EXPECT_EQ(empty.Read(block, 1, &read), STREAM_E_INVALIDHANDLE);
    EXPECT_EQ(read, 0u);
}

// Delivers its bytes in small pieces, optionally failing after some.
class CPieceStream : public xercesc::BinInputStream {
public:
    CPieceStream(std::vector<uint8_t> bytes, size_t piece, size_t failAt = SIZE_MAX)
        : m_bytes(std::move(bytes)), m_piece(piece), m_failAt(failAt) {}
    XMLSize_t readBytes(XMLByte* toFill, XMLSize_t maxToRead) override {
        // The check looks at the position before the read. With pieces of 10 and failAt 50, five
        // calls deliver 50 bytes and the sixth throws. The default of SIZE_MAX is not reached.
        if (m_position >= m_failAt) throw CZovODXDecryptError("damaged");
        // Once everything is delivered this is 0, which tells the reader that the input has ended.
        const size_t n = std::min({maxToRead, m_piece, m_bytes.size() - m_position});
        std::memcpy(toFill, m_bytes.data() + m_position, n);
        m_position += n;
        return n;
    }
    XMLFilePos curPos() const override { return m_position; }
    const XMLCh* getContentType() const override { return nullptr; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_piece;
    size_t m_failAt;
    size_t m_position = 0;
};

TEST(OdxMemStreamEnc, HoldsTheWholeDecryptedContent) {
    std::vector<uint8_t> plain(1000);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i * 13);
    struct Case {
        uint32_t size;
        uint64_t expected;
    };
    // The file size bounds the content (cipher text is never shorter than its plain text).
    for (const Case c : {Case{1100, 1000}, Case{1000, 1000}, Case{600, 600}, Case{0, 0}}) {
        // 1000 bytes in pieces of 37 are 27 full pieces and a last one of 1 byte.
        CPieceStream source(plain, 37);
        CZovODXMemStreamEnc stream(&source, c.size);
        EXPECT_EQ(stream.GetLength(), c.expected);
        // Larger than any content here, so the count shows the stream's real length and not the
        // limit of the request.
        std::vector<uint8_t> got(2000);
        uint32_t read = 0;
        stream.Read(got.data(), 2000, &read);
        EXPECT_EQ(read, c.expected);
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + read, plain.begin()));
    }
    // Without a source the stream is simply empty, although a size is given.
    CZovODXMemStreamEnc none(nullptr, 100);
    EXPECT_EQ(none.GetLength(), 0u);
}

TEST(OdxMemStreamEnc, DecryptionErrorPassesThrough) {
    // The source fails halfway, after 50 of its 100 bytes. The constructor must let the error out
    // instead of keeping the first half as if it were the whole content.
    CPieceStream source(std::vector<uint8_t>(100, 1), 10, 50);
    EXPECT_THROW(CZovODXMemStreamEnc(&source, 100), CZovODXDecryptError);
}

}  // namespace
