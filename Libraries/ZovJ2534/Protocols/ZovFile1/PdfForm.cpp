#include "PdfForm.h"

#include "PdfFormFiles.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>
#include <charconv>
#include <optional>
#include <set>
#include <vector>

namespace Zov::File1 {
namespace {

constexpr int kReadOnlyFlag = 1;        // bit 1 of a field's /Ff
constexpr int kMultilineFlag = 1 << 12;  // bit 13 of a text field's /Ff

// --- Appearances of text fields ---------------------------------------------------------
// A viewer or printer shows a field by its appearance stream. One is drawn here only when the
// field's font has a code for every character of the value; otherwise the field gets none and
// the form asks the viewer to draw it (NeedAppearances), which is better than a wrong glyph.

std::string Number(double value) {
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

// The value's text in the codes of `font`; nullopt when the font has no code for a character
// (or its codes are not single bytes).
std::optional<std::string> EncodeForFont(const std::string& utf8, QPDFObjectHandle font) {
    if (!font.isDictionary() || font.getKey("/Subtype").isNameAndEquals("/Type0")) return std::nullopt;
    QPDFObjectHandle baseFont = font.getKey("/BaseFont");
    if (baseFont.isNameAndEquals("/Symbol") || baseFont.isNameAndEquals("/ZapfDingbats")) return std::nullopt;
    QPDFObjectHandle encoding = font.getKey("/Encoding");
    std::set<int> changed;  // codes that /Differences gives other glyphs
    if (encoding.isDictionary()) {
        QPDFObjectHandle differences = encoding.getKey("/Differences");
        if (differences.isArray()) {
            int code = 0;
            for (QPDFObjectHandle& item : differences.getArrayAsVector()) {
                if (item.isInteger()) code = item.getIntValueAsInt();
                else changed.insert(code++);
            }
        }
        encoding = encoding.getKey("/BaseEncoding");
    }
    std::string out;
    bool complete = false;
    if (encoding.isNameAndEquals("/WinAnsiEncoding")) {
        complete = QUtil::utf8_to_win_ansi(utf8, out);
    } else if (encoding.isNameAndEquals("/MacRomanEncoding")) {
        complete = QUtil::utf8_to_mac_roman(utf8, out);
    } else {
        // The font's own encoding; for text fonts the standard one, which has the ASCII
        // characters at their codes but for the two single quotes.
        complete = QUtil::utf8_to_ascii(utf8, out);
        for (char& c : out) c = c == '\'' ? char(0xA9) : c == '`' ? char(0xC1) : c;
    }
    if (!complete) return std::nullopt;
    for (unsigned char c : out)
        if (c < 0x20 || changed.count(c)) return std::nullopt;
    return out;
}

// A PDF string literal of 8-bit codes.
std::string PdfString(const std::string& codes) {
    std::string out = "(";
    for (unsigned char c : codes) {
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            const char octal[] = {'\\', char('0' + (c >> 6)), char('0' + ((c >> 3) & 7)), char('0' + (c & 7)), 0};
            out += octal;
        } else {
            out += char(c);
        }
    }
    return out + ")";
}

// The value's lines: CR LF, CR and LF end a line; a single-line field shows them on one line.
std::vector<std::string> ValueLines(const std::string& value, bool multiline) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c != '\r' && c != '\n') {
            lines.back() += c == '\t' ? ' ' : c;
            continue;
        }
        if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
        if (multiline) lines.emplace_back();
        else lines.back() += ' ';
    }
    return lines;
}

// The default appearance text "/Font size Tf ..." split in words, with where font and size are.
struct DefaultAppearance {
    std::vector<std::string> words;
    size_t sizeWord = 0;
    std::string fontName;
    double size = 0;
};

std::optional<DefaultAppearance> ParseDefaultAppearance(const std::string& text) {
    DefaultAppearance da;
    size_t at = 0;
    while ((at = text.find_first_not_of(" \t\r\n", at)) != std::string::npos) {
        const size_t end = std::min(text.find_first_of(" \t\r\n", at), text.size());
        da.words.push_back(text.substr(at, end - at));
        at = end;
    }
    for (size_t i = 2; i < da.words.size(); ++i) {
        if (da.words[i] != "Tf" || da.words[i - 2].size() < 2 || da.words[i - 2][0] != '/') continue;
        const std::string& size = da.words[i - 1];
        const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), da.size);
        if (error != std::errc() || end != size.data() + size.size() || da.size < 0 || da.size > 1000) return std::nullopt;
        da.fontName = da.words[i - 2];
        da.sizeWord = i - 1;
        return da;
    }
    return std::nullopt;
}

