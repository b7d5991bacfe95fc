// PDF forms as users hand them over, with any bytes: a form that loads is filled (a text field
// with non-ASCII text on two lines, a check box), locked and saved, and what was saved loads
// again.
//
// Input: the PDF file.

#include "PdfForm.h"

#include "Zov/Platform/Files.h"
#include "Zov/TestSupport/TempFolder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using Zov::File1::PdfForm;
    static const std::filesystem::path file = Zov::TestSupport::ProcessScratchFolder() / "form.pdf";
    static const std::filesystem::path saved = Zov::TestSupport::ProcessScratchFolder() / "saved.pdf";
    if (Zov::Platform::WriteFileAtomically(file, std::span(data, size))) std::abort();
    PdfForm form;
    if (!form.Load(file)) return 0;
    (void)form.SetField("name", "Gr\xC3\xBC\xC3\x9F" "e\nzweite Zeile");
    (void)form.SetField("check", "Yes");
    form.LockAllFields();
    if (!form.Save(saved)) return 0;
    PdfForm again;
    if (!again.Load(saved)) std::abort();
    return 0;
}
