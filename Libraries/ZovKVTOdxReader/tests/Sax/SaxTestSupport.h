#pragma once
// Running small SAX passes over texts and files in the tests.

#include "ZovKVTOdxReader/Sax/ZovHandlerXml.h"
#include "ZovKVTOdxReader/ZovODXElementId.h"
#include "ZovKVTOdxReader/ZovODXElementTable.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"

#include "Zov/Pointer/PtrOwn.h"
#include "Zov/TestSupport/TempFolder.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace SaxTest {

// The objects of class T among those a load pass created, in creation order.
template <class T, class Handler>
std::vector<Zov::Pointer::CPtrOwn<T>> CreatedOf(const Handler& handler) {
    std::vector<Zov::Pointer::CPtrOwn<T>> found;
    for (const auto& object : handler.GetCreatedObjects())
        if (Zov::Pointer::CPtrOwn<T> typed = Zov::Pointer::DynamicPtrCast<T>(object)) found.push_back(typed);
    return found;
}

// Numbers every object a load pass created and resolves their references, as the load driver
// does afterwards.
template <class Handler>
void ResolveCreated(const Handler& handler) {
    CZovODXElementTable elements(ZOV_ODX_ELEMENT_TABLE_BUCKETS);
    for (const auto& object : handler.GetCreatedObjects())
        if (auto* element = dynamic_cast<CZovODXElementId*>(object.Get())) element->ResolveNumericId(elements);
    uint32_t failure = 0;
    for (const auto& object : handler.GetCreatedObjects())
        if (auto* processable = dynamic_cast<IZovODXPostProcessable*>(object.Get()))
            processable->PostProcess(elements, failure);
}

using Zov::TestSupport::TempFolder;

// One pass of `handler` over the UTF-8 text `xml`, without validation.
uint32_t ParseText(CZovHandlerXml& handler, std::string_view xml);
// One pass over the file `path`, reading external resources only from `folder`.
uint32_t ParseFile(CZovHandlerXml& handler, const std::filesystem::path& folder, const std::filesystem::path& path,
                   bool validate);

}  // namespace SaxTest
