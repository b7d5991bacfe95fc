#include "FrameBits.h"

namespace Zov::CanDrv {
namespace {

// The stuffed part of a frame (start of frame to the end of the CRC), built bit by bit.
class BitStream {
public:
    void Put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) PutBit((value >> i) & 1u);
    }
    void PutBit(uint32_t bit) {
        // CRC-15 (polynomial 0x4599) over everything before the CRC field.
        if (!inCrc_) {
            uint32_t next = bit ^ ((crc_ >> 14) & 1u);
            crc_ = (crc_ << 1) & 0x7FFFu;
            if (next) crc_ ^= 0x4599u;
        }
        ++bits_;
        // A stuff bit of the opposite level follows five equal bits (stuff bits count too).
        if (run_ > 0 && bit == last_) {
            if (++run_ == 5) {
                ++bits_;
                last_ = bit ^ 1u;
                run_ = 1;
            }
        } else {
            last_ = bit;
            run_ = 1;
        }
    }
    void PutCrc() {
        uint32_t crc = crc_;
        inCrc_ = true;
        Put(crc, 15);
    }
    uint32_t Bits() const { return bits_; }

private:
    uint32_t crc_ = 0;
    uint32_t bits_ = 0;
    uint32_t last_ = 2;
    int run_ = 0;
    bool inCrc_ = false;
};

}  // namespace

uint32_t FrameBitsOnBus(uint32_t id, bool extended, uint8_t len, const uint8_t* data, bool remote) {
    if (len > 8) len = 8;
    BitStream s;
    s.PutBit(0);  // start of frame
    if (extended) {
        s.Put((id >> 18) & 0x7FFu, 11);
        s.PutBit(1);  // substitute remote request
        s.PutBit(1);  // identifier extension
        s.Put(id & 0x3FFFFu, 18);
        s.PutBit(remote ? 1 : 0);  // remote transmission request
        s.Put(0, 2);  // reserved r1, r0
    } else {
        s.Put(id & 0x7FFu, 11);
        s.PutBit(remote ? 1 : 0);  // remote transmission request
        s.PutBit(0);               // identifier extension
        s.PutBit(0);  // reserved r0
    }
    s.Put(len, 4);
    if (!remote)
        for (uint8_t i = 0; i < len; ++i) s.Put(data[i], 8);
    s.PutCrc();
    // CRC delimiter 1, acknowledge slot and delimiter 2, end of frame 7, intermission 3.
    return s.Bits() + 13;
}

}  // namespace Zov::CanDrv
