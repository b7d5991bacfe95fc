// PDF form filling through the library's entry points, on a small form that the test makes:
// values and appearances (checked with qpdf and with the text a PDF reader extracts),
// read-only fields, saving (also over the loaded file and on the desktop), and the rules for
// forms per channel and short requests.

#include "FileFixture.h"

#include <Zov/Platform/ByteCodec.h>
#include <Zov/Platform/Text.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace FileTest {
namespace {

using W = std::vector<uint32_t>;

// The services answer these codes as the second word of their reply, and 0 means success. kShort
// has two thresholds: requests with a path need 4092 bytes and the one that sets a field needs
// 4096, so 4091 and 4095 are refused.
constexpr uint32_t kLoadFailed = 0xB000C, kSaveFailed = 0xB000D, kFieldNotSet = 0xB000F, kNoForm = 0xB0010,
                   kFormOpen = 0xB0011, kShort = 0xB0013;

// A form of one page: text fields "name" and "person.age" (a kid of "person"), a check box
// "agree" and radio buttons "color", all without values and appearances that show one; the
// multi-line text field "notes", the text field "code", whose font has only the standard
// encoding (no codes for letters such as "ß"), and "free", whose font is not in the form.
void MakeForm(const std::filesystem::path& path) {
    QPDF pdf;
    pdf.emptyPDF();
    auto parse = [](const std::string& text) { return QPDFObjectHandle::parse(text); };
    QPDFObjectHandle font =
        pdf.makeIndirectObject(parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    QPDFObjectHandle page = pdf.makeIndirectObject(parse("<< /Type /Page /MediaBox [0 0 400 300] >>"));
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, ""));
    page.replaceKey("/Resources", parse("<< >>"));
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    // The page is fetched back from the page tree, so that the /P of each widget and the /Annots
    // below refer to the object the document really holds. The new page was appended, hence
    // back().
    page = QPDFPageDocumentHelper(pdf).getAllPages().back().getObjectHandle();

    // Makes a widget as an indirect object, because most widgets here are referenced twice, from
    // the page's /Annots and from the form's /Fields or a parent's /Kids. A direct object would be
    // written out as two unrelated copies. The flag /F 4 marks the annotation as printable.
    auto widget = [&](const std::string& fields, const std::string& rect) {
        QPDFObjectHandle w = pdf.makeIndirectObject(parse("<< /Type /Annot /Subtype /Widget /F 4 " + fields + " >>"));
        w.replaceKey("/Rect", parse(rect));
        w.replaceKey("/P", page);
        return w;
    };
    QPDFObjectHandle name = widget("/FT /Tx /T (name) /DA (/Helv 12 Tf 0 g)", "[20 250 380 270]");
    // The parent has no rectangle and shows nothing. It holds the /FT and /DA that "age" inherits,
    // so code that looks only at the kid's own dictionary finds neither a type nor a font.
    QPDFObjectHandle person = pdf.makeIndirectObject(parse("<< /T (person) /FT /Tx /DA (/Helv 12 Tf 0 g) >>"));
    QPDFObjectHandle age = widget("/T (age)", "[20 200 200 220]");
    age.replaceKey("/Parent", person);
    // Both links are needed: /Kids lets a reader find the field from the top of the form, and
    // /Parent lets it build the full name "person.age" and look up inherited entries.
    person.replaceKey("/Kids", QPDFObjectHandle::newArray({age}));
    QPDFObjectHandle on = QPDFObjectHandle::newStream(&pdf, "0 0 m 10 10 l S");
    on.replaceDict(parse("<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>"));
    QPDFObjectHandle off = QPDFObjectHandle::newStream(&pdf, "");
    off.replaceDict(parse("<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>"));
    // The value /V and the displayed state /AS both start at /Off. The states a caller may choose
    // are the keys of /AP /N below, so "Yes" is valid here only because that key exists.
    QPDFObjectHandle agree = widget("/FT /Btn /T (agree) /V /Off /AS /Off", "[20 150 30 160]");
    QPDFObjectHandle normal = QPDFObjectHandle::newDictionary();
    normal.replaceKey("/Yes", on);
    normal.replaceKey("/Off", off);
    QPDFObjectHandle appearances = QPDFObjectHandle::newDictionary();
    appearances.replaceKey("/N", normal);
    agree.replaceKey("/AP", appearances);

