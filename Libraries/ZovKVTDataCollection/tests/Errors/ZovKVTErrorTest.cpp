/*
 * Checks what happens when an error object is built, copied, assigned and thrown. Building one
 * from a code and a text settles its text, its runtime number and table, and writes one line to
 * the process's log; copies and default-built objects write none. The tests therefore count the
 * log's lines before an action and compare the count and the texts afterwards. As the log is
 * shared by the whole process, the counts hold only while nothing else writes to it.
 */
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/KVTDataCollection/Log/ZovKVTLog.h>

#include "Support/LogLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Errors write to the process's one log, which the test environment opened in a temporary
// current folder; each check looks at the lines an action added.
class ZovKVTErrorTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so no test compares lines of a log
    // that is off.
    void SetUp() override {
        ASSERT_TRUE(CZovKVTLog::Instance().IsLogging());
        m_linesBefore = Lines().size();
    }
    // Reads the whole file again at each call, so a result is a snapshot and has to be taken after
    // the action it is meant to show.
    static std::vector<std::string> Lines() { return KVTTest::ReadLines(CZovKVTLog::Instance().Path()); }
    std::vector<std::string> NewLines() const {
        auto all = Lines();
        // Needs a log that has not shrunk since SetUp; with fewer lines than m_linesBefore the
        // start would lie beyond the end.
        return std::vector<std::string>(all.begin() + std::ptrdiff_t(m_linesBefore), all.end());
    }
    // The line's text after the "[yyyy-MM-dd hh:mm:ss] " stamp.
    static std::string TextOf(const std::string& line) {
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros can only be used in
        // functions that return void.
        EXPECT_TRUE(KVTTest::HasStamp(line)) << line;
        return KVTTest::TextOf(line);
    }

    // Number of lines in the log when the test began; NewLines starts after them.
    size_t m_linesBefore = 0;
};

// The empty text makes the constructor take the text that belongs to the code. The log line holds
// the code in hex without padding, a colon, three spaces and the text.
TEST_F(ZovKVTErrorTest, EmptyTextIsCompletedFromTheTableAndLogged) {
    CZovKVTErrorODX error(DATA_DATA_MISSING_ODX_COMPONENT, u"");
    EXPECT_EQ(error.fn_GetErrorCode(), 0x90030005u);
    EXPECT_EQ(error.fn_GetErrorString(), u"ZovKVTDataCollection.dll -Missing ODX-Value");
    EXPECT_EQ(error.fn_GetRTErrorCode(), RT_ERROR_ODX_ELEMENT_MISSING);
    EXPECT_EQ(error.fn_GetRTErrorTable(), 0);

    auto lines = NewLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(TextOf(lines[0]), "0x90030005:   ZovKVTDataCollection.dll -Missing ODX-Value");
}

// A given text replaces the table's in the object and in the line, while the runtime number still
// comes from the code alone.
TEST_F(ZovKVTErrorTest, RaisersTextIsKept) {
    CZovKVTErrorProtocol error(0x30009, u"ISO Protocol - Configure");
    EXPECT_EQ(error.fn_GetErrorString(), u"ISO Protocol - Configure");
    EXPECT_EQ(error.fn_GetRTErrorCode(), RT_ERROR_SERVICE_TIMEOUT);
    EXPECT_EQ(error.fn_GetRTErrorTable(), 0);
    auto lines = NewLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(TextOf(lines[0]), "0x30009:   ISO Protocol - Configure");
}

// Zero with an empty text is treated like a code without an entry and is logged, unlike a
// default-built error, whose code is zero as well.
TEST_F(ZovKVTErrorTest, CodeZeroIsUnknown) {
    CZovKVTErrorRuntime error(0, u"");
    EXPECT_EQ(error.fn_GetErrorString(), u"Unknown Error");
    EXPECT_EQ(error.fn_GetRTErrorCode(), RT_ERROR_UNKNOWN);
    auto lines = NewLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(TextOf(lines[0]), "0x0:   Unknown Error");
}