// The font that the form's default resources give this name; null without one. Keys are read
// only from dictionaries: qpdf throws for a key asked of another object.
QPDFObjectHandle FormFont(QPDFFormFieldObjectHelper& field, const std::string& name) {
    QPDFObjectHandle resources = field.getDefaultResources();
    QPDFObjectHandle fonts = resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle::newNull();
    QPDFObjectHandle font = fonts.isDictionary() ? fonts.getKey(name) : QPDFObjectHandle::newNull();
    return font.isDictionary() ? font : QPDFObjectHandle::newNull();
}

// Draws the appearance of one widget of a text field showing `value`; false (and nothing
// changed) when the font cannot show it.
bool DrawTextAppearance(QPDF& pdf, QPDFFormFieldObjectHelper& field, QPDFAnnotationObjectHelper& widget,
                        const std::string& value) {
    std::optional<DefaultAppearance> da = ParseDefaultAppearance(field.getDefaultAppearance());
    if (!da) return false;
    QPDFObjectHandle font = FormFont(field, da->fontName);
    if (font.isNull()) return false;
    const bool multiline = (field.getFlags() & kMultilineFlag) != 0;
    std::vector<std::string> lines;
    for (const std::string& line : ValueLines(value, multiline)) {
        std::optional<std::string> codes = EncodeForFont(line, font);
        if (!codes) return false;
        lines.push_back(std::move(*codes));
    }
    QPDFObjectHandle::Rectangle rect = widget.getRect();
    const double width = std::max(rect.urx - rect.llx, 0.0), height = std::max(rect.ury - rect.lly, 0.0);
    constexpr double kPadding = 2, kLeading = 1.15, kDescent = 0.22;
    double size = da->size;
    if (size == 0) {  // automatic: as large as fits, at most 12
        size = 12;
        const double rows = multiline ? double(lines.size()) * kLeading : 1.0;
        while (size > 4 && size * rows > height - 2 * kPadding) size -= 0.5;
    }
    da->words[da->sizeWord] = Number(size);
    std::string text;
    for (const std::string& word : da->words) text += word + " ";
    // Single-line text is centred in the height; lines of a multi-line field run from the top.
    const double top = multiline ? height - kPadding - size : (height - size) / 2 + kDescent * size;
    std::string content = "/Tx BMC\nq\n1 1 " + Number(std::max(width - 2, 0.0)) + " " +
                          Number(std::max(height - 2, 0.0)) + " re W n\nBT\n" + text + "\n" + Number(kPadding) + " " +
                          Number(top) + " Td\n";
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) content += "0 " + Number(-size * kLeading) + " Td\n";
        content += PdfString(lines[i]) + " Tj\n";
    }
    content += "ET\nQ\nEMC\n";

    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf, content);
    QPDFObjectHandle dict = stream.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/BBox", QPDFObjectHandle::newFromRectangle({0, 0, width, height}));
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey(da->fontName, font);
    QPDFObjectHandle streamResources = QPDFObjectHandle::newDictionary();
    streamResources.replaceKey("/Font", fonts);
    dict.replaceKey("/Resources", streamResources);
    QPDFObjectHandle appearances = QPDFObjectHandle::newDictionary();
    appearances.replaceKey("/N", stream);
    widget.getObjectHandle().replaceKey("/AP", appearances);
    return true;
}

// Whether qpdf's own appearance of a choice field shows `value` and the options as they are.
bool ChoiceDrawable(QPDFFormFieldObjectHelper& field, const std::string& value) {
    std::optional<DefaultAppearance> da = ParseDefaultAppearance(field.getDefaultAppearance());
    if (!da) return false;
    QPDFObjectHandle font = FormFont(field, da->fontName);
    if (font.isNull()) return false;
    std::vector<std::string> texts = field.getChoices();
    texts.push_back(value);
    for (const std::string& text : texts) {
        std::string ascii;
        const bool plain = QUtil::utf8_to_ascii(text, ascii) && text.find_first_of("\r\n") == std::string::npos;
        if (!plain && !EncodeForFont(text, font)) return false;
        // qpdf encodes with WinAnsi and MacRoman fonts, else as ASCII.
        QPDFObjectHandle encoding = font.getKey("/Encoding");
        if (!plain && !encoding.isNameAndEquals("/WinAnsiEncoding") && !encoding.isNameAndEquals("/MacRomanEncoding"))
            return false;
    }
    return true;
}

