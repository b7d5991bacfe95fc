/*
 * Runs one parse of a handler over a text in memory or over a file, each time with a parser built
 * for that call. A global gtest environment starts Xerces before the first test and ends it after
 * the last, so both helpers can be used only while tests run.
 */
#include "SaxTestSupport.h"

#include "ZovKVTOdxReader/Sax/ZovSaxParser.h"

#include "Zov/Platform/Text.h"

#include <gtest/gtest.h>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace SaxTest {
namespace {

class SaxXercesEnvironment : public ::testing::Environment {
public:
    void SetUp() override { xercesc::XMLPlatformUtils::Initialize(); }
    void TearDown() override { xercesc::XMLPlatformUtils::Terminate(); }
};
// gtest takes ownership of the environment and deletes it.
[[maybe_unused]] ::testing::Environment* const g_saxXerces = ::testing::AddGlobalTestEnvironment(new SaxXercesEnvironment);

}  // namespace

uint32_t ParseText(CZovHandlerXml& handler, std::string_view xml) {
    CZovSaxParser parser(std::filesystem::temp_directory_path(), false);
    // The source borrows the bytes of xml, which must outlive the parse.
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(), u"memory");
    return parser.Parse(handler, source);
}

uint32_t ParseFile(CZovHandlerXml& handler, const std::filesystem::path& folder, const std::filesystem::path& path,
                   bool validate) {
    CZovSaxParser parser(folder, validate);
    const std::u16string wide = Zov::Platform::Utf8ToUtf16(path.string());
    xercesc::LocalFileInputSource source(wide.c_str());
    return parser.Parse(handler, source);
}

}  // namespace SaxTest
