// The element-grammar engine, driven through a check handler whose callbacks log what they see.

#include "SaxTestSupport.h"

#include "ZovKVTOdxReader/Sax/ZovHandlerCheck.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"

#include "Zov/Platform/Text.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Zov::Platform::Utf16ToUtf8;
using SaxTest::ParseText;

// The root tag binds the xsi prefix, so a body can write xsi:type without declaring it.
constexpr char kOpen[] = "<ODX xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
constexpr char kClose[] = "</ODX>";

// Only for bodies that fit under this root. Tests that need another document element, another
// prefix or a broken prolog pass their text whole.
std::string Doc(const std::string& body) { return std::string(kOpen) + body + kClose; }

// Grammar: ODX -> A (start, text, end; A nests in A) -> B (text);
//          ODX -> TYPED (dispatches on xsi:type: T1, T2) ; T1 -> C (text);
//          ODX -> STOP (finishes the pass), FAIL (raises 0x90100042).
class CLogHandler : public CZovHandlerCheck {
public:
    // An element gets only the callbacks its test needs, and one left unset adds nothing to the
    // log. B therefore logs its text alone, and T2 shows up by its end only.
    CLogHandler() {
        m_a.m_pfnStart = &StartA;
        m_a.m_pfnText = &TextA;
        m_a.m_pfnEnd = &EndA;
        m_b.m_pfnText = &TextB;
        m_typed.m_pfnStart = &StartTyped;
        m_typed.m_pfnEnd = &EndTyped;
        m_t1.m_pfnStart = &StartT1;
        m_t1.m_pfnEnd = &EndT1;
        m_t2.m_pfnEnd = &EndT2;
        m_c.m_pfnText = &TextC;
        // The stop, fail and crash callbacks log nothing before they leave, so the log of such a
        // pass holds just what ran before the element.
        m_stop.m_pfnStart = [](CZovHandlerXml&, const xercesc::Attributes&) { FinishParse(); };
        m_fail.m_pfnStart = [](CZovHandlerXml&, const xercesc::Attributes&) { RaiseError(0x90100042u); };
        m_crash.m_pfnStart = [](CZovHandlerXml&, const xercesc::Attributes&) { throw std::runtime_error("stream"); };

        RegisterOdxRoot(m_root, m_odx);
        CZovHandlerElement::AddElement(m_odx, u"A", m_a);
        // A is registered as its own child, so one grammar object serves every nesting depth, and
        // nested As differ in the log only by their n attribute.
        CZovHandlerElement::AddElement(m_a, u"A", m_a);
        CZovHandlerElement::AddElement(m_a, u"B", m_b);
        CZovHandlerElement::AddElement(m_odx, u"TYPED", m_typed);
        // Types are looked up by the value of xsi:type, not by tag name. C hangs under T1 and not
        // under TYPED, so it is known only after a dispatch to T1.
        CZovHandlerElement::AddType(m_typed, u"T1", m_t1);
        CZovHandlerElement::AddType(m_typed, u"T2", m_t2);
        CZovHandlerElement::AddElement(m_t1, u"C", m_c);
        CZovHandlerElement::AddElement(m_odx, u"STOP", m_stop);
        CZovHandlerElement::AddElement(m_odx, u"FAIL", m_fail);
        CZovHandlerElement::AddElement(m_odx, u"CRASH", m_crash);
        SetRootElement(&m_root);
    }

    // The four overrides count pushes and pops while the base class keeps the real stacks. Tests
    // read the counts after a pass, where 0 means that nothing pushed was left behind. The guards
    // in the pops hold a count at 0 when the stack is already empty.
    void PushInt(uintptr_t value) override {
        CZovHandlerCheck::PushInt(value);
        ++intDepth;
    }
    uintptr_t PopInt() override {
        if (intDepth > 0) --intDepth;
        return CZovHandlerCheck::PopInt();
    }
    void PushNode(CZovHandlerElement* element) override {
        CZovHandlerCheck::PushNode(element);
        ++nodeDepth;
    }
    CZovHandlerElement* PopNode() override {
        if (nodeDepth > 0) --nodeDepth;
        return CZovHandlerCheck::PopNode();
    }