    // Radio buttons "color": states red and blue.
    QPDFObjectHandle color = pdf.makeIndirectObject(parse("<< /T (color) /FT /Btn /Ff 49152 /V /Off >>"));
    // The buttons get no /T of their own. A request therefore addresses them through the title
    // "color", and its value has to name the state of one of them.
    std::vector<QPDFObjectHandle> buttons;
    for (const char* state : {"/red", "/blue"}) {
        // The list is empty only in the first pass, so red sits at x 20 to 30 and blue at x 40 to
        // 50, side by side without overlapping.
        QPDFObjectHandle button = widget("/AS /Off", buttons.empty() ? "[20 100 30 110]" : "[40 100 50 110]");
        QPDFObjectHandle states = QPDFObjectHandle::newDictionary();
        // Each button knows one "on" state besides /Off. "blue" thus matches the second button
        // alone, and "green" matches none, which the first test expects to be refused.
        states.replaceKey(state, on);
        states.replaceKey("/Off", off);
        QPDFObjectHandle ap = QPDFObjectHandle::newDictionary();
        ap.replaceKey("/N", states);
        button.replaceKey("/AP", ap);
        button.replaceKey("/Parent", color);
        buttons.push_back(button);
    }
    color.replaceKey("/Kids", QPDFObjectHandle::newArray(buttons));

    // Flag 4096 is bit 13 of /Ff, which makes a text field multi-line. Without it the line breaks
    // in the value need not be drawn as separate lines.
    QPDFObjectHandle notes = widget("/FT /Tx /T (notes) /Ff 4096 /DA (/Helv 10 Tf 0 g)", "[20 30 380 90]");
    QPDFObjectHandle code = widget("/FT /Tx /T (code) /DA (/HeSt 12 Tf 0 g)", "[220 200 380 220]");
    QPDFObjectHandle free = widget("/FT /Tx /T (free) /DA (/NoSuch 12 Tf 0 g)", "[220 150 380 170]");