// Whether a button of the radio group that `field` belongs to has the appearance state `state`.
bool HasButtonState(QPDFFormFieldObjectHelper field, const std::string& state) {
    // A button without a name of its own is a widget of its group: look at the group.
    QPDFObjectHandle group = field.getObjectHandle();
    if (!group.hasKey("/T") && group.getKey("/Parent").isDictionary()) group = group.getKey("/Parent");
    std::vector<QPDFObjectHandle> buttons{group};
    if (group.getKey("/Kids").isArray()) buttons = group.getKey("/Kids").getArrayAsVector();
    for (QPDFObjectHandle& button : buttons) {
        QPDFObjectHandle normal = button.getKey("/AP").getKey("/N");
        if (normal.isDictionary() && normal.hasKey(state)) return true;
    }
    return false;
}

std::optional<QPDFFormFieldObjectHelper> FindField(QPDFAcroFormDocumentHelper& form, std::string_view title) {
    if (title.empty()) return std::nullopt;
    std::vector<QPDFFormFieldObjectHelper> fields = form.getFormFields();
    for (auto& f : fields)
        if (f.getFullyQualifiedName() == title) return f;
    for (auto& f : fields)
        if (f.getPartialName() == title) return f;
    return std::nullopt;
}

}  // namespace

PdfForm::PdfForm() = default;
PdfForm::~PdfForm() = default;

bool PdfForm::Load(const std::filesystem::path& path) {
    // Only regular files: a FIFO would block the channel until some writer came.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::string content;
    if (!ReadPdfFile(path, content)) return false;
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    try {
        const std::string name = path.string();
        pdf->processMemoryFile(name.c_str(), content.data(), content.size());
    } catch (const std::exception&) {
        return false;
    }
    content_ = std::move(content);
    pdf_ = std::move(pdf);
    return true;
}

bool PdfForm::SetField(std::string_view title, std::string_view value) {
    if (!pdf_) return false;
    try {
        QPDFAcroFormDocumentHelper form(*pdf_);
        std::optional<QPDFFormFieldObjectHelper> field = FindField(form, title);
        if (!field) return false;
        if (field->isText() || field->isChoice()) {
            const std::string text(value);
            // The value is stored whatever the fonts can show; only the appearance depends on them.
            field->setV(text, false);
            bool allDrawn = true;
            const bool choice = field->isChoice();
            const bool choiceDrawable = choice && ChoiceDrawable(*field, text);
            for (QPDFAnnotationObjectHelper& widget : form.getAnnotationsForField(*field)) {
                bool drawn = false;
                if (!choice) {
                    drawn = DrawTextAppearance(*pdf_, *field, widget, text);
                } else if (choiceDrawable) {
                    field->generateAppearance(widget);
                    drawn = true;
                }
                // No appearance rather than one showing another value.
                if (!drawn) widget.getObjectHandle().removeKey("/AP");
                allDrawn = allDrawn && drawn;
            }
            if (!allDrawn) form.setNeedAppearances(true);
            return true;
        } else if (field->isCheckbox()) {
            const bool on = !value.empty() && value != "Off";
            field->setV(QPDFObjectHandle::newName(on ? "/Yes" : "/Off"), false);
        } else if (field->isRadioButton()) {
            // Only a state that one of the buttons has is taken.
            const std::string state = "/" + std::string(value);
            if (!HasButtonState(*field, state)) return false;
            field->setV(QPDFObjectHandle::newName(state), false);
        } else {
            return false;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void PdfForm::LockAllFields() {
    if (!pdf_) return;
    try {
        QPDFAcroFormDocumentHelper form(*pdf_);
        for (QPDFFormFieldObjectHelper& field : form.getFormFields())
            field.getObjectHandle().replaceKey("/Ff", QPDFObjectHandle::newInteger(field.getFlags() | kReadOnlyFlag));
    } catch (const std::exception&) {
    }
}

bool PdfForm::Save(const std::filesystem::path& path) {
    if (!pdf_) return false;
    std::shared_ptr<Buffer> bytes;
    try {
        QPDFWriter writer(*pdf_);
        writer.setOutputMemory();
        writer.write();
        bytes = writer.getBufferSharedPointer();
    } catch (const std::exception&) {
        return false;
    }
    return WritePdfFile(path, bytes->getBuffer(), bytes->getSize());
}

}  // namespace Zov::File1
