#include "SettingsFiles.h"

#include "Zov/Platform/Paths.h"
#include "Zov/Platform/ProfileFile.h"
#include "Zov/Platform/Text.h"

#include <filesystem>

namespace Zov::File1 {
namespace {

constexpr size_t kValueUnits = 512;  // the read buffer: longer values are cut to 511 characters

// A fixed field of the request (offsets from its start, the id included): zero-terminated
// inside the field, or the whole field.
std::u16string Field(const ServiceCall& call, size_t offset, size_t bytes) {
    const std::span<const uint8_t> request(call.body.data() - 4, call.body.size() + 4);
    return Zov::Platform::ReadUtf16Field(request, offset, bytes).text;
}

// A settings file named the Windows way: '\' separates folders as '/' does, as for every file
// the library opens.
std::filesystem::path FilePath(const std::u16string& name) { return Zov::Platform::ToNativePath(name); }

}  // namespace

// Every write goes to the file at once (no cache to flush); a write that fails still answers
// {id, 0}, as a write of the original did.
void WriteSettingsText(ServiceCall& call) {
    const std::u16string file = Field(call, 4, 1024), value = Field(call, 1028, 1024);
    const std::u16string section = Field(call, 2052, 512), key = Field(call, 2564, 512);
    if (!file.empty()) Zov::Platform::WriteProfileString(FilePath(file), section, key, value);
    call.answer.U32(9);
    call.answer.U32(0);
}

void WriteSettingsNumber(ServiceCall& call) {
    const std::u16string file = Field(call, 4, 1024), section = Field(call, 1028, 512), key = Field(call, 1540, 512);
    const int32_t value = int32_t(Zov::Platform::LoadLE32(call.body.data() - 4 + 2052));
    if (!file.empty()) Zov::Platform::WriteProfileString(FilePath(file), section, key, Zov::Platform::Format(u"%d", value));
    call.answer.U32(10);
    call.answer.U32(0);
}

void ReadSettingsText(ServiceCall& call) {
    const std::u16string file = Field(call, 4, 1024), fallback = Field(call, 1028, 1024);
    const std::u16string section = Field(call, 2052, 512), key = Field(call, 2564, 512);
    std::u16string value = file.empty() ? fallback : Zov::Platform::ReadProfileString(FilePath(file), section, key, fallback);
    if (value.size() > kValueUnits - 1) value.resize(kValueUnits - 1);
    call.answer.U32(11);
    call.answer.Utf16LE(value);
    for (size_t i = value.size(); i < kValueUnits; ++i) call.answer.U16(0);
    call.answer.U32(0);
}

void ReadSettingsNumber(ServiceCall& call) {
    const std::u16string file = Field(call, 4, 1024), section = Field(call, 1028, 512), key = Field(call, 1540, 512);
    const int32_t fallback = int32_t(Zov::Platform::LoadLE32(call.body.data() - 4 + 2052));
    const int32_t value = file.empty() ? fallback : Zov::Platform::ReadProfileInt(FilePath(file), section, key, fallback);
    call.answer.U32(12);
    call.answer.I32(value);
    call.answer.U32(0);
}

}  // namespace Zov::File1
