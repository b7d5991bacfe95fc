// Integer and real texts of the load grammars.

#include "ZovKVTOdxReader/Sax/ZovHandlerDiagnosticBaseLoad.h"
#include "ZovKVTOdxReader/Sax/ZovHandlerParseError.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using Base = CZovHandlerDiagnosticBaseLoad;

template <class F>
std::optional<uint32_t> RaisedCode(F&& f) {
    try {
        f();
    } catch (const CZovHandlerParseError& e) {
        return e.GetErrorCode();
    }
    return std::nullopt;
}

TEST(SaxTextParsers, UnsignedTakesDigitsOnly) {
    const struct {
        std::u16string text;
        uint32_t value;
    } good[] = {{u"08", 8}, {u"", 0}, {u"0", 0}, {u"4294967295", 4294967295u}, {u"0004294967295", 4294967295u}};
    for (const auto& c : good) EXPECT_EQ(Base::ParseUnsigned(c.text.data(), c.text.size()), c.value);

    for (std::u16string bad : {u" 8", u"8 ", u"+8", u"-8", u"1.5", u"0x10", u"4294967296", u"99999999999999999999",
                               u"\u0668"}) {
        SCOPED_TRACE(std::string(bad.begin(), bad.end()));
        EXPECT_EQ(RaisedCode([&] { Base::ParseUnsigned(bad.data(), bad.size()); }), ODX_E_VALIDATION);
    }
}

TEST(SaxTextParsers, SignedTakesOneLeadingMinus) {
    const struct {
        std::u16string text;
        int32_t value;
    } good[] = {{u"-3", -3}, {u"3", 3}, {u"", 0}, {u"-0", 0}, {u"2147483647", 2147483647},
                {u"-2147483648", -2147483647 - 1}};
    for (const auto& c : good) EXPECT_EQ(Base::ParseSigned(c.text.data(), c.text.size()), c.value);

    for (std::u16string bad : {u"-", u"--3", u"3-", u"1-2", u"+3", u" 3", u"2147483648", u"-2147483649", u"3a"}) {
        SCOPED_TRACE(std::string(bad.begin(), bad.end()));
        EXPECT_EQ(RaisedCode([&] { Base::ParseSigned(bad.data(), bad.size()); }), ODX_E_VALIDATION);
    }
}

TEST(SaxTextParsers, RealsNeverFail) {
    const struct {
        std::u16string text;
        double value;
    } cases[] = {{u"  1.5e3xyz", 1500.0}, {u"abc", 0.0}, {u"  ", 0.0}, {u"", 0.0}, {u"-2.25", -2.25},
                 {u"\t\n+7", 7.0}, {u"1e", 1.0}, {u".5", 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        EXPECT_DOUBLE_EQ(Base::ParseReal(c.text.data(), c.text.size()), c.value);
    }
}

}  // namespace