    std::vector<std::string> log;
    int intDepth = 0;
    int nodeDepth = 0;
    // Public, so that a test can rewire the grammar before it parses.
    CZovHandlerElement m_root, m_odx, m_a, m_b, m_typed, m_t1, m_t2, m_c, m_stop, m_fail, m_crash;

private:
    // The cast is unchecked. It holds because these callbacks are wired only to elements owned by
    // a CLogHandler.
    static CLogHandler& Self(CZovHandlerXml& h) { return static_cast<CLogHandler&>(h); }
    // Reads the character just past the counted text, so callers must pass a terminated buffer.
    // The check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    static std::string Text(const char16_t* text, size_t length) {
        EXPECT_EQ(text[length], u'\0') << "text is zero-terminated";
        return Utf16ToUtf8(std::u16string_view(text, length));
    }
    // getValue returns null for an absent attribute, so <A/> logs "start A" while <A n="1"/> logs
    // "start A n=1".
    static void StartA(CZovHandlerXml& h, const xercesc::Attributes& attributes) {
        const XMLCh* n = attributes.getValue(u"n");
        Self(h).log.push_back("start A" + (n ? " n=" + Utf16ToUtf8(n) : std::string()));
    }
    static void TextA(CZovHandlerXml& h, const char16_t* t, size_t n) { Self(h).log.push_back("text A:" + Text(t, n)); }
    static void EndA(CZovHandlerXml& h) { Self(h).log.push_back("end A"); }
    static void TextB(CZovHandlerXml& h, const char16_t* t, size_t n) { Self(h).log.push_back("text B:" + Text(t, n)); }
    // Logs before dispatching, so the entry comes ahead of the chosen type's own and also appears
    // when the type turns out to be unknown.
    static void StartTyped(CZovHandlerXml& h, const xercesc::Attributes& attributes) {
        Self(h).log.push_back("start TYPED");
        h.DispatchType(attributes);
    }
    static void EndTyped(CZovHandlerXml& h) { Self(h).log.push_back("end TYPED"); }
    // Records the integer depth in mid-element: the expected 1 shows that one integer is held
    // while the type is active, and the test wants 0 again after the pass.
    static void StartT1(CZovHandlerXml& h, const xercesc::Attributes&) {
        Self(h).log.push_back("start T1 ints=" + std::to_string(Self(h).intDepth));
    }
    // A type's end has to call ReturnFromType to hand control back to the dispatching element. One
    // closing tag then logs "end T1" followed by "end TYPED".
    static void EndT1(CZovHandlerXml& h) {
        Self(h).log.push_back("end T1");
        h.ReturnFromType();
    }
    static void EndT2(CZovHandlerXml& h) {
        Self(h).log.push_back("end T2");
        h.ReturnFromType();
    }
    static void TextC(CZovHandlerXml& h, const char16_t* t, size_t n) { Self(h).log.push_back("text C:" + Text(t, n)); }
};

using Log = std::vector<std::string>;

// Entering the inner A discards "x", and the inner "y" is still in the buffer when the outer A
// ends, hence "text A:y" twice. The empty A still gets a text callback, with length 0.
TEST(SaxHandlerXml, RunsTheCallbacksOfKnownElementsInDocumentOrder) {
    CLogHandler h;
    ASSERT_EQ(ParseText(h, Doc("<A n=\"1\">x<A n=\"2\">y</A></A><A/>")), 0u);
    EXPECT_EQ(h.log, (Log{"start A n=1", "start A n=2", "text A:y", "end A", "text A:y", "end A", "start A",
                          "text A:", "end A"}));
    EXPECT_EQ(h.nodeDepth, 0);
    EXPECT_EQ(h.GetSkipDepth(), 0u);
}

// With no code set, the whole document is skipped and the pass succeeds. The code set on the
// second handler is only a marker that must come back unchanged.
TEST(SaxHandlerXml, UnknownDocumentElementIsSkippedOrRaisesTheConfiguredCode) {
    const std::string other = "<OTHER><A>x</A></OTHER>";
    CLogHandler skipping;
    EXPECT_EQ(ParseText(skipping, other), 0u);
    EXPECT_TRUE(skipping.log.empty());

    CLogHandler strict;
    strict.SetErrorCode(ODX_E_FILE_OPEN);
    EXPECT_EQ(ParseText(strict, other), ODX_E_FILE_OPEN);
    EXPECT_TRUE(strict.log.empty());
}

