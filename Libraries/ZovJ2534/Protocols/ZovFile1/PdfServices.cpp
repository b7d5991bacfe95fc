#include "PdfServices.h"

#include "DesktopFolder.h"
#include "FileCodes.h"
#include "PdfForm.h"

#include "Zov/Platform/Paths.h"
#include "Zov/Platform/Text.h"

#include <map>
#include <mutex>

namespace Zov::File1 {
namespace {

constexpr uint32_t kLoadFailed = ProtFamilyCode(kFamily, 0x0C);
constexpr uint32_t kSaveFailed = ProtFamilyCode(kFamily, 0x0D);
constexpr uint32_t kFieldNotSet = ProtFamilyCode(kFamily, 0x0F);
constexpr uint32_t kNoForm = ProtFamilyCode(kFamily, 0x10);
constexpr uint32_t kFormOpen = ProtFamilyCode(kFamily, 0x11);
constexpr uint32_t kRequestShort = ProtFamilyCode(kFamily, 0x13);

enum : uint32_t { kLoad = 32, kSetField = 33, kSave = 34, kSaveOnDesktop = 35, kClose = 36, kLockAndSave = 37 };

// Offsets in the whole request (the id included).
constexpr size_t kPathAt = 4, kPathRequest = 4092;  // the path field ends with the shortest request
constexpr size_t kTitleAt = 8, kValueAt = 2052, kFieldRequest = 4096;
constexpr size_t kValueUnits = 1023;  // the value may reach past the shortest request

// The forms of all channels, keyed by the channel (one object per channel handle).
std::mutex gFormsLock;
std::map<const Channel*, std::unique_ptr<PdfForm>> gForms;

// UTF-16 text of the request's bytes [from, end): up to its zero unit or `end`.
std::u16string Text(std::span<const uint8_t> request, size_t from, size_t end) {
    return Zov::Platform::ReadUtf16Field(request, from, end > from ? end - from : 0).text;
}

std::string Utf8(std::u16string_view text) { return Zov::Platform::Utf16ToUtf8(text); }

uint32_t SaveOnDesktop(PdfForm& form, std::u16string_view name) {
    // The name stays on the desktop: no folders, no way out of it.
    if (!Zov::Platform::IsPlainFileName(name)) return kSaveFailed;
    const std::optional<std::filesystem::path> desktop = DesktopFolder();
    if (!desktop) return kSaveFailed;
    return form.Save(*desktop / Utf8(name)) ? 0 : kSaveFailed;
}

uint32_t Run(ServiceCall& call) {
    const std::span<const uint8_t> request{call.body.data() - 4, call.body.size() + 4};
    const bool takesPath = call.id == kLoad || call.id == kSave || call.id == kSaveOnDesktop || call.id == kLockAndSave;
    if (takesPath && request.size() < kPathRequest) return kRequestShort;
    const std::u16string path = takesPath ? Text(request, kPathAt, kPathRequest) : std::u16string();

    std::lock_guard lock(gFormsLock);
    const auto found = gForms.find(&call.channel);
    PdfForm* form = found == gForms.end() ? nullptr : found->second.get();
    if (call.id == kLoad) {
        if (form) return kFormOpen;
        auto loaded = std::make_unique<PdfForm>();
        if (path.empty() || !loaded->Load(Zov::Platform::ToNativePath(path))) return kLoadFailed;
        gForms.emplace(&call.channel, std::move(loaded));
        return 0;
    }
    if (!form) return kNoForm;
    switch (call.id) {
        case kSetField: {
            if (request.size() < kFieldRequest) return kRequestShort;
            const std::u16string title = Text(request, kTitleAt, kValueAt);
            const std::u16string value = Text(request, kValueAt, kValueAt + 2 * kValueUnits);
            return form->SetField(Utf8(title), Utf8(value)) ? 0 : kFieldNotSet;
        }
        case kSave: return !path.empty() && form->Save(Zov::Platform::ToNativePath(path)) ? 0 : kSaveFailed;
        case kSaveOnDesktop: return SaveOnDesktop(*form, path);
        case kClose: gForms.erase(found); return 0;
        case kLockAndSave:
            form->LockAllFields();
            return !path.empty() && form->Save(Zov::Platform::ToNativePath(path)) ? 0 : kSaveFailed;
        default: return kNoForm;
    }
}

}  // namespace

void PdfFormService(ServiceCall& call) {
    const uint32_t result = Run(call);
    call.answer.U32(call.id);
    call.answer.U32(result);  // the full code, unlike most services
    call.answer.U32(0);
}

}  // namespace Zov::File1
