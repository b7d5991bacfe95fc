// Opens arbitrary bytes as a chapter file: reads every chapter by index and by name, reads each
// as an object stream of strings, then appends a chapter to a copy and reads the result back.
#include "Zov/ChapterFile/ChapterFile.h"
#include "Zov/ChapterFile/Testing/MemoryStream.h"
#include "Zov/Storage/Storage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace Zov::ChapterFile;
using Zov::ChapterFile::Testing::CMemoryStream;
using Zov::Storage::CArchiveException;
using Zov::Storage::CStorage;
using Zov::Storage::IFile;

namespace {
void ReadEverything(CChapterFile& f) {
    std::vector<std::u16string> names;
    for (const ChapterInformation* info : f.GetChapterInformation()) names.push_back(info->name);
    uint8_t buffer[512];
    for (int32_t i = 0; i < f.GetChapterCount(); ++i) {
        if (!f.SelectChapter(uint32_t(i))) continue;
        uint32_t read = 0;
        size_t total = 0;
        while (f.Read(buffer, sizeof(buffer), read) && read) total += read;
        if (total > f.GetChapterBlock(uint32_t(i)).length) __builtin_trap();  // read past the chapter
    }
    for (const auto& name : names) {
        if (!f.SelectChapter(name)) __builtin_trap();  // every indexed name is found
        CStorage storage(&f, nullptr);
        try {
            CStorage::StringArray strings;
            storage.Read(strings);
            std::u16string text;
            storage.Read(text);
        } catch (const CArchiveException&) {
        }
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bytes = std::make_shared<std::vector<uint8_t>>(data, data + size);
    {
        CChapterFile f;
        if (f.Open(new CMemoryStream(bytes), IFile::eModeRead) == 0) ReadEverything(f);
        else if (f.GetChapterCount() > 0) ReadEverything(f);  // what was read before the fault
    }
    {
        CChapterFile f;
        if (f.Open(new CMemoryStream(bytes), IFile::eModeAppend) == 0) {
            f.AddChapter(9, u"appended");
            f.SelectChapter(u"appended");
            CStorage storage(&f, nullptr);
            storage.Write(std::u16string(u"more"));
            if (f.Close() != 0) __builtin_trap();  // memory never fills up
            CChapterFile g;
            if (g.Open(new CMemoryStream(bytes), IFile::eModeRead) != 0) __builtin_trap();
            ReadEverything(g);
        }
    }
    return 0;
}