// The inner </X> must not end the skip begun by the outer one, so nesting has to be counted. A and
// TYPED are known under ODX but must not be looked up inside X.
TEST(SaxHandlerXml, UnknownSubtreesAreSkippedWhateverTheyHoldAndTheWalkResumesAtTheRightLevel) {
    CLogHandler h;
    ASSERT_EQ(ParseText(h, Doc("<X><A>in</A><X><A>deep</A></X><TYPED/></X><A>after</A>")), 0u);
    EXPECT_EQ(h.log, (Log{"start A", "text A:after", "end A"}));
    EXPECT_EQ(h.nodeDepth, 0);

    CLogHandler strict;
    strict.SetErrorCode(ODX_E_FILE_OPEN);
    // The A before the unknown element has run completely by then, and its log entries stay
    // although the pass fails.
    EXPECT_EQ(ParseText(strict, Doc("<A>ok</A><X/>")), ODX_E_FILE_OPEN);
    EXPECT_EQ(strict.log, (Log{"start A", "text A:ok", "end A"}));
}

// Writes its own root because p must be bound. Neither p:A nor a may match the registered A, so
// only the third element logs.
TEST(SaxHandlerXml, NamesMatchExactlyWithTheirPrefixAndCase) {
    CLogHandler h;
    ASSERT_EQ(ParseText(h, "<ODX xmlns:p=\"urn:p\"><p:A>1</p:A><a>2</a><A>3</A></ODX>"), 0u);
    EXPECT_EQ(h.log, (Log{"start A", "text A:3", "end A"}));
}

// The unchanged count shows that the entry was replaced and not added. B's element has a text
// callback only, so the start and end entries of A vanish.
TEST(SaxHandlerXml, RegisteringANameAgainReplacesTheChild) {
    CLogHandler h;
    const int32_t count = h.m_odx.m_mapElements.GetCount();
    CZovHandlerElement::AddElement(h.m_odx, u"A", h.m_b);
    EXPECT_EQ(h.m_odx.m_mapElements.GetCount(), count);
    ASSERT_EQ(ParseText(h, Doc("<A>x</A>")), 0u);
    EXPECT_EQ(h.log, (Log{"text B:x"}));
}

// Entering B drops "pre". Its "b" stays in the buffer, "post" is appended, the unknown U neither
// adds its text nor clears the buffer, and "end" follows, which gives "bpostend".
TEST(SaxHandlerXml, TextIsCollectedSinceTheLastKnownChildWasEnteredAndSkippedTextIsDropped) {
    CLogHandler h;
    ASSERT_EQ(ParseText(h, Doc("<A>pre<B>b</B>post<U>dropped</U>end</A>")), 0u);
    EXPECT_EQ(h.log, (Log{"start A", "text B:b", "text A:bpostend", "end A"}));
}

// Entities, CDATA and the character reference (0x41 is "A") can reach the handler as separate
// pieces, yet one text callback must see them joined. The size is asserted first because the next
// line indexes the log.
TEST(SaxHandlerXml, TextInSeveralPiecesIsJoinedAndLongTextsGrowTheBuffer) {
    const std::string longText(1000, 'z');
    CLogHandler h;
    ASSERT_EQ(ParseText(h, Doc("<A>a&amp;b<![CDATA[<c>]]>&#x41;" + longText + "</A>")), 0u);
    ASSERT_EQ(h.log.size(), 3u);
    EXPECT_EQ(h.log[1], "text A:a&b<c>A" + longText);
}

