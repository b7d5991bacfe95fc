// The ring buffer behind every in-process connection end, driven by arbitrary sequences of
// writes, reads, peeks, merges in front and behind, resizes and receive-buffer options, and
// checked against a plain queue: the bytes, their order, the counts and the ready events must
// always agree with it.
//
// Input: operations of three bytes each: the operation, then a 16-bit little-endian length.

#include <Zov/Socket/CBuffer.h>

#include "MemSocketOptions.h"

#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

namespace {

using Zov::Socket::CBuffer;

void Check(bool condition) {
    if (!condition) std::abort();
}

// Every byte written is the next value of one counter, so a byte out of order shows.
struct Model {
    std::deque<uint8_t> bytes;
    uint32_t size = CBuffer::kDefaultSize;
    uint8_t next = 0;

    std::vector<uint8_t> Make(size_t length) {
        std::vector<uint8_t> made(length);
        for (auto& b : made) b = next++;
        return made;
    }
};

void CheckState(CBuffer& buffer, const Model& model) {
    Check(buffer.GetUsed() == model.bytes.size());
    Check(buffer.GetSize() == model.size);
    Check(buffer.GetCanRead() == !model.bytes.empty());
    Check(buffer.GetCanWrite() == (model.bytes.size() < model.size));
    Check(buffer.GetReadReadyEvent()->IsSet() == !model.bytes.empty());
    Check(buffer.GetWriteReadyEvent()->IsSet() == (model.bytes.size() < model.size));
}

void ReadAndCompare(CBuffer& buffer, Model& model, uint32_t length, bool peek) {
    std::vector<uint8_t> out(length + 1);
    const int count = buffer.Read(out.data(), int(length), peek);
    const size_t expected = std::min<size_t>(length, model.bytes.size());
    Check(count == int(expected));
    for (size_t i = 0; i < expected; ++i) Check(out[i] == model.bytes[i]);
    if (!peek) model.bytes.erase(model.bytes.begin(), model.bytes.begin() + long(expected));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CBuffer buffer;
    Model model;
    Zov::Socket::Detail::MemSocketOptions options;
    CheckState(buffer, model);
    for (size_t at = 0; at + 3 <= size; at += 3) {
        const uint8_t op = data[at];
        const uint32_t length = uint32_t(data[at + 1] | (data[at + 2] << 8));
        switch (op % 8) {
            case 0: {
                const std::vector<uint8_t> bytes = model.Make(length);
                const int count = buffer.Write(bytes.data(), int(length));
                const size_t fits = std::min<size_t>(length, model.size - model.bytes.size());
                Check(count == int(fits));
                model.bytes.insert(model.bytes.end(), bytes.begin(), bytes.begin() + long(fits));
                // What did not fit is lost to the writer: the counter moves on regardless.
                break;
            }
            case 1: ReadAndCompare(buffer, model, length, false); break;
            case 2: ReadAndCompare(buffer, model, length, true); break;
            case 3:
            case 4: {
                const bool front = op % 8 == 3;
                std::vector<uint8_t> bytes = model.Make(length);
                const int newSize = buffer.Merge(bytes.data(), int(length), front);
                if (length > 0) {
                    model.size = std::max<uint32_t>(model.size, uint32_t(model.bytes.size() + length));
                    if (front) model.bytes.insert(model.bytes.begin(), bytes.begin(), bytes.end());
                    else model.bytes.insert(model.bytes.end(), bytes.begin(), bytes.end());
                }
                Check(newSize == int(model.size));
                break;
            }
            case 5: {
                const bool done = buffer.SetSize(length);
                Check(done == (length >= model.bytes.size()));
                if (done) model.size = length;
                break;
            }
            case 6: {
                // The receive-buffer option: a fifth of the buffer's size, refused when the bytes
                // held would not fit.
                const int value = int(length) - 8;
                const int set = Zov::Socket::Detail::SetMemSocketOption(buffer, options, SO_RCVBUF, &value,
                                                                        int(sizeof value), SOL_SOCKET);
                const bool fits = value > 0 && uint32_t(value) * 5 >= model.bytes.size();
                Check(set == (fits ? 1 : 0));
                if (fits) model.size = uint32_t(value) * 5;
                int got = 0;
                int gotLength = int(sizeof got);
                Check(Zov::Socket::Detail::GetMemSocketOption(buffer, options, SO_RCVBUF, &got, &gotLength,
                                                              SOL_SOCKET) == 1);
                Check(got == int(model.size / 5));
                break;
            }
            default: {
                // Refused arguments change nothing.
                uint8_t byte = 0;
                Check(buffer.Write(nullptr, int(length)) == 0);
                Check(buffer.Write(&byte, -int(length)) == 0);
                Check(buffer.Read(nullptr, int(length), false) == 0);
                Check(buffer.Merge(nullptr, int(length), true) == int(model.size));
                break;
            }
        }
        CheckState(buffer, model);
    }
    return 0;
}
