#include "ImageFile.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace Zov::UdsDownload {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The longest record line either format can have (255 data bytes, address, count, checksum, CR).
constexpr size_t kMaxRecordLine = 1 + 2 * (1 + 4 + 255 + 1) + 1;

// Reads one line without its line break (LF or CR LF); false at the end of the file. At most
// kMaxRecordLine + 1 characters are kept (more tells a line longer than any record; the rest of
// it is read and dropped). `complete`: the line ended with its line break.
bool ReadLine(std::istream& in, std::string& line, bool& complete) {
    line.clear();
    complete = false;
    char c;
    bool any = false;
    while (in.get(c)) {
        any = true;
        if (c == '\n') {
            complete = true;
            break;
        }
        if (line.size() <= kMaxRecordLine) line.push_back(c);
    }
    if (line.size() <= kMaxRecordLine && !line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

// A record line's hex bytes after its marker (and, for S-records, the type digit). Every digit
// must be a hex digit and they must come in pairs.
bool DecodeHex(const std::string& line, size_t from, std::vector<uint8_t>& out) {
    out.clear();
    if (from > line.size() || (line.size() - from) % 2 != 0) return false;
    for (size_t i = from; i < line.size(); i += 2) {
        const int hi = HexValue(line[i]), lo = HexValue(line[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(uint8_t(hi << 4 | lo));
    }
    return true;
}

bool AddRecord(std::vector<ImageSegment>& raw, uint64_t address, const uint8_t* data, size_t size) {
    if (size == 0) return true;
    if (address + size > (uint64_t(1) << 32)) return false;
    raw.push_back({uint32_t(address), std::vector<uint8_t>(data, data + size)});
    return true;
}

}  // namespace

int JoinRecords(std::vector<ImageSegment>& sorted, SegmentList& out) {
    out.clear();
    for (auto& record : sorted) {
        // A record that starts where the last segment ends continues it; any other, overlapping
        // ones too, starts a segment of its own.
        if (!out.empty() && record.start == out.back().End()) {
            ImageSegment& last = out.back();
            last.bytes.insert(last.bytes.end(), record.bytes.begin(), record.bytes.end());
            continue;
        }
        out.push_back(std::move(record));
    }
    sorted.clear();
    return kImageOk;
}

int AlignSegments(SegmentList& segs, const ImageLoadOptions& options) {
    const uint64_t b = options.blockSize;
    if (b == 0) return kImageOk;
    const auto blockLast = [b](uint64_t address) { return address - address % b + b - 1; };
    // 1. Segments sharing a block become one, the gap filled.
    for (size_t i = 0; i + 1 < segs.size();) {
        const uint64_t e = segs[i].End() - 1;
        const uint64_t blockEnd = blockLast(e);
        const uint64_t nextStart = segs[i + 1].start;
        if (blockEnd < nextStart) {
            ++i;
            continue;
        }
        if (nextStart <= e) return kImageBadLayout;
        segs[i].bytes.insert(segs[i].bytes.end(), size_t(nextStart - e - 1), options.fill);
        segs[i].bytes.insert(segs[i].bytes.end(), segs[i + 1].bytes.begin(), segs[i + 1].bytes.end());
        segs.erase(segs.begin() + std::ptrdiff_t(i) + 1);
    }
    // 2. Starts lowered to their block boundary.
    for (auto& s : segs) {
        const uint32_t lead = uint32_t(s.start % b);
        s.bytes.insert(s.bytes.begin(), lead, options.fill);
        s.start -= lead;
    }
    // 3. Ends padded to their block end when asked or when the next segment starts right after.
    for (size_t i = 0; i < segs.size(); ++i) {
        const uint64_t e = segs[i].End() - 1;
        const uint64_t blockEnd = blockLast(e);
        if (e == blockEnd) continue;
        const bool nextTouches = i + 1 < segs.size() && segs[i + 1].start == blockEnd + 1;
        if (options.padEnd || nextTouches) segs[i].bytes.insert(segs[i].bytes.end(), size_t(blockEnd - e), options.fill);
    }
    // 4. Touching segments joined.
    for (size_t i = 0; i + 1 < segs.size();) {
        if (segs[i].End() == segs[i + 1].start) {
            segs[i].bytes.insert(segs[i].bytes.end(), segs[i + 1].bytes.begin(), segs[i + 1].bytes.end());
            segs.erase(segs.begin() + std::ptrdiff_t(i) + 1);
        } else {
            ++i;
        }
    }
    return kImageOk;
}

int CHexLib::Finish(const ImageLoadOptions& options) {
    // Stable: records at the same address keep file order.
    std::stable_sort(raw_.begin(), raw_.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    if (int r = JoinRecords(raw_, segments_)) return r;
    return AlignSegments(segments_, options);
}

int CIntelHex::Load(const std::string& path, const ImageLoadOptions& options) {
    raw_.clear();
    segments_.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return kImageCannotOpen;
    uint64_t extended = 0;
    std::string line;
    std::vector<uint8_t> bytes;
    bool complete = false;
    bool ended = false;
    while (ReadLine(in, line, complete)) {
        if (line.empty() || line[0] != ':') return kImageNoColon;
        if (line.size() > kMaxRecordLine) return kImageMalformed;
        if (!DecodeHex(line, 1, bytes) || bytes.size() < 5 || bytes.size() != size_t(bytes[0]) + 5)
            return kImageMalformed;
        uint8_t sum = 0;
        for (uint8_t v : bytes) sum = uint8_t(sum + v);
        const uint8_t count = bytes[0];
        const uint32_t offset = uint32_t(bytes[1]) << 8 | bytes[2];
        const uint8_t type = bytes[3];
        switch (type) {
            case 0:
                if (sum != 0) return kImageChecksum;
                if (!AddRecord(raw_, extended + offset, bytes.data() + 4, count)) return kImageMalformed;
                break;
            case 1: ended = true; break;
            case 2:
            case 4:
                if (count != 2 || offset != 0) return kImageBadLayout;
                if (sum != 0) return kImageChecksum;
                extended = uint64_t(uint32_t(bytes[4]) << 8 | bytes[5]) * (type == 2 ? 16 : 65536);
                break;
            case 3:
            case 5: break;
            default: return kImageRecordType;
        }
        if (ended) break;
    }
    if (!ended) return kImageNoEndRecord;
    return Finish(options);
}

int CMotorolaS::Load(const std::string& path, const ImageLoadOptions& options) {
    raw_.clear();
    segments_.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return kImageCannotOpen;
    std::string line;
    std::vector<uint8_t> bytes;
    bool complete = false;
    while (ReadLine(in, line, complete)) {
        if (line.empty() || line[0] != 'S') return kImageNoS;
        if (line.size() < 2 || line.size() > kMaxRecordLine) return kImageMalformed;
        const char type = line[1];
        size_t addressSize = 0;
        switch (type) {
            case '0':
            case '1':
            case '5':
            case '9': addressSize = 2; break;
            case '2':
            case '8': addressSize = 3; break;
            case '3':
            case '7': addressSize = 4; break;
            default: return kImageRecordType;
        }
        // The count covers address, data and checksum and must match the line.
        if (!DecodeHex(line, 2, bytes) || bytes.empty() || bytes.size() != size_t(bytes[0]) + 1 ||
            bytes[0] < addressSize + 1)
            return kImageMalformed;
        uint8_t sum = 0;
        for (size_t i = 0; i + 1 < bytes.size(); ++i) sum = uint8_t(sum + bytes[i]);
        if (uint8_t(sum + bytes.back()) != 0xFF) return kImageChecksum;
        if (type == '1' || type == '2' || type == '3') {
            uint64_t address = 0;
            for (size_t i = 0; i < addressSize; ++i) address = address << 8 | bytes[1 + i];
            const size_t dataSize = bytes[0] - addressSize - 1;
            if (!AddRecord(raw_, address, bytes.data() + 1 + addressSize, dataSize)) return kImageMalformed;
        }
    }
    return Finish(options);
}

int CBinFile::Load(const std::string& path, const ImageLoadOptions& /*options*/) {
    raw_.clear();
    segments_.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return kImageCannotOpen;
    ImageSegment whole;
    whole.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad() || whole.bytes.size() > (uint64_t(1) << 32)) return kImageMalformed;
    segments_.push_back(std::move(whole));
    return kImageOk;
}

int CHexFileFormat::Detect(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return -1;
    // Up to five lines decide, by their first character: every line looked at must begin with the
    // first one's ':' or 'S'; a blank line after the first decides nothing (it still counts). A file
    // shorter than that is judged by the lines it has (a final line without its line break counts),
    // so a short HEX or S-record file is never taken for binary and flashed as text; a short binary
    // image whose lines all begin with ':' or 'S' is taken for such a file in turn and refused.
    char marker = 0;
    std::string line;
    bool complete = false;
    int lines = 0;
    while (lines < 5 && ReadLine(in, line, complete)) {
        if (lines == 0) {
            if (line.empty()) return kBinary;
            marker = line[0];
            if (marker != ':' && marker != 'S') return kBinary;
        }
        if (!line.empty() && line[0] != marker) return kBinary;
        ++lines;
    }
    if (lines == 0) return kBinary;
    return marker == ':' ? kIntelHex : kMotorolaS;
}

int CHexFileFormat::Load(SegmentList& out, const ImageLoadOptions& options, const std::string& path) {
    const int format = Detect(path);
    if (format < 0) return kImageBadLayout;
    format_ = format;
    if (format == kIntelHex)
        reader_ = std::make_unique<CIntelHex>();
    else if (format == kMotorolaS)
        reader_ = std::make_unique<CMotorolaS>();
    else
        reader_ = std::make_unique<CBinFile>();
    const int r = reader_->Load(path, options);
    out = std::move(reader_->Segments());
    reader_->Segments().clear();
    if (r != kImageOk) out.clear();
    return r;
}

}  // namespace Zov::UdsDownload
