#pragma once
// Flash images read from Intel HEX, Motorola S-record or plain binary files, delivered as
// segments sorted by address, touching records joined and (when asked) aligned to flash blocks.
// Record lines are read strictly: every character of a line belongs to its record.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zov::UdsDownload {

struct ImageSegment {
    uint32_t start = 0;
    std::vector<uint8_t> bytes;
    uint64_t End() const { return uint64_t(start) + bytes.size(); }  // one past the last byte
};
using SegmentList = std::vector<ImageSegment>;

// Reader results.
enum ImageResult : int {
    kImageOk = 0,
    kImageCannotOpen = 1,
    kImageBadLayout = 2,    // overlapping data within one block, or an extended address record of the wrong form
    kImageNoColon = 3,      // an Intel HEX line that does not begin with ':'
    kImageNoS = 4,          // an S-record line that does not begin with 'S'
    kImageMalformed = 5,    // a bad hex digit, a count that does not match the line, data past 4 GiB
    kImageChecksum = 6,
    kImageRecordType = 7,
    kImageNoEndRecord = 8,  // an Intel HEX file without its end-of-file record
};

struct ImageLoadOptions {
    uint32_t blockSize = 0;  // 0: no alignment
    uint8_t fill = 0xFF;
    bool padEnd = false;
};

class CHexLib {
  public:
    virtual ~CHexLib() = default;
    // `path` is UTF-8.
    virtual int Load(const std::string& path, const ImageLoadOptions& options) = 0;
    SegmentList& Segments() { return segments_; }

  protected:
    // Sorts the raw records, joins touching ones (overlapping ones stay apart) and aligns.
    int Finish(const ImageLoadOptions& options);
    std::vector<ImageSegment> raw_;
    SegmentList segments_;
};

class CIntelHex : public CHexLib {
  public:
    int Load(const std::string& path, const ImageLoadOptions& options) override;
};

class CMotorolaS : public CHexLib {
  public:
    int Load(const std::string& path, const ImageLoadOptions& options) override;
};

class CBinFile : public CHexLib {
  public:
    int Load(const std::string& path, const ImageLoadOptions& options) override;
};

// Joins touching records of a sorted list; overlapping records stay separate segments.
int JoinRecords(std::vector<ImageSegment>& sorted, SegmentList& out);
// Aligns a sorted, joined segment list to blocks of `options.blockSize` bytes.
int AlignSegments(SegmentList& segments, const ImageLoadOptions& options);

class CHexFileFormat {
  public:
    enum Format { kBinary = 0, kIntelHex = 1, kMotorolaS = 2 };
    virtual ~CHexFileFormat() = default;
    // -1 when the file cannot be opened.
    static int Detect(const std::string& path);
    int Load(SegmentList& out, const ImageLoadOptions& options, const std::string& path);
    int DetectedFormat() const { return format_; }

  private:
    int format_ = kBinary;
    std::unique_ptr<CHexLib> reader_;
};

}  // namespace Zov::UdsDownload
