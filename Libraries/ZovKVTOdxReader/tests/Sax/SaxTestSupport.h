#pragma once
// Running small SAX passes over texts and files in the tests.

#include "ZovKVTOdxReader/Sax/ZovHandlerXml.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace SaxTest {

// A fresh folder under the temporary directory, removed with the object.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path Write(const std::string& name, std::string_view content) const;

private:
    std::filesystem::path m_path;
};

// One pass of `handler` over the UTF-8 text `xml`, without validation.
uint32_t ParseText(CZovHandlerXml& handler, std::string_view xml);
// One pass over the file `path`, reading external resources only from `folder`.
uint32_t ParseFile(CZovHandlerXml& handler, const std::filesystem::path& folder, const std::filesystem::path& path,
                   bool validate);

}  // namespace SaxTest
