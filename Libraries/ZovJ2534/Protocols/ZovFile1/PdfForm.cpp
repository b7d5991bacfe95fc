#include "PdfForm.h"

#include "Zov/Platform/Files.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <optional>
#include <vector>

namespace Zov::File1 {
namespace {

constexpr int kReadOnlyFlag = 1;  // bit 1 of a field's /Ff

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
    if (Zov::Platform::ReadWholeFile(path, content)) return false;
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
            field->setV(std::string(value));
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
        form.generateAppearancesIfNeeded();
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
    return !Zov::Platform::WriteFileAtomically(path, {bytes->getBuffer(), bytes->getSize()});
}

}  // namespace Zov::File1