    // The page lists what is drawn, so it has "age" and the two buttons. The form's /Fields lists
    // the roots of the field tree instead, so it has "person" and "color". Swapping the two would
    // hide widgets or lose field names.
    page.replaceKey("/Annots", QPDFObjectHandle::newArray({name, age, agree, buttons[0], buttons[1], notes, code, free}));
    QPDFObjectHandle acroForm = parse("<< /DA (/Helv 0 Tf 0 g) >>");
    acroForm.replaceKey("/Fields", QPDFObjectHandle::newArray({name, person, agree, color, notes, code, free}));
    // These keys are the names that the /DA strings refer to. /NoSuch is left out on purpose, so
    // that the lookup for the field "free" finds nothing.
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/Helv", font);
    fonts.replaceKey("/HeSt", pdf.makeIndirectObject(parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", fonts);
    acroForm.replaceKey("/DR", resources);
    pdf.getRoot().replaceKey("/AcroForm", pdf.makeIndirectObject(acroForm));
    const std::string file = path.string();  // the writer keeps the name until it writes
    QPDFWriter writer(pdf, file.c_str());
    writer.write();
}

// The defaulted comparison lets a test check value and flags in one step: {"Jane Roe", 0} also
// demands that filling has not made the field read-only.
struct FieldState {
    std::string value;
    int flags = 0;
    bool operator==(const FieldState&) const = default;
};

struct FormState {
    std::map<std::string, FieldState> fields;  // by fully qualified name
    bool needAppearances = false;
};

// Reads the file back with qpdf alone, so a mistake in the library cannot hide itself. A missing
// or unreadable file makes processFile throw, which fails the test instead of giving an empty
// form.
FormState ReadForm(const std::filesystem::path& path) {
    QPDF pdf;
    pdf.processFile(path.string().c_str());
    QPDFAcroFormDocumentHelper form(pdf);
    FormState state;
    state.needAppearances = form.getNeedAppearances();
    for (QPDFFormFieldObjectHelper& f : form.getFormFields()) {
        QPDFObjectHandle value = f.getValue();  // a name for buttons, a text otherwise
        // Button values keep the slash of the PDF name, so tests compare with "/Yes", while text
        // comes back as UTF-8. Widgets that share a qualified name, such as the two buttons of
        // "color", share one entry in the map.
        state.fields[f.getFullyQualifiedName()] = {value.isName() ? value.getName() : f.getValueAsString(), f.getFlags()};
    }
    return state;
}

// The text a PDF reader extracts from the page, appearances of the fields included.
std::string PageText(const std::filesystem::path& path) {
    // The quotes keep a path with spaces in one piece, and "-" sends the text to standard output.
    // If the tool is missing or fails, the result is empty, so a search for an expected value
    // fails.
    const std::string command = "pdftotext -q '" + path.string() + "' - 2>/dev/null";
    std::string text;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

// The page as a viewer shows it: rendered by pdftoppm at 72 dpi in grey (one pixel a point).
struct Page {
    // A failed rendering leaves both sizes at 0. Tests must check them before calling InkBands,
    // which reads the pixels without a bounds check and needs a rectangle that lies on the page.
    int width = 0, height = 0;
    std::string pixels;
    // Runs of rows with ink within the rectangle (PDF co-ordinates): one per line of text.
    int InkBands(int llx, int lly, int urx, int ury) const {
        int bands = 0;
        bool inBand = false;
        // PDF counts y from the bottom and the image counts rows from the top. With height 300,
        // the rectangle from 31 to 89 covers rows 211 to 268.
        for (int y = height - ury; y < height - lly; ++y) {
            bool ink = false;
            // The cast matters where char is signed: white, 255, would otherwise read as -1 and
            // count as ink. The scan of a row stops at its first dark pixel.
            for (int x = llx; x < urx && !ink; ++x) ink = uint8_t(pixels[size_t(y) * width + x]) < 128;
            // Adds one only where ink follows a blank row. Rows of blank, ink, ink, blank, ink
            // give 2.
            bands += ink && !inBand;
            inBand = ink;
        }
        return bands;
    }
};

Page RenderPage(const std::filesystem::path& path) {
    // Without an output name, pdftoppm writes the image to standard output. The options -f 1 -l 1
    // limit it to the first page, so exactly one image is parsed below.
    const std::string command = "pdftoppm -q -gray -r 72 -f 1 -l 1 '" + path.string() + "' 2>/dev/null";
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    Page page;
    int maxValue = 0, used = 0;
    // %n stores how many characters were read and is not counted in the return value, hence 3. For
    // the header "P5\n400 300\n255\n" used is 14, one separator byte follows, and the pixels start
    // at 15. The output must then hold at least 15 + 120000 bytes; shorter output yields an empty
    // Page.
    if (std::sscanf(out.c_str(), "P5 %d %d %d%n", &page.width, &page.height, &maxValue, &used) != 3 ||
        size_t(used) + 1 + size_t(page.width) * page.height > out.size())
        return {};
    page.pixels = out.substr(size_t(used) + 1);
    return page;
}

// The normal appearance stream of the field's (only) widget, decoded; "" without one.
std::string AppearanceOf(const std::filesystem::path& path, const std::string& fieldName) {
    QPDF pdf;
    pdf.processFile(path.string().c_str());
    QPDFAcroFormDocumentHelper form(pdf);
    for (QPDFFormFieldObjectHelper& f : form.getFormFields()) {
        if (f.getFullyQualifiedName() != fieldName) continue;
        // For a text field /N is the stream itself. For a check box it is a dictionary of states,
        // so this function returns "" for buttons as well.
        QPDFObjectHandle normal = f.getObjectHandle().getKey("/AP").getKey("/N");
        if (!normal.isStream()) return "";
        // The generalized level undoes compression such as Flate, without which a search for
        // drawing operators in the stream would find nothing.
        const std::shared_ptr<Buffer> data = normal.getStreamData(qpdf_dl_generalized);
        return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    }
    return "";
}

// Builds the layout shared by the services that take a path: the id in bytes 0 to 3, then UTF-16LE
// text. The default 4092 bytes hold 2044 characters (4 + 2 * 2044). The loop stops where a
// character would not fit, so a longer path is cut, and a shorter one is ended by the zero fill.
Bytes PathRequest(uint32_t id, const std::u16string& path, size_t size = 4092) {
    Bytes b(size, 0);
    Zov::Platform::StoreLE32(b.data(), id);
    for (size_t i = 0; i < path.size() && 4 + 2 * i + 1 < size; ++i)
        Zov::Platform::StoreLE16(b.data() + 4 + 2 * i, uint16_t(path[i]));
    return b;
}

// Builds a request of service 33: title at byte 8, value at byte 2052. The default size has room
// for 1022 characters of value ((4096 - 2052) / 2). The text is written into at least 4096 bytes
// and cut afterwards, so a size of 100 still writes within the buffer. The loops do not check
// lengths: a longer value needs a larger size.
Bytes FieldRequest(const std::u16string& title, const std::u16string& value, size_t size = 4096) {
    Bytes b(std::max<size_t>(size, 4096), 0);
    Zov::Platform::StoreLE32(b.data(), 33);
    for (size_t i = 0; i < title.size(); ++i) Zov::Platform::StoreLE16(b.data() + 8 + 2 * i, uint16_t(title[i]));
    for (size_t i = 0; i < value.size(); ++i) Zov::Platform::StoreLE16(b.data() + 2052 + 2 * i, uint16_t(value[i]));
    b.resize(size);
    return b;
}

class PdfFormTest : public FileFixture {
protected:
    void SetUp() override {
        FileFixture::SetUp();
        // Every test gets a fresh form, since a test may save over this file.
        MakeForm(folder_ / "form.pdf");
    }
    // Both channels used by the tests are closed, whichever of them has a form. The answer is
    // ignored because kNoForm is normal here.
    void TearDown() override {
        // Forms outlive their channels: close them so that the next test starts without one.
        for (uint32_t channel : {kChannel, kChannel + 1}) OnChannel(channel, Request(36));
        FileFixture::TearDown();
    }
    std::u16string Path(const std::string& name) const { return Zov::Platform::Utf8ToUtf16((folder_ / name).string()); }
    // The result field of a PDF service's answer ({id, result, 0}).
    uint32_t Result(const Bytes& request) {
        const W w = Words(Call(request).response);
        EXPECT_EQ(w.size(), 3u);
        // EXPECT_EQ does not leave the function, so this return protects the reads of w[2] and
        // w[1]. The value equals none of the expected codes, so the caller's check fails too.
        if (w.size() != 3) return 0xFFFFFFFF;
        EXPECT_EQ(w[0], Zov::Platform::LoadLE32(request.data()));
        EXPECT_EQ(w[2], 0u);
        return w[1];
    }
    // Sends to any channel, which Result cannot do. The length goes in as the capacity of the area
    // and comes back as the size of the answer; 8 bytes are needed because the result lies in
    // bytes 4 to 7. Unlike Result, it does not check the echoed id or the last word.
    uint32_t OnChannel(uint32_t channel, Bytes request) {
        Bytes area(kProtResponseCapacity);
        uint32_t length = uint32_t(area.size());
        lib_.request(channel, request.data(), uint32_t(request.size()), area.data(), &length, nullptr, nullptr, 1000);
        return length >= 8 ? Zov::Platform::LoadLE32(area.data() + 4) : 0xFFFFFFFF;
    }
};

TEST_F(PdfFormTest, FillsFieldsWithAppearancesAndSaves) {
    ASSERT_EQ(Result(PathRequest(32, Path("form.pdf"))), 0u);
    EXPECT_EQ(Result(FieldRequest(u"name", u"Jane Roe")), 0u);
    EXPECT_EQ(Result(FieldRequest(u"person.age", u"41")), 0u);
    // The value differs from the one set a line earlier, so reading 42 from "person.age" below
    // proves that the short name reached the same field.
    EXPECT_EQ(Result(FieldRequest(u"age", u"42")), 0u);  // by its own name too
    EXPECT_EQ(Result(FieldRequest(u"agree", u"Yes")), 0u);
    EXPECT_EQ(Result(FieldRequest(u"color", u"blue")), 0u);
    EXPECT_EQ(Result(FieldRequest(u"color", u"green")), kFieldNotSet) << "no button has this state";
    ASSERT_EQ(Result(PathRequest(34, Path("filled.pdf"))), 0u);

    const FormState filled = ReadForm(folder_ / "filled.pdf");
    EXPECT_EQ(filled.fields.at("name"), (FieldState{"Jane Roe", 0}));
    EXPECT_EQ(filled.fields.at("person.age"), (FieldState{"42", 0}));
    EXPECT_EQ(filled.fields.at("agree").value, "/Yes");
    // Also shows that the refused "green" left the earlier choice in place.
    EXPECT_EQ(filled.fields.at("color").value, "/blue");
    // The appearances were made anew: a reader shows the values without making its own.
    EXPECT_FALSE(filled.needAppearances);
    const std::string text = PageText(folder_ / "filled.pdf");
    EXPECT_NE(text.find("Jane Roe"), std::string::npos) << text;
    EXPECT_NE(text.find("42"), std::string::npos) << text;

    // Filling changes the form in memory only: the loaded file stays as it was until a save names
    // it.
    EXPECT_EQ(ReadForm(folder_ / "form.pdf").fields.at("name").value, "");

    // Saved over the file it was loaded from.
    EXPECT_EQ(Result(FieldRequest(u"name", u"Max Mustermann")), 0u);
    ASSERT_EQ(Result(PathRequest(34, Path("form.pdf"))), 0u);
    EXPECT_EQ(ReadForm(folder_ / "form.pdf").fields.at("name").value, "Max Mustermann");
}

TEST_F(PdfFormTest, ViewersShowNonAsciiTextAndEveryLineAsStored) {
    ASSERT_EQ(Result(PathRequest(32, Path("form.pdf"))), 0u);
    EXPECT_EQ(Result(FieldRequest(u"name", u"J\u00FCrgen M\u00FCller")), 0u);
    // The value mixes "\n" and "\r\n" on purpose. It must be stored unchanged, yet each of the two
    // breaks has to start just one new line on the page.
    EXPECT_EQ(Result(FieldRequest(u"notes", u"first line\nsecond: \u00E4\u00F6\u00FC\u00DF \u20AC\r\nthird line")), 0u);
    // This save comes before "code" and "free" are set. The first file therefore holds only values
    // that can be drawn, and the second shows the change that the other two bring.
    ASSERT_EQ(Result(PathRequest(34, Path("ascii.pdf"))), 0u);
    EXPECT_FALSE(ReadForm(folder_ / "ascii.pdf").needAppearances) << "every value drawn in its field's font";
    EXPECT_EQ(Result(FieldRequest(u"code", u"Stra\u00DFe 7")), 0u);
    EXPECT_EQ(Result(FieldRequest(u"free", u"plain")), 0u) << "stored, though its font is unknown";
    ASSERT_EQ(Result(PathRequest(34, Path("filled.pdf"))), 0u);

    const FormState filled = ReadForm(folder_ / "filled.pdf");
    EXPECT_EQ(filled.fields.at("name").value, "J\u00FCrgen M\u00FCller");
    EXPECT_EQ(filled.fields.at("notes").value, "first line\nsecond: \u00E4\u00F6\u00FC\u00DF \u20AC\r\nthird line");
    EXPECT_EQ(filled.fields.at("code").value, "Stra\u00DFe 7");
    // WinAnsi codes in the field's font, never '?'; the standard-encoded font has no "ß", so
    // that field has no appearance and the viewer is asked to draw it.
    const std::string name = AppearanceOf(folder_ / "filled.pdf", "name");
    // The octal code 374 is 0xFC, the letter "ü" in WinAnsi. The doubled backslash in the source
    // stands for the single one in the stream's string.
    EXPECT_NE(name.find("(J\\374rgen M\\374ller) Tj"), std::string::npos) << name;
    EXPECT_EQ(AppearanceOf(folder_ / "filled.pdf", "code"), "");
    EXPECT_EQ(AppearanceOf(folder_ / "filled.pdf", "free"), "");
    EXPECT_EQ(filled.fields.at("free").value, "plain");
    EXPECT_TRUE(filled.needAppearances);

    for (const char* file : {"ascii.pdf", "filled.pdf"}) {
        SCOPED_TRACE(file);
        const std::string check = "qpdf --check '" + (folder_ / file).string() + "' >/dev/null 2>&1";
        // qpdf --check exits with 0 only if it finds neither errors nor warnings.
        EXPECT_EQ(std::system(check.c_str()), 0) << "qpdf finds the file faulty";
        const std::string text = PageText(folder_ / file);
        EXPECT_NE(text.find("J\u00FCrgen M\u00FCller"), std::string::npos) << text;
        EXPECT_NE(text.find("first line\nsecond: \u00E4\u00F6\u00FC\u00DF \u20AC\nthird line"), std::string::npos) << text;
        EXPECT_EQ(text.find('?'), std::string::npos) << text;
        // Three lines of ink in the multi-line field, one in the name field.
        const Page page = RenderPage(folder_ / file);
        ASSERT_EQ(page.width, 400);
        ASSERT_EQ(page.height, 300);
        // The rectangle is the field's own, [20 30 380 90], drawn in by one point on each side, so
        // that nothing on its edge counts as ink.
        EXPECT_EQ(page.InkBands(21, 31, 379, 89), 3);
        EXPECT_EQ(page.InkBands(21, 251, 379, 269), 1);
    }
    EXPECT_NE(PageText(folder_ / "filled.pdf").find("Stra\u00DFe 7"), std::string::npos) << "drawn by the viewer";
}

TEST_F(PdfFormTest, LocksEveryFieldAndSaves) {
    ASSERT_EQ(Result(PathRequest(32, Path("form.pdf"))), 0u);
    EXPECT_EQ(Result(FieldRequest(u"name", u"kept")), 0u);
    ASSERT_EQ(Result(PathRequest(37, Path("locked.pdf"))), 0u);
    const FormState locked = ReadForm(folder_ / "locked.pdf");
    // The seven are name, person.age, agree, color, notes, code and free. The count guards the
    // loop below, which would pass on an empty map.
    ASSERT_EQ(locked.fields.size(), 7u);
    // Bit 1 of the field flags, with value 1, is read-only. The other bits are masked out because
    // "color" and "notes" have flags of their own.
    for (const auto& [name, field] : locked.fields) EXPECT_EQ(field.flags & 1, 1) << name;
    EXPECT_EQ(locked.fields.at("name").value, "kept");
    EXPECT_NE(PageText(folder_ / "locked.pdf").find("kept"), std::string::npos);
}

// Paths written the Windows way name the same files: '\' separates folders as '/' does.
TEST_F(PdfFormTest, BackslashPathsNameTheHostsFiles) {
    std::filesystem::create_directory(folder_ / "sub");
    std::filesystem::copy_file(folder_ / "form.pdf", folder_ / "sub" / "form.pdf");
    auto windows = [&](const std::string& name) { return WindowsPath(Path(name)); };
    ASSERT_EQ(Result(PathRequest(32, windows("sub/form.pdf"))), 0u);
    EXPECT_EQ(Result(FieldRequest(u"name", u"kept")), 0u);
    // Both saves work on the one open form. The files are then read at sub/..., so a file created
    // with backslashes in its name would not pass.
    ASSERT_EQ(Result(PathRequest(34, windows("sub/saved.pdf"))), 0u);
    ASSERT_EQ(Result(PathRequest(37, windows("sub/locked.pdf"))), 0u);
    EXPECT_EQ(ReadForm(folder_ / "sub" / "saved.pdf").fields.at("name").value, "kept");
    EXPECT_EQ(ReadForm(folder_ / "sub" / "locked.pdf").fields.at("name").value, "kept");
}

TEST_F(PdfFormTest, SavesOnTheDesktop) {
    const std::filesystem::path desktop = folder_ / "My Desktop";
    std::filesystem::create_directories(folder_ / "config");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the library can read it. The quotes carry the space in the folder's name.
    std::ofstream(folder_ / "config" / "user-dirs.dirs") << "# comment\nXDG_DESKTOP_DIR=\"" << desktop.string() << "\"\n";
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    // Copied because setenv may invalidate the pointer that getenv returned. An unset variable is
    // told apart by oldConfig, so that it is unset again at the end.
    const std::string saved = oldConfig ? oldConfig : "";
    ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);

    ASSERT_EQ(Result(PathRequest(32, Path("form.pdf"))), 0u);
    // The missing folder is reported and not created, and the form stays open: the same request
    // succeeds once the folder exists.
    EXPECT_EQ(Result(PathRequest(35, u"out.pdf")), kSaveFailed) << "desktop folder missing";
    std::filesystem::create_directory(desktop);
    EXPECT_EQ(Result(FieldRequest(u"name", u"on the desktop")), 0u);
    EXPECT_EQ(Result(PathRequest(35, u"out.pdf")), 0u);
    EXPECT_EQ(ReadForm(desktop / "out.pdf").fields.at("name").value, "on the desktop");
    // This service takes a bare file name. A name with a folder part or an empty one is refused,
    // even though folder_, where "../escape.pdf" would land, exists.
    for (const char16_t* name : {u"../escape.pdf", u"sub/out.pdf", u""})
        EXPECT_EQ(Result(PathRequest(35, name)), kSaveFailed) << Zov::Platform::Utf16ToUtf8(name);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "escape.pdf"));

