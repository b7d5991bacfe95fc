#pragma once
// One PDF form of the form-filling services: loaded whole into memory, its fields found by
// title, set, locked, and saved so that a reader of the target sees the old file or the new
// one, never a mix (also when the target is the loaded file). A set text field gets an
// appearance in its own font, line by line for multi-line fields, where that font has every
// character of the value; otherwise it gets none and the viewer is asked to draw it.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

class QPDF;

namespace Zov::File1 {

class PdfForm {
public:
    PdfForm();
    ~PdfForm();
    PdfForm(const PdfForm&) = delete;
    PdfForm& operator=(const PdfForm&) = delete;

    // false when the file cannot be read or is no PDF.
    bool Load(const std::filesystem::path& path);
    // The field whose fully qualified name is `title` (else the first whose own name is): its
    // value set (UTF-8) and its appearance made anew (or left to the viewer). false when there
    // is none or the value cannot be set (push buttons, a button state the field does not have).
    bool SetField(std::string_view title, std::string_view value);
    // Every field read-only.
    void LockAllFields();
    bool Save(const std::filesystem::path& path);

private:
    std::string content_;  // the file's bytes, which the document reads from as it needs them
    std::unique_ptr<QPDF> pdf_;
};

}  // namespace Zov::File1