// The bus stack answers KVADRALIB_NOTABLE_TOCREATE_SHAREDMEMORY only when the shared-memory
// folder had no room for what a channel needs: its line is the code and the text, the table's
// (which names the cause) or the raiser's, as every line is.
TEST_F(ZovKVTErrorTest, TheLineOfTheNoRoomCodeIsItsCodeAndText) {
    struct Case {
        const char16_t* raisersText;
        const char16_t* text;
        const char* line;
    };
    const Case cases[] = {
        {u"", u"ZovCanDrvApi.Lib - KVADRALIB_NOTABLE_TOCREATE_SHAREDMEMORY",
         "0x1006D:   ZovCanDrvApi.Lib - KVADRALIB_NOTABLE_TOCREATE_SHAREDMEMORY"},
        {u"ISO Protocol - Configure", u"ISO Protocol - Configure",
         "0x1006D:   ISO Protocol - Configure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Counted anew in each round, because NewLines would also return the lines of earlier
        // rounds.
        const size_t before = Lines().size();
        CZovKVTErrorSystem error(0x1006D, c.raisersText);
        EXPECT_EQ(error.fn_GetErrorString(), c.text);
        const auto lines = Lines();
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_EQ(TextOf(lines.back()), c.line);
    }
    // Another code of the driver's family.
    const size_t before = Lines().size();
    // Built only for the line its constructor writes.
    CZovKVTErrorSystem other(0x1012C, u"");
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(TextOf(lines.back()), "0x1012C:   ZovCanDrvApi.Lib - KVADRALIB_NOSUCCESS");
}

// Non-ASCII text of a raiser reaches the log as UTF-8.
TEST_F(ZovKVTErrorTest, TextIsLoggedAsUtf8) {
    CZovKVTErrorSystem error(DATA_SYSTEM_ERROR, u"Fehler in \u00DCbersetzung");
    auto lines = NewLines();
    ASSERT_EQ(lines.size(), 1u);
    // The literal is split after \x9C because a hex escape takes as many hex digits as follow, and
    // the b and e of the next word are hex digits. U+00DC becomes the two bytes C3 9C.
    EXPECT_EQ(TextOf(lines[0]), "0x90040000:   Fehler in \xC3\x9C" "bersetzung");
}

// The kind of error makes no difference to code, text, number or line: the same code goes through
// four subclasses and must give four equal lines. 0x90000008 is the case with neither a text nor a
// number of its own.
TEST_F(ZovKVTErrorTest, EachSubclassCarriesCodeTextAndNumber) {
    struct Case {
        uint32_t code;
        int64_t number;
        const char* line;
    };
    const Case cases[] = {
        {DATA_SERVICE_ID_NOT_FOUND, RT_ERROR_SERVICE_INIT_FAILED, "0x90010008:   ZovKVTDataCollection.dll -Service not found"},
        {DATA_COMPARAM_PROTOCOL_NOT_SUPPORTED, RT_ERROR_PROTOCOL_UNSUPPORTED,
         "0x90020001:   ZovKVTDataCollection.dll -Unsupported Protocol"},
        {DATA_DATA_DOP_CALCULATION_NOT_SUPPORTED, RT_ERROR_ODX_ELEMENT_UNSUPPORTED,
         "0x90030001:   ZovKVTDataCollection.dll -Unsupported DOP-Caclulation"},
        {DATA_DATA_NO_MATCHING_RESPONSE, RT_ERROR_ODX_NO_MATCHING_RESPONSE,
         "0x90030007:   ZovKVTDataCollection.dll -No matching response found"},
        {DATA_RUNTIME_PROJECTFILE, RT_ERROR_PROJECTFILE_LOAD_ERROR,
         "0x90070000:   ZovKVTDataCollection.dll -Can't load Project-File"},
        {DATA_RUNTIME_REQUEST_FIELD, RT_ERROR_SERVICE_INVALID_CONFIGURATION,
         "0x90070003:   ZovKVTDataCollection.dll -Limit-Violation in ODX-Field"},
        {KVT_DC_ODX_INVALID_CONFIG_PARAM, RT_ERROR_UNKNOWN, "0x90000008:   Unknown Error"},
        {0x1012D, RT_ERROR_KVADRA_INIT_FAILED, "0x1012D:   ZovCanDrvApi.Lib - KVADRALIB_CANT_LOAD_ZOVCANDRVDLL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        size_t before = Lines().size();
        CZovKVTErrorProtocol protocol(c.code, u"");
        CZovKVTErrorODX odx(c.code, u"");
        CZovKVTErrorSystem system(c.code, u"");
        CZovKVTErrorRuntime runtime(c.code, u"");
        // The list type is written out because the four pointers have different types, from which
        // a plain braced list could not deduce one.
        for (const CZovKVTError* e : std::initializer_list<const CZovKVTError*>{&protocol, &odx, &system, &runtime}) {
            EXPECT_EQ(e->fn_GetErrorCode(), c.code);
            EXPECT_EQ(e->fn_GetErrorString(), CZovKVTError::fn_CreateErrorString(c.code));
            EXPECT_EQ(e->fn_GetRTErrorCode(), c.number);
            EXPECT_EQ(e->fn_GetRTErrorTable(), 0);
        }
        // Read after the getters and fn_CreateErrorString have run, so the count of four also
        // shows that these do not log.
        auto lines = Lines();
        ASSERT_EQ(lines.size(), before + 4);
        for (size_t i = before; i < lines.size(); ++i) EXPECT_EQ(TextOf(lines[i]), c.line);
    }
}

TEST_F(ZovKVTErrorTest, CopiesAndAssignmentsAreNotLoggedAgain) {
    CZovKVTErrorODX original(DATA_DATA_TYP_NOT_SUPPORTED, u"");
    ASSERT_EQ(NewLines().size(), 1u);

    CZovKVTErrorODX copy(original);
    CZovKVTErrorODX assigned;
    assigned = original;
    // Copying into the base type cuts off the subclass; code, text, number and table must survive
    // that.
    CZovKVTError sliced = original;
    for (const CZovKVTError* e : std::initializer_list<const CZovKVTError*>{&copy, &assigned, &sliced}) {
        EXPECT_EQ(e->fn_GetErrorCode(), original.fn_GetErrorCode());
        EXPECT_EQ(e->fn_GetErrorString(), original.fn_GetErrorString());
        EXPECT_EQ(e->fn_GetRTErrorCode(), original.fn_GetRTErrorCode());
        EXPECT_EQ(e->fn_GetRTErrorTable(), original.fn_GetRTErrorTable());
    }
    // Still the one line of the original, after a copy construction, a default construction with
    // assignment, and a slicing copy.
    EXPECT_EQ(NewLines().size(), 1u);
}

// Raisers throw by value; handlers catch one kind at a time, and a handler that cleans up
// and rethrows a copy leaves the log with the one line of the original.
TEST_F(ZovKVTErrorTest, ThrownErrorsAreCaughtByKindAndLoggedOnce) {
    // The kind chosen here equals the value the outer handlers store in caughtAs, which lets the
    // loop compare the two directly.
    auto raise = [](int kind) {
        switch (kind) {
            case 0: throw CZovKVTErrorProtocol(0x30009, u"");
            case 1: throw CZovKVTErrorODX(DATA_DATA_NO_MATCHING_RESPONSE, u"");
            case 2: throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"");
            default: throw CZovKVTErrorRuntime(DATA_RUNTIME_PROJECTFILE, u"");
        }
    };
    for (int kind = 0; kind < 4; ++kind) {
        size_t before = Lines().size();
        // Stays -1 if nothing was thrown, which matches no kind.
        int caughtAs = -1;
        try {
            try {
                raise(kind);
            } catch (const CZovKVTErrorProtocol& e) {
                // Throws a new copy instead of using a bare throw, so that the copy constructor is
                // exercised. The sibling handlers do not see it; it goes to the outer try.
                throw CZovKVTErrorProtocol(e);
            } catch (const CZovKVTErrorODX& e) {
                throw CZovKVTErrorODX(e);
            } catch (const CZovKVTErrorSystem& e) {
                throw CZovKVTErrorSystem(e);
            }
        } catch (const CZovKVTErrorProtocol&) {
            caughtAs = 0;
        } catch (const CZovKVTErrorODX&) {
            caughtAs = 1;
        } catch (const CZovKVTErrorSystem&) {
            caughtAs = 2;
        } catch (const CZovKVTError& e) {
            // Kind 3 has no inner handler and arrives here directly as the original object. The
            // base class has to come last, since it would also catch the three kinds above.
            caughtAs = 3;
            EXPECT_EQ(e.fn_GetRTErrorCode(), RT_ERROR_PROJECTFILE_LOAD_ERROR);
        }
        EXPECT_EQ(caughtAs, kind);
        EXPECT_EQ(Lines().size(), before + 1) << kind;
    }
}

// The text stays empty here and is not completed to "Unknown Error", because the default
// constructor neither looks anything up nor logs.
TEST_F(ZovKVTErrorTest, DefaultBuiltErrorsAreNeutralAndSilent) {
    CZovKVTErrorHardware hardware;
    CZovKVTErrorProtocol protocol;
    for (const CZovKVTError* e : std::initializer_list<const CZovKVTError*>{&hardware, &protocol}) {
        EXPECT_EQ(e->fn_GetErrorCode(), 0u);
        EXPECT_TRUE(e->fn_GetErrorString().empty());
        EXPECT_EQ(e->fn_GetRTErrorCode(), RT_ERROR_UNKNOWN);
        EXPECT_EQ(e->fn_GetRTErrorTable(), 0);
    }
    EXPECT_TRUE(NewLines().empty());
}

}  // namespace