    if (oldConfig)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(PdfFormTest, OneFormPerChannelAndShortRequests) {
    std::ofstream(folder_ / "not.pdf") << "plain text";
    ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);  // no writer: opening it would block
    struct Step {
        const char* what;
        Bytes request;
        uint32_t result;
    };
    // The steps run in order on one channel, and each builds on the state left before it. The
    // short requests before the load show that size is checked before the form: they give kShort,
    // not kNoForm. The second load names a file that is no PDF and still gets kFormOpen, so an
    // open form is noticed before the file's content matters.
    const Step steps[] = {
        {"set before load", FieldRequest(u"name", u"x"), kNoForm},
        {"save before load", PathRequest(34, Path("a.pdf")), kNoForm},
        {"desktop before load", PathRequest(35, u"a.pdf"), kNoForm},
        {"close before load", Request(36), kNoForm},
        {"lock before load", PathRequest(37, Path("a.pdf")), kNoForm},
        {"short load", PathRequest(32, Path("form.pdf"), 4091), kShort},
        {"short save", PathRequest(34, Path("a.pdf"), 4091), kShort},
        {"short desktop", PathRequest(35, u"a.pdf", 4091), kShort},
        {"short lock", PathRequest(37, Path("a.pdf"), 4091), kShort},
        {"load no PDF", PathRequest(32, Path("not.pdf")), kLoadFailed},
        {"load missing", PathRequest(32, Path("missing.pdf")), kLoadFailed},
        {"load empty path", PathRequest(32, u""), kLoadFailed},
        {"load a FIFO", PathRequest(32, Path("fifo")), kLoadFailed},
        {"load after failures", PathRequest(32, Path("form.pdf")), 0},
        {"second load", PathRequest(32, Path("not.pdf")), kFormOpen},
        {"short set", FieldRequest(u"name", u"lost", 100), kShort},
        {"set just short", FieldRequest(u"name", u"lost", 4095), kShort},
        {"unknown field", FieldRequest(u"nobody", u"x"), kFieldNotSet},
        {"empty title", FieldRequest(u"", u"x"), kFieldNotSet},
        {"save to missing folder", PathRequest(34, Path("no/such/a.pdf")), kSaveFailed},
        {"save kept form", PathRequest(34, Path("kept.pdf")), 0},
        {"close", Request(36), 0},
        {"save after close", PathRequest(34, Path("a.pdf")), kNoForm},
        {"load after close", PathRequest(32, Path("form.pdf")), 0},
    };
    for (const Step& s : steps) EXPECT_EQ(Result(s.request), s.result) << s.what;
    // Both short requests carried the value "lost", so an empty name proves that neither was
    // applied in part.
    EXPECT_EQ(ReadForm(folder_ / "kept.pdf").fields.at("name").value, "") << "a short set changed the form";
    EXPECT_FALSE(std::filesystem::exists(folder_ / "a.pdf"));
}

