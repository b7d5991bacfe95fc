// Settings files (services 9 to 12) and the associated program check (service 18).

#include "FileFixture.h"

#include "AssociatedProgram.h"
#include "FileCodes.h"

#include <Zov/Platform/ByteCodec.h>
#include <Zov/Platform/Registry.h>
#include <Zov/Platform/Text.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdlib.h>
#include <unistd.h>

namespace FileTest {
namespace {

using namespace Zov::File1;
using W = std::vector<uint32_t>;

// Copies the code units in low byte first and writes no terminating zero. The callers pass
// zero-filled requests, so a text ends where its field's zeros go on; the text must therefore be
// shorter than its field.
void Put(Bytes& b, size_t at, const std::u16string& text) {
    for (size_t i = 0; i < text.size(); ++i) Zov::Platform::StoreLE16(b.data() + at + 2 * i, uint16_t(text[i]));
}

class SettingsTest : public FileFixture {
protected:
    // Asked anew for each request, so a test can change file_ between two calls and address the
    // same settings by another name.
    std::u16string File() const { return file_.empty() ? Zov::Platform::Widen((folder_ / "s.ini").string()) : file_; }
    // Services 9 and 11 share this layout: the id, 1024 bytes of file name at 4, 1024 of value at
    // 1028, 512 of section at 2052 and 512 of key at 2564, which makes 3076. The value is the text
    // to store for 9 and the fallback for 11.
    Bytes TextRequest(uint32_t id, const std::u16string& value, const std::u16string& section, const std::u16string& key) {
        Bytes b(3076, 0);
        Zov::Platform::StoreLE32(b.data(), id);
        Put(b, 4, File());
        Put(b, 1028, value);
        Put(b, 2052, section);
        Put(b, 2564, key);
        return b;
    }
    // As in TextRequest the file name takes bytes 4 to 1027, but the section follows it directly:
    // 1028 + 512 = 1540 for the key, 1540 + 512 = 2052 for the number. Service 10 stores that
    // number, service 12 returns it when the key has none. A negative value travels as its 32-bit
    // two's complement.
    Bytes NumberRequest(uint32_t id, const std::u16string& section, const std::u16string& key, int32_t value) {
        Bytes b(2056, 0);
        Zov::Platform::StoreLE32(b.data(), id);
        Put(b, 4, File());
        Put(b, 1028, section);
        Put(b, 1540, key);
        Zov::Platform::StoreLE32(b.data() + 2052, uint32_t(value));
        return b;
    }
    // The answer has a fixed size whatever the text's length: 4 bytes of id, 1024 of text and 4
    // more, 1032 in all. The size is checked before the bytes are read, and a wrong one yields a
    // text that no test expects, so the caller's comparison fails too.
    std::u16string ReadText(const std::u16string& fallback, const std::u16string& section, const std::u16string& key) {
        const Answer a = Call(TextRequest(11, fallback, section, key));
        EXPECT_EQ(a.response.size(), 1032u);
        if (a.response.size() != 1032u) return u"<bad answer>";
        EXPECT_EQ(Zov::Platform::LoadLE32(a.response.data()), 11u);
        std::u16string text;
        for (size_t at = 4; at < 1028; at += 2) {
            const char16_t unit = char16_t(Zov::Platform::LoadLE16(a.response.data() + at));
            if (unit == 0) break;
            text.push_back(unit);
        }
        return text;
    }
    // The second word of the answer is the number, cast back to signed so that -17 survives the
    // trip. -99999 marks an answer of the wrong size and is no value the tests store.
    int32_t ReadNumber(const std::u16string& section, const std::u16string& key, int32_t fallback) {
        const W w = Words(Call(NumberRequest(12, section, key, fallback)).response);
        EXPECT_EQ(w.size(), 3u);
        return w.size() == 3 ? int32_t(w[1]) : -99999;
    }

