// Image readers: files written by srec_cat (HEX, S19, S28, S37, binary) and hand-made files for
// the joining, alignment and malformed-record cases.

#include "ImageFile.h"

#include <Zov/TestSupport/TempFolder.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace Zov::UdsDownload {
namespace {

namespace fs = std::filesystem;

std::string HexBytes(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// One Intel HEX line with its checksum.
std::string Ihex(uint8_t type, uint16_t offset, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> r{uint8_t(data.size()), uint8_t(offset >> 8), uint8_t(offset), type};
    r.insert(r.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : r) sum = uint8_t(sum + b);
    r.push_back(uint8_t(-sum));
    return ":" + HexBytes(r) + "\n";
}
const std::string kEof = ":00000001FF\n";

// One S-record line (address of `addressBytes` bytes) with its checksum.
std::string Srec(char type, uint32_t address, int addressBytes, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> r{uint8_t(addressBytes + data.size() + 1)};
    for (int i = addressBytes - 1; i >= 0; --i) r.push_back(uint8_t(address >> (8 * i)));
    r.insert(r.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : r) sum = uint8_t(sum + b);
    r.push_back(uint8_t(0xFF - sum));
    return std::string("S") + type + HexBytes(r) + "\n";
}

// Changes the hex digit at `index` of `line` to a different valid or invalid one.
std::string Spoil(std::string line, size_t index, char to) {
    line[index] = to;
    return line;
}

class ImageFileTest : public ::testing::Test {
  protected:
    std::string Write(const std::string& name, const std::string& content) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }
    std::string WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
        return Write(name, std::string(bytes.begin(), bytes.end()));
    }
    std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Runs srec_cat in the test folder; skips the test when the tool is not installed.
    void SrecCat(const std::string& args) {
        if (std::system("command -v srec_cat >/dev/null 2>&1") != 0) GTEST_SKIP() << "srec_cat not installed";
        const std::string cmd = "cd '" + dir_.string() + "' && srec_cat " + args + " 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    static std::vector<uint8_t> Pattern(size_t size, unsigned seed) {
        std::mt19937 gen(seed);
        std::vector<uint8_t> v(size);
        for (auto& b : v) b = uint8_t(gen());
        return v;
    }
    int Load(const std::string& path, SegmentList& out, ImageLoadOptions options = {}) {
        CHexFileFormat format;
        const int r = format.Load(out, options, path);
        detected_ = format.DetectedFormat();
        return r;
    }

    const Zov::TestSupport::TempFolder temp_{"zov-image"};
    const fs::path& dir_ = temp_.Path();
    int detected_ = -1;
};

// Two pieces with a gap, the second above 64 KiB (extended addresses), in every format.
TEST_F(ImageFileTest, FilesWrittenBySrecCat) {
    const auto a = Pattern(300, 1), b = Pattern(100, 2);
    WriteBytes("a.bin", a);
    WriteBytes("b.bin", b);
    struct Case {
        const char* output;
        const char* format;
        uint32_t second;
        int detected;
    } cases[] = {
        {"img.hex", "-intel", 0x12340, CHexFileFormat::kIntelHex},
        {"img.s19", "-motorola -address-length=2", 0x2340, CHexFileFormat::kMotorolaS},
        {"img.s28", "-motorola -address-length=3", 0x12340, CHexFileFormat::kMotorolaS},
        {"img.s37", "-motorola -address-length=4", 0x81012340, CHexFileFormat::kMotorolaS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        SrecCat("a.bin -binary -offset 0x1000 b.bin -binary -offset " + std::to_string(c.second) + " -o " +
                c.output + " " + c.format);
        if (HasFatalFailure() || IsSkipped()) return;
        SegmentList segs;
        ASSERT_EQ(Load((dir_ / c.output).string(), segs), kImageOk);
        EXPECT_EQ(detected_, c.detected);
        ASSERT_EQ(segs.size(), 2u);
        EXPECT_EQ(segs[0].start, 0x1000u);
        EXPECT_EQ(segs[0].bytes, a);
        EXPECT_EQ(segs[1].start, c.second);
        EXPECT_EQ(segs[1].bytes, b);
    }
    // The same image as binary (the gap filled by the tool) is one segment at 0 holding the file.
    SrecCat("img.hex -intel -offset -0x1000 -o img.bin -binary");
    if (HasFatalFailure() || IsSkipped()) return;
    SegmentList segs;
    ASSERT_EQ(Load((dir_ / "img.bin").string(), segs), kImageOk);
    EXPECT_EQ(detected_, CHexFileFormat::kBinary);
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0].start, 0u);
    const std::string bin = Read((dir_ / "img.bin").string());
    EXPECT_EQ(std::string(segs[0].bytes.begin(), segs[0].bytes.end()), bin);
    EXPECT_EQ(std::vector<uint8_t>(segs[0].bytes.begin(), segs[0].bytes.begin() + 300), a);
}

