// Integer and real texts of the load grammars.

#include "ZovKVTOdxReader/Sax/ZovHandlerDiagnosticBaseLoad.h"
#include "ZovKVTOdxReader/Sax/ZovHandlerParseError.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"

#include <gtest/gtest.h>

#include <cmath>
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

// Digits only. A text beyond the 32-bit range is refused, where wrapping would read
// "4294967296" as 0.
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

// A '-' anywhere, once or more, makes the value negative. Digits up to 32 bits keep their bits in
// two's complement (the ten digits of 2^32 - 1 give -1, 2^31 the most negative value); a text
// beyond 32 bits is refused, where wrapping would read "4294967296" as 0.
TEST(SaxTextParsers, SignedTakesAMinusAnywhere) {
    const struct {
        std::u16string text;
        int32_t value;
    } good[] = {{u"-3", -3}, {u"3", 3}, {u"", 0}, {u"-0", 0}, {u"2147483647", 2147483647},
                {u"-2147483648", -2147483647 - 1}, {u"-2", -2}, {u"2-", -2}, {u"--2", -2}, {u"1-2", -12},
                {u"-", 0}, {u"2147483648-", -2147483647 - 1}, {u"2147483648", -2147483647 - 1},
                {u"3221225472", int32_t(0xC0000000u)}, {u"4294967295", -1}, {u"-4294967295", 1},
                {u"-2147483649", 2147483647}, {u"0004294967295", -1}};
    for (const auto& c : good) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        EXPECT_EQ(Base::ParseSigned(c.text.data(), c.text.size()), c.value);
    }

    for (std::u16string bad : {u"+3", u" 3", u"3 ", u"4294967296", u"-4294967296", u"99999999999", u"3a", u"1.5"}) {
        SCOPED_TRACE(std::string(bad.begin(), bad.end()));
        EXPECT_EQ(RaisedCode([&] { Base::ParseSigned(bad.data(), bad.size()); }), ODX_E_VALIDATION);
    }
}

// As the C run time reads a decimal number: the longest decimal prefix after leading white space,
// 0.0 without one, infinite beyond the range of a double.
TEST(SaxTextParsers, RealsNeverFail) {
    const double huge = HUGE_VAL;
    const struct {
        std::u16string text;
        double value;
    } cases[] = {{u"  1.5e3xyz", 1500.0}, {u"abc", 0.0}, {u"  ", 0.0}, {u"", 0.0}, {u"-2.25", -2.25},
                 {u"\t\n\v\f\r +7", 7.0}, {u"1e", 1.0}, {u"1e+", 1.0}, {u"2E-1x", 0.2}, {u".5", 0.5},
                 {u"5.", 5.0}, {u"-.5", -0.5}, {u".", 0.0}, {u"+-5", 0.0}, {u"- 5", 0.0},
                 {u"1e400", huge}, {u"-1e400", -huge}, {u"1e-400", 0.0}, {u"inf", 0.0}, {u"nan", 0.0},
                 {u"0x10", 0.0}, {u"1,5", 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        EXPECT_EQ(Base::ParseReal(c.text.data(), c.text.size()), c.value);
    }
}

}  // namespace
