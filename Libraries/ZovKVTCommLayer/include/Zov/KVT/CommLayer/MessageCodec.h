#pragma once
// Encoding and decoding of every message of the protocol, in either byte order: the server reads
// big-endian and writes little-endian, its clients (and the broker's probe) the other way round.
//
// Decoders take the message's offset in a stream and never trust a length before checking it (see
// WireCursor). They do not check the message's own id; the caller dispatched on it.

#include <Zov/KVT/CommLayer/MessageRecords.h>
#include <Zov/KVT/CommLayer/WireCodec.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Zov::KVT::CommLayer {

// --- Encoding: one complete message in a buffer of its exact size -----------------------------
std::vector<uint8_t> EncodeIdOnly(ByteOrder order, int64_t id);
// A 16-byte message: id and one value (105, 201, 205, 600, 601, 603, 606, 701, 704, 801, ...).
std::vector<uint8_t> EncodeIdValue(ByteOrder order, int64_t id, int64_t value);

std::vector<uint8_t> Encode(ByteOrder order, const ServiceCountMessage& m);
// 109 when isEx is set, else 101 (without the extended fields and the options).
std::vector<uint8_t> Encode(ByteOrder order, const StdServiceExMessage& m);
// The same message in the pieces a client sends one by one: the head (the service's values with
// each data list's count and first byte length), then each data unit (1000) with `next`, the byte
// length of the following unit's value (0 after the last of its list).
std::vector<uint8_t> EncodeStdServiceHead(ByteOrder order, const StdServiceExMessage& m);
std::vector<uint8_t> EncodeDataUnit(ByteOrder order, const DataMessage& unit, int64_t next);
std::vector<uint8_t> Encode(ByteOrder order, const ChangePageMessage& m);
std::vector<uint8_t> Encode(ByteOrder order, const StartDiagMessage& m);
std::vector<uint8_t> Encode(ByteOrder order, const StartProgramMessage& m);
std::vector<uint8_t> Encode(ByteOrder order, const QueryEcuVariantMessage& m);
std::vector<uint8_t> Encode(ByteOrder order, const QueryEcuVariantMessageResponse& m);
std::vector<uint8_t> Encode(ByteOrder order, const GenerateTexttableMappingMessage& m);
// The 200 message itself (its children are messages of their own, written after it). Units go in
// form 1001 when secondBytes is asked for and the unit has second bytes. The head always carries the
// number of children, which the clients always read.
std::vector<uint8_t> Encode(ByteOrder order, const StdResponseMessage& m, bool secondBytes);
std::vector<uint8_t> EncodeEndResponse(ByteOrder order, bool last);
std::vector<uint8_t> Encode(ByteOrder order, const StartDiagSessionExMessage& m);
std::vector<uint8_t> Encode(ByteOrder order, const ErrorMessage& m);
std::vector<uint8_t> Encode(ByteOrder order, const TraceMessage& m);
// 600, 601 or 603 (id), each with the session.
std::vector<uint8_t> EncodeSessionStart(ByteOrder order, int64_t id, const SessionStartMessage& m);
// 602 as a client sends it: session and value.
std::vector<uint8_t> EncodeDataSessionStart(ByteOrder order, int64_t session, int64_t value);
std::vector<uint8_t> Encode(ByteOrder order, const DataSessionStartExMessage& m);
std::vector<uint8_t> Encode(ByteOrder order, const OdxStructureMessage& m);
std::vector<uint8_t> Encode(ByteOrder order, const SuggestOdxStructureMessage& m);
std::vector<uint8_t> Encode(ByteOrder order, const RequestOdxStructureMessage& m);
std::vector<uint8_t> Encode(ByteOrder order, const UseOdxStructureMessage& m);
// The 16-byte head of 702; its 700 messages follow as messages of their own.
std::vector<uint8_t> EncodeOdxStructureCountHead(ByteOrder order, int64_t count);
std::vector<uint8_t> Encode(ByteOrder order, const LoadFileMessage& m);
std::vector<uint8_t> Encode(ByteOrder order, const RequestKVT_DCMessage& m);
std::vector<uint8_t> Encode(ByteOrder order, const ResponseKVT_DCMessage& m);
std::vector<uint8_t> Encode(ByteOrder order, const IdentityResponseMessage& m);

// --- Decoding ------------------------------------------------------------------------------------
class MessageDecoder {
public:
    MessageDecoder(std::span<const uint8_t> stream, ByteOrder order,
                   size_t maxMessageSize = kDefaultMaxMessageSize)
        : data_(stream.data()), size_(stream.size()), order_(order), max_(maxMessageSize) {}

    ByteOrder Order() const { return order_; }
    size_t MaxMessageSize() const { return max_; }

    ReadResult DecodeIdOnly(size_t at) const;
    ReadResult DecodeIdValue(size_t at, int64_t& value) const;

    ReadResult Decode(size_t at, ServiceCountMessage& out) const;
    // 101 or 109, chosen by the id at `at`; any other id is malformed.
    ReadResult Decode(size_t at, StdServiceExMessage& out) const;
    ReadResult Decode(size_t at, ChangePageMessage& out) const;
    ReadResult Decode(size_t at, StartDiagMessage& out) const;
    ReadResult Decode(size_t at, StartProgramMessage& out) const;
    ReadResult Decode(size_t at, QueryEcuVariantMessage& out) const;
    ReadResult Decode(size_t at, QueryEcuVariantMessageResponse& out) const;
    ReadResult Decode(size_t at, GenerateTexttableMappingMessage& out) const;
    // 200 as the server writes it (48-byte head), followed by its children, each a 200 message
    // (read by ReadStdResponse, ResponseReader.h).
    ReadResult Decode(size_t at, StdResponseMessage& out) const;
    ReadResult DecodeEndResponse(size_t at, bool& last) const;
    ReadResult Decode(size_t at, StartDiagSessionExMessage& out) const;
    ReadResult Decode(size_t at, ErrorMessage& out) const;
    ReadResult Decode(size_t at, TraceMessage& out) const;
    ReadResult Decode(size_t at, SessionStartMessage& out) const;
    // 602 as a client sends it.
    ReadResult DecodeDataSessionStart(size_t at, int64_t& session, int64_t& value) const;
    ReadResult Decode(size_t at, DataSessionStartExMessage& out) const;
    ReadResult Decode(size_t at, OdxStructureMessage& out) const;
    ReadResult Decode(size_t at, SuggestOdxStructureMessage& out) const;
    ReadResult Decode(size_t at, RequestOdxStructureMessage& out) const;
    ReadResult Decode(size_t at, UseOdxStructureMessage& out) const;
    ReadResult DecodeOdxStructureCountHead(size_t at, int64_t& count) const;
    ReadResult Decode(size_t at, LoadFileMessage& out) const;
    ReadResult Decode(size_t at, RequestKVT_DCMessage& out) const;
    ReadResult Decode(size_t at, ResponseKVT_DCMessage& out) const;
    ReadResult Decode(size_t at, IdentityResponseMessage& out) const;

private:
    WireCursor Cursor(size_t at) const { return WireCursor(data_, size_, at, order_, max_); }

    const uint8_t* data_;
    size_t size_;
    ByteOrder order_;
    size_t max_;
};

}  // namespace Zov::KVT::CommLayer