// A value of the field's 1023 characters (reaching past the shortest request) and a path longer
// than 2045 bytes are taken whole, not cut to the 8-bit buffers of 1022 and 2045 bytes.
TEST_F(PdfFormTest, LongValuesAndPathsAreTakenWhole) {
    ASSERT_EQ(Result(PathRequest(32, Path("form.pdf"))), 0u);
    // 2052 + 2 * 1023 is 4098, so the last character lies just past the shortest accepted request
    // of 4096 bytes.
    EXPECT_EQ(Result(FieldRequest(u"name", std::u16string(1023, u'v'), 4098)), 0u);
    // Two bytes of UTF-8 to each character: within the request's 2044 characters, over 2045 bytes.
    std::filesystem::path deep = folder_;
    std::string component;
    // 120 letters of two bytes make 240 bytes, within the usual limit of 255 for one file name.
    // Each level of the path below adds 241 bytes but only 121 characters.
    for (int i = 0; i < 120; ++i) component += "\xC3\xA4";
    while (deep.string().size() < 2100) deep /= component;
    std::filesystem::create_directories(deep);
    const std::filesystem::path target = deep / "filled.pdf";
    const std::u16string path = Zov::Platform::Utf8ToUtf16(target.string());
    // These two checks guard the premise of the test: the path must exceed 2045 bytes, yet leave
    // room for a terminating zero among the request's 2044 characters.
    ASSERT_GT(target.string().size(), 2045u);
    ASSERT_LT(path.size(), 2044u);
    ASSERT_EQ(Result(PathRequest(34, path)), 0u);
    EXPECT_EQ(ReadForm(target).fields.at("name").value, std::string(1023, 'v'));
}