// The closing A shows that names are looked up under ODX again after both dispatches. T2 has no
// start callback, so "end T2" directly follows "start TYPED".
TEST(SaxHandlerXml, DispatchesOnXsiTypeAndReturnsToTheDispatchingElement) {
    CLogHandler h;
    ASSERT_EQ(ParseText(h, Doc("<TYPED xsi:type=\"T1\"><C>c</C></TYPED><TYPED xsi:type=\"T2\"/><A/>")), 0u);
    EXPECT_EQ(h.log, (Log{"start TYPED", "start T1 ints=1", "text C:c", "end T1", "end TYPED", "start TYPED",
                          "end T2", "end TYPED", "start A", "text A:", "end A"}));
    EXPECT_EQ(h.intDepth, 0);
    EXPECT_EQ(h.nodeDepth, 0);
}

// An element whose type is unknown was entered before the type was read: its content is skipped,
// no callback of it runs, and its end returns to the enclosing element, so that its following
// siblings are looked up there again.
TEST(SaxHandlerXml, UnknownOrMissingTypeSkipsTheContentAndKeepsTheElementStackInStep) {
    // Three ways to miss: a name that is not registered, no attribute at all, and a registered
    // name in the wrong case. The nested TYPED in the first carries a valid type but lies in
    // skipped content, so it must not dispatch.
    for (const char* typed : {"<TYPED xsi:type=\"NOPE\"><C>c</C><A>in</A><TYPED xsi:type=\"T1\"/></TYPED>",
                              "<TYPED><A>in</A></TYPED>", "<TYPED xsi:type=\"t1\"/>"}) {
        SCOPED_TRACE(typed);
        CLogHandler h;
        ASSERT_EQ(ParseText(h, Doc(std::string(typed) + "<A>after</A><TYPED xsi:type=\"T2\"/>")), 0u);
        EXPECT_EQ(h.log, (Log{"start TYPED", "start A", "text A:after", "end A", "start TYPED", "end T2", "end TYPED"}));
        EXPECT_EQ(h.nodeDepth, 0);
        EXPECT_EQ(h.intDepth, 0);
    }
    CLogHandler strict;
    strict.SetErrorCode(ODX_E_FILE_OPEN);
    EXPECT_EQ(ParseText(strict, Doc("<TYPED xsi:type=\"NOPE\"/>")), ODX_E_FILE_OPEN);
}

// After STOP the second A is never reported, yet the result is 0. FAIL's code must arrive
// unchanged.
TEST(SaxHandlerXml, CallbacksEndThePassEarlyAsSuccessOrWithTheirCode) {
    CLogHandler finished;
    EXPECT_EQ(ParseText(finished, Doc("<A/><STOP/><A/>")), 0u);
    EXPECT_EQ(finished.log, (Log{"start A", "text A:", "end A"}));

    CLogHandler failed;
    EXPECT_EQ(ParseText(failed, Doc("<FAIL/><A/>")), 0x90100042u);
    EXPECT_TRUE(failed.log.empty());

    // Any other exception (a decrypting stream's, for example) is an unknown fatal error.
    CLogHandler crashed;
    EXPECT_EQ(ParseText(crashed, Doc("<CRASH/>")), ODX_E_FATAL_UNKNOWN);
}

TEST(SaxHandlerXml, ParserErrorsBecomeReaderCodes) {
    // In turn: a mismatched end tag, an unclosed root, empty input, an unquoted attribute value
    // and an undeclared entity.
    for (const char* broken : {"<ODX><A></ODX>", "<ODX>", "", "<ODX><A x=1/></ODX>", "<ODX>&undefined;</ODX>"}) {
        SCOPED_TRACE(broken);
        CLogHandler h;
        EXPECT_EQ(ParseText(h, broken), ODX_E_SAX_PARSE);
    }
}

// The first document breaks off while X is being skipped, so the second pass must not inherit that
// skip or any open element. The processing instruction before A must leave no trace in the log.
TEST(SaxHandlerXml, HandlerCanRunSeveralDocumentsInTurn) {
    CLogHandler h;
    ASSERT_EQ(ParseText(h, Doc("<X><A/>")), ODX_E_SAX_PARSE);
    h.log.clear();
    ASSERT_EQ(ParseText(h, Doc("<?pi data?><A>again</A>")), 0u);
    EXPECT_EQ(h.log, (Log{"start A", "text A:again", "end A"}));
}

}  // namespace