    std::u16string file_;  // the settings file named in requests; empty: s.ini in the folder
};

TEST_F(SettingsTest, RoundTripWithTheProfileRules) {
    EXPECT_EQ(ReadText(u"dflt", u"Main", u"Name"), u"dflt");  // no file yet
    EXPECT_EQ(Words(Call(TextRequest(9, u"Grüße, \"quoted\"", u"Main", u"Name")).response), (W{9, 0}));
    EXPECT_EQ(ReadText(u"dflt", u"MAIN", u"name"), u"Grüße, \"quoted\"");  // ASCII case ignored
    EXPECT_EQ(ReadText(u"dflt", u"Main", u"Other"), u"dflt");
    EXPECT_EQ(Words(Call(NumberRequest(10, u"Main", u"Count", -17)).response), (W{10, 0}));
    EXPECT_EQ(ReadNumber(u"main", u"COUNT", 5), -17);
    EXPECT_EQ(ReadNumber(u"Main", u"Missing", 5), 5);
    // The leading digits count and the rest is dropped, so 12ab reads as 12. The text under Name
    // has no digit in front and gives the fallback instead.
    EXPECT_EQ(Words(Call(TextRequest(9, u"12ab", u"Main", u"Mixed")).response), (W{9, 0}));
    EXPECT_EQ(ReadNumber(u"Main", u"Mixed", 5), 12);
    EXPECT_EQ(ReadNumber(u"Main", u"Name", 5), 5);  // not a number
}

// A settings file named the Windows way is the same file: '\' separates folders as '/' does, as
// for every file the library opens.
TEST_F(SettingsTest, BackslashPathsNameTheHostsFiles) {
    std::filesystem::create_directory(folder_ / "sub");
    const std::u16string slashes = Zov::Platform::Widen((folder_ / "sub" / "s.ini").string());
    file_ = WindowsPath(slashes);
    EXPECT_EQ(Words(Call(TextRequest(9, u"v", u"S", u"K")).response), (W{9, 0}));
    EXPECT_EQ(Words(Call(NumberRequest(10, u"S", u"N", 7)).response), (W{10, 0}));
    EXPECT_EQ(ReadText(u"none", u"S", u"K"), u"v");
    // The values were written under the backslash name; reading them under the slash name shows
    // that both reach one file.
    file_ = slashes;
    EXPECT_EQ(ReadText(u"none", u"S", u"K"), u"v");
    EXPECT_EQ(ReadNumber(u"S", u"N", 0), 7);
    // The listing does not descend, so the one entry is sub itself: the writes left no additional
    // file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), std::filesystem::directory_iterator()), 1);
}

TEST_F(SettingsTest, ValuesEditedByAnotherWriterAreReadAtOnce) {
    Call(TextRequest(9, u"one", u"S", u"K"));
    // The temporary stream closes at the end of the statement, so the new content is on disk
    // before the read. An answer of "one" would mean that a value kept from the write was used.
    std::ofstream(folder_ / "s.ini") << "[S]\nK=two\n";
    EXPECT_EQ(ReadText(u"", u"S", u"K"), u"two");
}

TEST_F(SettingsTest, LongValuesAreCutToTheReadBuffer) {
    std::ofstream(folder_ / "s.ini") << "[S]\nK=" << std::string(600, 'v') << "\n";
    // The answer's text field has 1024 bytes, or 512 units. One is left for the terminating zero,
    // so 511 of the 600 characters come back.
    EXPECT_EQ(ReadText(u"", u"S", u"K"), std::u16string(511, u'v'));
}

TEST_F(SettingsTest, WriteThatWouldBreakTheFileIsDroppedStillAnswered) {
    // The bracket inside the name would end the section header early. The answer reports success
    // all the same, so only reading the value back reveals that nothing was stored.
    EXPECT_EQ(Words(Call(TextRequest(9, u"v", u"S]x", u"K")).response), (W{9, 0}));
    EXPECT_EQ(ReadText(u"none", u"S]x", u"K"), u"none");
}

class AssociatedProgramTest : public FileFixture {
protected:
    void SetUp() override {
        // The base comes first because both the registry path and the editor file lie in folder_.
        // The editor is a plain one-byte file without execute rights, so a result of 0 needs no
        // runnable program.
        FileFixture::SetUp();
        ::setenv("ZOV_REGISTRY", (folder_ / "registry").c_str(), 1);
        std::ofstream(folder_ / "editor").put('x');
    }
    void TearDown() override {
        ::unsetenv("ZOV_REGISTRY");
        FileFixture::TearDown();
    }
    // Sets up a key below kClassRoot, with path appended as it stands. Without a value the key
    // exists but has no default value, a case the check tells apart from a missing key. A failed
    // ASSERT leaves this helper, not the test that called it.
    void Key(const std::u16string& path, const std::optional<std::u16string>& value) {
        Zov::Platform::RegistryKey key;
        std::u16string full(kClassRoot);
        full.append(path);
        ASSERT_EQ(key.Create(full), Zov::Platform::RegistryStatus::Success);
        if (value) {
            ASSERT_EQ(key.SetString(u"", *value), Zov::Platform::RegistryStatus::Success);
        }
    }
    uint32_t Check(const std::u16string& extension) {
        const W w = Words(Call(RequestWithText(18, {}, extension)).response);
        EXPECT_EQ(w.size(), 3u);
        return w.size() == 3 ? w[1] : 99;
    }
    std::u16string Editor() const { return Zov::Platform::Widen((folder_ / "editor").string()); }
};

// The check goes from the extension's key to its default value, the class name, then to the
// class's command key, that key's default value and at last the program file. The result tells
// where it stopped: 1 no extension key, 2 no class name, 3 no command key, 4 no command, 5 no such
// file. For .noclass the name missingclass is found but has no command key, hence 3.
TEST_F(AssociatedProgramTest, ResultsOfEachStep) {
    Key(u".txt", u"txtfile");
    Key(u"txtfile\\Shell\\Open\\Command", u"\"" + Editor() + u"\" \"%1\"");
    Key(u".log", u"logfile");
    Key(u"logfile\\Shell\\Open\\Command", Editor() + u" %1");  // arguments stay in the path
    Key(u".env", u"envfile");
    Key(u"envfile\\Shell\\Open\\Command", u"%EDITOR% %1");
    Key(u".nodefault", std::nullopt);
    Key(u".noclass", u"missingclass");
    Key(u".nocommand", u"bareclass");
    Key(u"bareclass\\Shell\\Open\\Command", std::nullopt);
    Key(u".bare", u"barefile");
    Key(u"barefile\\Shell\\Open\\Command", Editor());
    const struct {
        const char16_t* extension;
        uint32_t result;
    } cases[] = {{u".txt", 0}, {u".TXT", 0},        {u".bare", 0},      {u".log", 5},       {u".env", 5},
                 {u".xyz", 1}, {u".nodefault", 2}, {u".noclass", 3},   {u".nocommand", 4}, {u"..\\..", 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(Check(c.extension), c.result) << Zov::Platform::Utf16ToUtf8(c.extension);
    }
}

// A program registered the Windows way names the host's file: '\' separates folders as for
// every other file of the library, quoted or bare.
TEST_F(AssociatedProgramTest, BackslashPathsNameTheHostsProgram) {
    const std::u16string editor = WindowsPath(Editor());
    Key(u".quoted", u"quotedfile");
    Key(u"quotedfile\\Shell\\Open\\Command", u"\"" + editor + u"\" \"%1\"");
    Key(u".bare", u"barefile");
    Key(u"barefile\\Shell\\Open\\Command", editor);
    Key(u".gone", u"gonefile");
    // This file is never created, so 5 here shows that the zeros above come from finding the
    // editor.
    Key(u"gonefile\\Shell\\Open\\Command", WindowsPath(Zov::Platform::Widen((folder_ / "gone").string())));
    EXPECT_EQ(Check(u".quoted"), 0u);
    EXPECT_EQ(Check(u".bare"), 0u);
    EXPECT_EQ(Check(u".gone"), 5u);
}

// The check opens both keys with all access rights: a user who may not write the extension's key
// gets 1, one who may write that key but not the command's key gets 3. Run as another user when
// this test runs as the superuser, who may write every key.
TEST_F(AssociatedProgramTest, AUserWithoutWriteRightsGets1Or3) {
    Key(u".txt", u"txtfile");
    Key(u"txtfile\\Shell\\Open\\Command", u"\"" + Editor() + u"\" \"%1\"");
    // A registry key is a folder on the host, and the rights on that folder decide whether the key
    // can be opened for writing.
    auto folderOf = [](const std::u16string& key) {
        Zov::Platform::RegistryKey k;
        std::u16string full(kClassRoot);
        full += key;
        EXPECT_EQ(k.Open(full), Zov::Platform::RegistryStatus::Success);
        return k.Folder();
    };
    const std::filesystem::path extension = folderOf(u".txt"), command = folderOf(u"txtfile\\Shell\\Open\\Command");
    // With full rights the check must succeed, so that the 1 and 3 below can come from the rights
    // alone.
    ASSERT_EQ(Check(u".txt"), 0u);

    namespace fs = std::filesystem;
    const bool root = RunsAsSuperuser();
    auto checkWithoutRights = [&] {
        const W w = Words(CallAsOrdinaryUser(RequestWithText(18, {}, u".txt")));
        return w.size() == 3 ? w[1] : 99;
    };
    // The superuser changes the folder's owner between root and the ordinary user who makes the
    // call; any other user toggles the write bit on a folder of their own.
    const auto writable = [&](const fs::path& folder, bool yes) {
        if (root) {
            ASSERT_EQ(::chown(folder.c_str(), yes ? kNobody : 0, yes ? kNobody : 0), 0);
        } else {
            fs::permissions(folder, fs::perms::owner_write, yes ? fs::perm_options::add : fs::perm_options::remove);
        }
    };
    // Both keys are locked at first, and the answer 1 shows that the extension's key is opened
    // before the command's.
    writable(extension, false);
    writable(command, false);
    EXPECT_EQ(checkWithoutRights(), 1u);
    writable(extension, true);
    EXPECT_EQ(checkWithoutRights(), 3u);
    writable(command, true);
    EXPECT_EQ(checkWithoutRights(), 0u);
    // Gives the folders back to root. In the other case the write bits are already restored.
    if (root) {
        writable(extension, false);
        writable(command, false);
    }
}

TEST(AssociatedProgramCommandTest, ProgramPathOfACommand) {
    const struct {
        const char16_t* command;
        const char16_t* path;
    } cases[] = {
        {u"\"/usr/bin/my editor\" \"%1\"", u"/usr/bin/my editor"},
        {u"  /usr/bin/ed  ", u"/usr/bin/ed"},
        {u"/usr/bin/ed %1", u"/usr/bin/ed %1"},
        {u"\"/usr/bin/ed\"", u"/usr/bin/ed"},
        {u"\" /x\" %1", u"/x"},
        {u"", u""},
    };
    // A quoted command yields the trimmed text between its quotes, so the blank before /x goes. An
    // unquoted one is trimmed and otherwise kept whole, with its arguments.
    for (const auto& c : cases) {
        EXPECT_EQ(ProgramOfCommand(c.command), c.path) << Zov::Platform::Utf16ToUtf8(c.command);
    }
}

}  // namespace
}  // namespace FileTest
