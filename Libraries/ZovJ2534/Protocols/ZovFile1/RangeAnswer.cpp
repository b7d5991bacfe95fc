/*
 * Builds error answers of one fixed size and delivers finished answers to both the caller's
 * response area and the channel.
 */
#include "RangeAnswer.h"

#include "Zov/Platform/ByteCodec.h"

#include <algorithm>
#include <cstring>

namespace Zov::File1 {
namespace {

constexpr size_t kRangeMessageBytes = 4096;
constexpr size_t kMessageUnits = kRangeMessageBytes / 2 - 1;

}  // namespace

std::vector<uint8_t> RangeErrorAnswer(uint32_t tag, uint32_t id, uint32_t code, std::u16string_view message) {
    Zov::Platform::ByteWriter w(12 + kRangeMessageBytes);
    w.U32(tag);
    w.U32(id);
    w.U32(code);
    const std::u16string_view shown = message.substr(0, kMessageUnits);
    w.Utf16LE(shown);
    // A 10-unit message fills 20 bytes and gets 4076 zeros; the longest, 2047 units, still gets
    // two, its terminator.
    for (size_t i = shown.size() * 2; i < kRangeMessageBytes; ++i) w.U8(0);
    return w.Take();
}

void DeliverRangeAnswer(Channel& channel, std::span<const uint8_t> answer, uint8_t* response,
                        uint32_t* responseLength) {
    const uint32_t written = uint32_t(std::min<size_t>(answer.size(), *responseLength));
    if (written) std::memcpy(response, answer.data(), written);
    *responseLength = written;
    // The channel gets the whole answer, even when the response area held only its beginning.
    channel.answer.Store(answer);
}

}  // namespace Zov::File1