// Forms belong to their channel handle and outlive the closing of the channel.
TEST_F(PdfFormTest, FormsSurviveChannelClose) {
    ASSERT_EQ(Result(PathRequest(32, Path("form.pdf"))), 0u);
    // The form loaded on the first channel is not visible on the second, which then loads the same
    // file as a form of its own.
    EXPECT_EQ(OnChannel(kChannel + 1, PathRequest(34, Path("other.pdf"))), kNoForm);
    EXPECT_EQ(OnChannel(kChannel + 1, PathRequest(32, Path("form.pdf"))), 0u);
    EXPECT_EQ(OnChannel(kChannel + 1, FieldRequest(u"name", u"second")), 0u);
    EXPECT_EQ(lib_.close(kChannel, nullptr), 0u);
    // Sent after the close on the same handle, without loading again. The different values in the
    // two saved files show that neither channel wrote into the other's form.
    EXPECT_EQ(Result(FieldRequest(u"name", u"first")), 0u);
    EXPECT_EQ(Result(PathRequest(34, Path("first.pdf"))), 0u);
    EXPECT_EQ(OnChannel(kChannel + 1, PathRequest(34, Path("second.pdf"))), 0u);
    EXPECT_EQ(ReadForm(folder_ / "first.pdf").fields.at("name").value, "first");
    EXPECT_EQ(ReadForm(folder_ / "second.pdf").fields.at("name").value, "second");
}

}  // namespace
}  // namespace FileTest
