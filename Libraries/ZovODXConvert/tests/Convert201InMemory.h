#pragma once
// Test support: ODX 2.0 bodies converted in memory, and a table row of such a conversion.

#include <ZovODXConvert/ZovODXConvert_2_0_to_2_0_1.h>

#include <Zov/Platform/Text.h>

#include <gtest/gtest.h>

#include <string>

namespace ConvertTest {

class InMemory201 : public CZovODXConvert_2_0_to_2_0_1 {
  public:
    using CZovODXConvert_2_0_to_2_0_1::ConvertDocument;
};

// One conversion of a table: the body before and after, and the warnings it gives.
struct BodyCase {
    const char* what;
    std::string before;
    std::string after;
    int warnings = 0;
};

// The body converted inside an ODX root without model version (2.0); the converted body, or what
// went wrong.
inline std::string ConvertedBody(const std::string& body, InMemory201& converter) {
    EXPECT_TRUE(converter.LoadXMLFromString("<ODX ID=\"R\">" + body + "</ODX>"));
    if (!converter.ConvertDocument()) return "failed: " + converter.GetLastError();
    const std::string text = Zov::Platform::Utf16ToUtf8(converter.GetXMLString());
    const std::string head = "<ODX ID=\"R\" MODEL-VERSION=\"2.0.1\">";
    if (text.rfind(head, 0) != 0) return "unexpected root: " + text;
    return text.substr(head.size(), text.size() - head.size() - 6);
}

}  // namespace ConvertTest