// A tool-written file with one checksum digit changed is refused in both text formats.
TEST_F(ImageFileTest, BadChecksumsInToolFilesAreRefused) {
    WriteBytes("a.bin", Pattern(200, 3));
    for (const char* out : {"img.hex -intel", "img.s19 -motorola -address-length=2"}) {
        SCOPED_TRACE(out);
        SrecCat(std::string("a.bin -binary -offset 0x400 -o ") + out);
        if (HasFatalFailure() || IsSkipped()) return;
        const std::string name = std::string(out).substr(0, 7);
        std::string text = Read((dir_ / name).string());
        // Second line's last hex digit (the checksum).
        const size_t first = text.find('\n'), second = text.find('\n', first + 1);
        size_t last = second - 1;
        if (text[last] == '\r') --last;
        text[last] = text[last] == '0' ? '1' : '0';
        SegmentList segs;
        EXPECT_EQ(Load(Write(name, text), segs), kImageChecksum);
        EXPECT_TRUE(segs.empty());
    }
}

TEST_F(ImageFileTest, JoiningAndAlignment) {
    struct Case {
        const char* name;
        std::string hex;
        ImageLoadOptions options;
        int result;
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> segments;
    };
    const std::vector<uint8_t> ones(16, 0x11), ones32(32, 0x11);
    const Case cases[] = {
        {"touching records join", Ihex(0, 0x1000, ones) + Ihex(0, 0x1010, ones) + kEof, {}, 0, {{0x1000, ones32}}},
        {"sorted by address", Ihex(0, 0x1010, ones) + Ihex(0, 0x1000, ones) + kEof, {}, 0, {{0x1000, ones32}}},
        // Without alignment overlapping records stay separate segments; within a block they clash.
        {"overlap without alignment", Ihex(0, 0x1000, ones) + Ihex(0, 0x1008, ones) + kEof, {}, 0,
         {{0x1000, ones}, {0x1008, ones}}},
        {"same address twice", Ihex(0, 0x1000, {1}) + Ihex(0, 0x1000, {2}) + kEof, {}, 0, {{0x1000, {1}}, {0x1000, {2}}}},
        {"empty data record adds no segment", Ihex(0, 0x1000, ones) + Ihex(0, 0x2000, {}) + kEof, {}, 0,
         {{0x1000, ones}}},
        {"overlap with alignment", Ihex(0, 0x1000, ones) + Ihex(0, 0x1008, ones) + kEof, {256, 0xFF, false}, 2, {}},
        {"gap stays two segments", Ihex(0, 0x1000, {1}) + Ihex(0, 0x1002, {2}) + kEof, {}, 0,
         {{0x1000, {1}}, {0x1002, {2}}}},
        {"lead and pad end", Ihex(0, 0x1001, {0xAB, 0xCD}) + kEof, {4, 0xFF, true}, 0,
         {{0x1000, {0xFF, 0xAB, 0xCD, 0xFF}}}},
        {"lead without pad end", Ihex(0, 0x1001, {0xAB, 0xCD}) + kEof, {4, 0xFF, false}, 0,
         {{0x1000, {0xFF, 0xAB, 0xCD}}}},
        {"shared block filled", Ihex(0, 0x1000, {1, 2, 3}) + Ihex(0, 0x1004, {4, 5, 6, 7}) + kEof, {8, 0xEE, false}, 0,
         {{0x1000, {1, 2, 3, 0xEE, 4, 5, 6, 7}}}},
        {"next block touches: end padded and joined", Ihex(0, 0x1000, {0xAA, 0xBB}) + Ihex(0, 0x1004, {0xCC}) + kEof,
         {4, 0x00, false}, 0, {{0x1000, {0xAA, 0xBB, 0, 0, 0xCC}}}},
        {"blocks apart stay apart", Ihex(0, 0x1000, {0xAA}) + Ihex(0, 0x1008, {0xCC}) + kEof, {4, 0x00, false}, 0,
         {{0x1000, {0xAA}}, {0x1008, {0xCC}}}},
        {"extended segment address", Ihex(2, 0, {0x10, 0x00}) + Ihex(0, 0, {0xAA}) + kEof, {}, 0, {{0x10000, {0xAA}}}},
        {"extended linear address", Ihex(4, 0, {0x80, 0x01}) + Ihex(0, 0x10, {0xAA}) + kEof, {}, 0,
         {{0x80010010, {0xAA}}}},
        {"start addresses ignored", Ihex(5, 0, {0, 0, 0, 0}) + Ihex(3, 0, {0, 0, 0, 0}) + Ihex(0, 0, {7}) + kEof, {},
         0, {{0, {7}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SegmentList segs;
        ASSERT_EQ(Load(Write("x.hex", c.hex), segs, c.options), c.result);
        EXPECT_EQ(detected_, CHexFileFormat::kIntelHex);
        ASSERT_EQ(segs.size(), c.segments.size());
        for (size_t i = 0; i < segs.size(); ++i) {
            EXPECT_EQ(segs[i].start, c.segments[i].first);
            EXPECT_EQ(segs[i].bytes, c.segments[i].second);
        }
    }
}

TEST_F(ImageFileTest, MalformedFiles) {
    const std::string data = Ihex(0, 0x1001, {0xAB, 0xCD});
    const std::string s1 = Srec('1', 0x1000, 2, {0xAB, 0xCD}), s9 = Srec('9', 0, 2, {});
    struct Case {
        const char* name;
        std::string text;
        int result;
    } cases[] = {
        // Five lines and more: detected as HEX by every rule; a file cut short is not flashed.
        {"HEX without end record",
         data + Ihex(0, 0x1003, {1}) + Ihex(0, 0x1004, {2}) + Ihex(0, 0x1005, {3}) + Ihex(0, 0x1006, {4}),
         kImageNoEndRecord},
        {"HEX blank line before the end record", data + "\n" + kEof, kImageNoColon},
        {"HEX trailing blank after the checksum", data.substr(0, data.size() - 1) + " \n" + kEof, kImageMalformed},
        {"HEX read stops at the end record",
         data + Ihex(0, 0x2000, {1}) + Ihex(0, 0x3000, {2}) + Ihex(0, 0x4000, {3}) + kEof + "garbage\n", kImageOk},
        {"HEX bad digit", Spoil(data, 10, 'G') + kEof, kImageMalformed},
        {"HEX count longer than line", Spoil(data, 2, '3') + kEof, kImageMalformed},
        {"HEX bad checksum", Spoil(data, 14, data[14] == '0' ? '1' : '0') + kEof, kImageChecksum},
        {"HEX extended address of wrong count", Ihex(4, 0, {0, 1, 0}) + kEof, kImageBadLayout},
        {"HEX extended address with offset", Ihex(4, 2, {0, 1}) + kEof, kImageBadLayout},
        {"HEX unknown type", Ihex(6, 0, {}) + kEof, kImageRecordType},
        {"HEX data past 4 GiB", Ihex(4, 0, {0xFF, 0xFF}) + Ihex(0, 0xFFFF, {1, 2}) + kEof, kImageMalformed},
        {"S-record bad count", Spoil(s1, 3, '6') + s9, kImageMalformed},
        {"S-record bad digit", Spoil(s1, 9, 'X') + s9, kImageMalformed},
        {"S-record count below address", "S1021000ED\n" + s9, kImageMalformed},
        {"S-record S4", s1 + Srec('4', 0, 2, {}), kImageRecordType},
        {"S-record S6", s1 + Srec('6', 0, 3, {}), kImageRecordType},
        {"S-record bad checksum", Spoil(s1, 13, s1[13] == '0' ? '1' : '0') + s9, kImageChecksum},
        {"S-record blank line", s1 + "\n" + s9, kImageNoS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SegmentList segs;
        const int r = Load(Write("x.txt", c.text), segs);
        EXPECT_NE(detected_, CHexFileFormat::kBinary);
        EXPECT_EQ(r, c.result);
        if (r != kImageOk) {
            EXPECT_TRUE(segs.empty());
        }
    }
    // A foreign first character within the first five lines makes the file binary: delivered
    // unchanged, never half-read.
    const std::string mixed = s1 + s1 + "\x01" + s1;
    SegmentList segs;
    ASSERT_EQ(Load(Write("m.txt", mixed), segs), kImageOk);
    EXPECT_EQ(detected_, CHexFileFormat::kBinary);
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0].bytes.size(), mixed.size());
    // Detection looks at first characters only: a line longer than any record, or one that is not
    // text, still makes a HEX file, which the reader then refuses.
    const std::string longLine = ":" + std::string(600, '0') + "\n";
    EXPECT_EQ(Load(Write("l.hex", longLine + kEof), segs), kImageMalformed);
    EXPECT_EQ(detected_, CHexFileFormat::kIntelHex);
    const std::string damaged = data + data + std::string(":\x01\x02\n") + data + kEof;
    EXPECT_EQ(Load(Write("d.hex", damaged), segs), kImageMalformed);
    EXPECT_EQ(detected_, CHexFileFormat::kIntelHex);
    // The readers themselves refuse foreign lines.
    CMotorolaS s;
    EXPECT_EQ(s.Load(Write("y.s19", s1 + kEof), {}), kImageNoS);
    CIntelHex h;
    EXPECT_EQ(h.Load(Write("y.hex", data + s9), {}), kImageNoColon);
    EXPECT_EQ(h.Load((dir_ / "missing.hex").string(), {}), kImageCannotOpen);
    EXPECT_EQ(Load((dir_ / "missing.hex").string(), segs), kImageBadLayout);
}

// Blank lines after the first leave the format to the record lines around them: a record file
// with one is read as what it is (and refused where the blank line stands among its records),
// never flashed as text. A blank first line still makes the file binary.
TEST_F(ImageFileTest, BlankLinesAfterTheFirstKeepTheFormat) {
    const std::string d1 = Ihex(0, 0x1000, {1, 2}), d2 = Ihex(0, 0x1002, {3}), d3 = Ihex(0, 0x2000, {4});
    const std::string s0 = Srec('0', 0, 2, {'H'}), s1 = Srec('1', 0x1000, 2, {1, 2}), s9 = Srec('9', 0, 2, {});
    const struct {
        const char* name;
        std::string text;
        int format;
        int result;
    } cases[] = {
        {"HEX, blank line after the end record", d1 + d2 + d3 + kEof + "\n" + d3, CHexFileFormat::kIntelHex, kImageOk},
        {"HEX, CR LF blank line among the records", d1 + "\r\n" + d2 + d3 + d3 + kEof, CHexFileFormat::kIntelHex,
         kImageNoColon},
        {"S-record, blank lines among the records", s0 + "\n\n" + s1 + s1 + s9, CHexFileFormat::kMotorolaS, kImageNoS},
        {"blank first line", "\n" + d1 + d2 + d3 + kEof, CHexFileFormat::kBinary, kImageOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SegmentList segs;
        EXPECT_EQ(Load(Write("b.txt", c.text), segs), c.result);
        EXPECT_EQ(detected_, c.format);
        if (c.result != kImageOk) {
            EXPECT_TRUE(segs.empty());
        }
    }
    SegmentList segs;
    ASSERT_EQ(Load(Write("b.hex", d1 + d2 + d3 + kEof + "\n"), segs), kImageOk) << "a blank last line";
    EXPECT_EQ(detected_, CHexFileFormat::kIntelHex);
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[0].start, 0x1000u);
    EXPECT_EQ(segs[0].bytes, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(segs[1].start, 0x2000u);
}

// Short files: a valid HEX or S-record file is read as such whatever its line count, with or
// without a final line break; S0 and S9 carry no data. In turn a short binary image whose lines
// all begin with ':' or with 'S' is taken for such a file and refused, never flashed.
TEST_F(ImageFileTest, ShortFilesAndBinary) {
    SegmentList segs;
    ASSERT_EQ(Load(Write("a.hex", Ihex(0, 0x1001, {0xAB, 0xCD}) + ":00000001FF"), segs), kImageOk);
    EXPECT_EQ(detected_, CHexFileFormat::kIntelHex);
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0].start, 0x1001u);

    std::string s19 = Srec('0', 0, 2, {'H', 'D', 'R'});
    for (uint32_t a : {0x1000, 0x1002, 0x1004}) s19 += Srec('1', a, 2, {0xAB, 0xCD});
    s19 += Srec('9', 0, 2, {});
    // With CR LF line ends.
    std::string crlf;
    for (char ch : s19) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    ASSERT_EQ(Load(Write("a.s19", crlf), segs), kImageOk);
    EXPECT_EQ(detected_, CHexFileFormat::kMotorolaS);
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0].start, 0x1000u);
    EXPECT_EQ(segs[0].bytes, (std::vector<uint8_t>{0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD}));

    const std::vector<uint8_t> raw{0x0D, 0x0A, 0x1A, 0x00, 0xFF, 0x3A};
    ASSERT_EQ(Load(WriteBytes("a.bin", raw), segs), kImageOk);
    EXPECT_EQ(detected_, CHexFileFormat::kBinary);
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0].start, 0u);
    EXPECT_EQ(segs[0].bytes, raw);

    const struct {
        std::vector<uint8_t> bytes;
        int format;
    } markedBinaries[] = {
        {{'S', 0x00, 0xFF, 0x12, 0x0D}, CHexFileFormat::kMotorolaS},             // no line break at all
        {{':', 0x01, 0x80, 0x0A, ':', 0xC3, 0x0A, 0x0A}, CHexFileFormat::kIntelHex},  // lines begin with ':'
    };
    for (const auto& b : markedBinaries) {
        SCOPED_TRACE(b.format);
        EXPECT_NE(Load(WriteBytes("m.bin", b.bytes), segs), kImageOk);
        EXPECT_EQ(detected_, b.format);
        EXPECT_TRUE(segs.empty());
    }
}

}  // namespace
}  // namespace Zov::UdsDownload
