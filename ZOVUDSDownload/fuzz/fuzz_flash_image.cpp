// Flash image files as a user hands them over (Intel HEX, S-record, plain binary): any bytes
// read into a result code, and an image that loads is a list of segments sorted by address,
// none empty (but the one of an empty binary file); aligned to the flash block size, and then
// none overlapping the next, when one is asked for (without it overlapping records stay apart).
//
// Input: a byte choosing the reader (0 detected from the content, 1 Intel HEX, 2 S-record,
// 3 binary) and whether the end is padded (bit 2), a byte choosing the block size (0, else
// 2^(b % 13)), the fill byte, then the file.

#include "ImageFile.h"

#include "Zov/Platform/Files.h"
#include "Zov/TestSupport/TempFolder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Zov::UdsDownload;
    if (size < 3) return 0;
    static const std::string file = (Zov::TestSupport::ProcessScratchFolder() / "image").string();
    if (Zov::Platform::WriteFileAtomically(file, std::span(data + 3, size - 3))) std::abort();

    ImageLoadOptions options;
    options.padEnd = (data[0] & 4) != 0;
    options.blockSize = data[1] == 0 ? 0 : uint32_t(1) << (data[1] % 13);
    options.fill = data[2];
    SegmentList segments;
    int result = 0;
    switch (data[0] & 3) {
        case 0: {
            CHexFileFormat format;
            result = format.Load(segments, options, file);
            break;
        }
        default: {
            std::unique_ptr<CHexLib> reader;
            if ((data[0] & 3) == 1) reader = std::make_unique<CIntelHex>();
            else if ((data[0] & 3) == 2) reader = std::make_unique<CMotorolaS>();
            else reader = std::make_unique<CBinFile>();
            result = reader->Load(file, options);
            segments = std::move(reader->Segments());
        }
    }
    if (result != kImageOk) return 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        const ImageSegment& s = segments[i];
        // Only an empty binary file loads as one empty segment (the flash sequence refuses it).
        if ((s.bytes.empty() && segments.size() != 1) || s.End() > (uint64_t(1) << 32)) std::abort();
        if (i + 1 < segments.size() && s.start > segments[i + 1].start) std::abort();
        if (options.blockSize != 0 && i + 1 < segments.size() && s.End() > segments[i + 1].start) std::abort();
        if (options.blockSize != 0 && s.start % options.blockSize != 0) std::abort();
    }
    return 0;
}
