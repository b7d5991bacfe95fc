/*
 * Turns CAN frames into slcan text lines and back, and cuts a received byte stream into such
 * lines. EncodeFrame ends its text with kOk, while DecodeFrame expects a line without it, which is
 * how LineReader hands lines over. Feed gathers bytes in partial_ across calls and moves finished
 * lines to pending_, from which Next takes them oldest first. A kError byte or an overlong line
 * enters that queue as a line holding just kError.
 */
#include "Zov/CanDrv/Slcan.h"

namespace Zov::CanDrv::Slcan {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void PutHex(std::string& out, uint32_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i) out.push_back(kHex[(value >> (4 * i)) & 0xF]);
}

// Has no overflow check: callers pass at most 8 digits, which just fill 32 bits. On failure
// `value` may hold a partial result.
bool ParseHex(std::string_view digits, uint32_t& value) {
    value = 0;
    if (digits.empty()) return false;
    for (char c : digits) {
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = uint32_t(c - '0');
        else if (c >= 'A' && c <= 'F')
            d = uint32_t(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            d = uint32_t(c - 'a' + 10);
        else
            return false;
        value = value << 4 | d;
    }
    return true;
}

}  // namespace

std::string EncodeFrame(const CMSG& frame, std::optional<uint16_t> timeStampMs) {
    std::string out;
    const bool extended = frame.flags & kCanMsgExtended;
    const bool remote = frame.flags & kCanMsgRemote;
    const uint8_t len = frame.len > 8 ? 8 : frame.len;
    out.push_back(remote ? (extended ? 'R' : 'r') : (extended ? 'T' : 't'));
    PutHex(out, extended ? frame.id & 0x1FFFFFFFu : frame.id & 0x7FFu, extended ? 8 : 3);
    PutHex(out, len, 1);
    if (!remote)
        for (uint8_t i = 0; i < len; ++i) PutHex(out, frame.data[i], 2);
    // The stamp wraps at one minute: 61234 becomes 1234, written as 04D2.
    if (timeStampMs) PutHex(out, *timeStampMs % 60000u, 4);
    out.push_back(kOk);
    return out;
}

bool DecodeFrame(std::string_view line, CMSG& frame) {
    if (line.empty()) return false;
    const char kind = line[0];
    if (kind != 't' && kind != 'T' && kind != 'r' && kind != 'R') return false;
    const bool extended = kind == 'T' || kind == 'R';
    const bool remote = kind == 'r' || kind == 'R';
    const size_t idDigits = extended ? 8 : 3;
    // Kind, identifier and length digit must be there before substr cuts them out: 5 characters
    // for a standard frame, 10 for an extended one.
    if (line.size() < 1 + idDigits + 1) return false;
    uint32_t id = 0, len = 0;
    if (!ParseHex(line.substr(1, idDigits), id) || !ParseHex(line.substr(1 + idDigits, 1), len)) return false;
    if (len > 8 || id > (extended ? 0x1FFFFFFFu : 0x7FFu)) return false;
    const size_t dataAt = 2 + idDigits;
    const size_t rest = line.size() - dataAt;
    // For "t1232AABB" the data starts at 5 and has 4 digits; 8 remaining characters would mean a
    // stamp follows.
    const size_t dataDigits = remote ? 0 : 2 * len;
    if (rest != dataDigits && rest != dataDigits + 4) return false;  // data, and maybe a time stamp
    CMSG f{};
    f.id = id;
    f.len = uint8_t(len);
    f.flags = uint8_t((extended ? kCanMsgExtended : 0) | (remote ? kCanMsgRemote : 0));
    for (uint32_t i = 0; i < dataDigits / 2; ++i) {
        uint32_t byte;
        if (!ParseHex(line.substr(dataAt + 2 * i, 2), byte)) return false;
        f.data[i] = uint8_t(byte);
    }
    uint32_t stamp;
    if (rest == dataDigits + 4 && !ParseHex(line.substr(dataAt + dataDigits, 4), stamp)) return false;
    // Assigned last, so a refused line leaves the caller's frame as it was.
    frame = f;
    return true;
}

// Index 0 gives '8' and 7 gives '1'; the '0' for higher indexes is refused by BaudIndexForDigit.
char BitrateDigit(uint32_t baudIndex) { return baudIndex <= 7 ? char('8' - baudIndex) : '0'; }

std::optional<uint32_t> BaudIndexForDigit(char digit) {
    if (digit < '1' || digit > '8') return std::nullopt;
    return uint32_t('8' - digit);
}

void LineReader::Feed(std::string_view bytes) {
    for (char c : bytes) {
        if (c == '\n') continue;
        // Queued at once without ending the line being gathered, so partial_ goes on after it.
        if (c == kError) {
            pending_.emplace_back(1, kError);
            continue;
        }
        if (c == kOk) {
            if (overlong_)
                pending_.emplace_back(1, kError);
            else
                pending_.push_back(partial_);
            partial_.clear();
            overlong_ = false;
            continue;
        }
        // The excess is dropped but the flag stays until kOk, so a cut line is never queued as a
        // whole one.
        if (partial_.size() >= kMaxLine)
            overlong_ = true;
        else
            partial_.push_back(c);
    }
}

// Lines already finished stay in pending_.
void LineReader::DropPartial() {
    partial_.clear();
    overlong_ = false;
}

bool LineReader::Next(std::string& line) {
    if (pending_.empty()) return false;
    line = std::move(pending_.front());
    pending_.pop_front();
    return true;
}

}  // namespace Zov::CanDrv::Slcan
