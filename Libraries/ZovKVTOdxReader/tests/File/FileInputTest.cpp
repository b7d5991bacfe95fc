/*
 * Checks how input files are told apart and opened: splitting and joining paths, recognising a
 * kind by extension or by first bytes, listing the documents of a folder, and choosing between a
 * plain and an encrypted XML source. The helpers are reached through a derived struct that makes
 * them public. Tests that touch the disk write their files into a temporary folder of their own.
 * Missing files and folders are expected to give false or an empty list, not an exception.
 */
#include "ZovKVTOdxReader/ZovODXFile.h"

#include "ZovKVTOdxReader/ZovODXEncryptedInputSource.h"

#include "../OdxCryptoTestSupport.h"

#include <gtest/gtest.h>

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>

namespace {

using OdxCryptoTest::Bytes;
using OdxCryptoTest::TempDir;
using OdxCryptoTest::U16;
using OdxCryptoTest::WriteFile;

// The front end's path and file-kind helpers.
struct FileAccess : CZovODXFile {
    using CZovODXFile::combinePath;
    using CZovODXFile::fileExists;
    using CZovODXFile::findDocuments;
    using CZovODXFile::getDirectory;
    using CZovODXFile::getFileExtension;
    using CZovODXFile::isBinFile;
    using CZovODXFile::isBinFileExt;
    using CZovODXFile::isXmlFile;
    using CZovODXFile::openFile;
};

TEST(OdxFileInput, PathHelpers) {
    // The text behind the last dot counts, with its case kept, and the dot in the folder name b.c
    // plays no part.
    EXPECT_EQ(FileAccess::getFileExtension(u"a/b.c/DATA.CODX"), u"CODX");
    EXPECT_EQ(FileAccess::getFileExtension(u"noext"), u"");
    EXPECT_EQ(FileAccess::getFileExtension(u"x.bodx-d"), u"bodx-d");
    // Both kinds of separator are accepted, and the result has none at its end. A bare file name
    // gives an empty directory.
    EXPECT_EQ(FileAccess::getDirectory(u"C:\\odx\\a.odx"), u"C:\\odx");
    EXPECT_EQ(FileAccess::getDirectory(u"data/a.odx"), u"data");
    EXPECT_EQ(FileAccess::getDirectory(u"a.odx"), u"");

    struct Case {
        const char16_t* a;
        const char16_t* b;
        const char16_t* joined;
    };
    // Exactly one separator must stand between the parts, whether neither, one or both bring their
    // own. A missing one follows the style of the directory: a backslash after C:\odx, a slash
    // after /tmp/odx. If either part is empty, none is added.
    const Case cases[] = {
        {u"C:\\odx\\", u"\\a.odx", u"C:\\odx\\a.odx"},
        {u"C:\\odx", u"a.odx", u"C:\\odx\\a.odx"},
        {u"C:\\odx\\", u"a.odx", u"C:\\odx\\a.odx"},
        {u"C:\\odx", u"\\a.odx", u"C:\\odx\\a.odx"},
        {u"/tmp/odx", u"a.odx", u"/tmp/odx/a.odx"},
        {u"/tmp/odx/", u"/a.odx", u"/tmp/odx/a.odx"},
        {u"", u"a.odx", u"a.odx"},
        {u"dir", u"", u"dir"},
    };
    for (const Case& c : cases) EXPECT_EQ(FileAccess::combinePath(c.a, c.b), c.joined) << std::string(c.a, c.a + 0);

    // Case is ignored, and a leading c as well as the endings -c and -d are accepted.
    for (const char16_t* ext : {u"x.bodx", u"x.BCOM", u"x.bodx-d", u"x.Bodx-C", u"x.cbodx", u"x.cbcom", u"x.CBODX-D",
                                u"x.cbodx-c"})
        EXPECT_TRUE(FileAccess::isBinFileExt(ext));
    // Only a whole last extension matches: x.bodx.bak ends in another one, bodx has no dot, and
    // bodxx is one letter too long.
    for (const char16_t* ext : {u"x.odx", u"x.codx", u"x.bodx.bak", u"bodx", u"x.bodxx"})
        EXPECT_FALSE(FileAccess::isBinFileExt(ext));
}

TEST(OdxFileInput, RecognisesXmlByItsFirstBytes) {
    TempDir dir;
    struct Case {
        Bytes head;
        bool xml;
    };
    // In the UTF-8 and UTF-16 rows a mark alone is not enough, as the start of a declaration must
    // follow it. The rows with four-byte units need only the '<'. Seven bytes are too few even
    // when they begin a declaration.
    const Case cases[] = {
        {{'<', '?', 'x', 'm', 'l', ' ', 'v', '='}, true},
        {{0xEF, 0xBB, 0xBF, '<', '?', 'x', 'm', 'l'}, true},
        {{0xEF, 0xBB, 0xBF, '<', 'O', 'D', 'X', '>'}, false},  // UTF-8 mark needs "<?xm" behind it
        {{0xFF, 0xFE, '<', 0, '?', 0, 'x', 0}, true},
        {{0xFF, 0xFE, '<', 0, 'O', 0, 'D', 0}, false},
        {{0xFE, 0xFF, 0, '<', 0, '?', 0, 'x'}, true},
        {{0x00, 0x00, 0xFE, 0xFF, 0, 0, 0, '<'}, true},
        {{0xFF, 0xFE, 0x00, 0x00, '<', 0, 0, 0}, true},
        {{0xFF, 0xFE, 0x00, 0x00, '<', 0, '?', 0}, false},  // the four-byte mark decides first
        {{0x00, 0x00, 0xFF, 0xFE, 0, 0, '<', 0}, true},
        {{0xFE, 0xFF, 0x00, 0x00, 0, '<', 0, 0}, true},
        {{'<', 0, 0, 0, 'O', 0, 0, 0}, true},
        {{0, '<', 0, '?', 0, 'x', 0, 'm'}, true},
        {{0x4C, 0x6F, 0xA7, 0x94, 0x93, 0x40, 0x40, 0x40}, true},  // EBCDIC "<?xm"
        {{'<', 'O', 'D', 'X', ' ', 'V', '=', '1'}, false},  // markup without declaration
        {{'<', '?', 'x', 'm', 'l', ' ', 'v'}, false},  // 7 bytes
        {{'Z', 'o', 'v', 'B', 'I', 'C', 'F', '1'}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets a file of its own; the counter has already moved on when the message is
        // built, hence n - 1 there.
        const std::string path = dir.File("f" + std::to_string(n++));
        WriteFile(path, c.head);
        EXPECT_EQ(FileAccess::isXmlFile(U16(path)), c.xml) << "case " << n - 1;
    }
    EXPECT_FALSE(FileAccess::isXmlFile(U16(dir.File("missing"))));
    // A folder is not an XML file, and asking about one must not fail.
    EXPECT_FALSE(FileAccess::isXmlFile(U16(dir.Path())));
}

TEST(OdxFileInput, RecognisesTheContainerMagic) {
    TempDir dir;
    // The extra byte shows that only the first eight are compared. The other two files miss the
    // magic narrowly, one by its length and one by its last byte.
    WriteFile(dir.File("good"), {'Z', 'o', 'v', 'B', 'I', 'C', 'F', '1', 0});
    WriteFile(dir.File("short"), {'Z', 'o', 'v', 'B', 'I', 'C', 'F'});
    WriteFile(dir.File("other"), {'Z', 'o', 'v', 'B', 'I', 'C', 'F', '2'});
    EXPECT_TRUE(FileAccess::isBinFile(U16(dir.File("good"))));
    EXPECT_FALSE(FileAccess::isBinFile(U16(dir.File("short"))));
    EXPECT_FALSE(FileAccess::isBinFile(U16(dir.File("other"))));
    EXPECT_FALSE(FileAccess::isBinFile(U16(dir.File("missing"))));
    // Existence does not depend on the content, and a folder does not count as a file.
    EXPECT_TRUE(FileAccess::fileExists(U16(dir.File("short"))));
    EXPECT_FALSE(FileAccess::fileExists(U16(dir.File("missing"))));
    EXPECT_FALSE(FileAccess::fileExists(U16(dir.Path())));
}

TEST(OdxFileInput, ListsTheDocumentsOfAFolderPatternByPattern) {
    TempDir dir;
    // Created out of order and with a single byte of content, so the listing has to sort and can
    // go by the names alone.
    for (const char* name : {"b.odx", "a.odx-d", "c.codx", "d.ccom", "e.xml", "f.codx-c"}) WriteFile(dir.File(name), {1});
    const std::u16string folder = U16(dir.Path());
    const CZovODXFile::StringArray layers = FileAccess::findDocuments(folder, false);
    const CZovODXFile::StringArray expected = {folder + u"/a.odx-d", folder + u"/b.odx", folder + u"/c.codx",
                                               folder + u"/f.codx-c"};
    EXPECT_EQ(layers, expected);
    CZovODXFile::StringArray withComparams = expected;
    // The .ccom file comes behind f.codx-c, which sorting all names together would not give: the
    // order is by pattern first and by name within a pattern. e.xml is in neither list.
    withComparams.push_back(folder + u"/d.ccom");
    EXPECT_EQ(FileAccess::findDocuments(folder, true), withComparams);
    EXPECT_TRUE(FileAccess::findDocuments(folder + u"/missing", true).empty());
}

TEST(OdxFileInput, OpensXmlInputOfTheKindTheFileNeeds) {
    // Xerces must be running while sources exist. The inner block destroys them before Terminate
    // is called.
    xercesc::XMLPlatformUtils::Initialize();
    {
        TempDir dir;
        WriteFile(dir.File("plain.odx"), OdxCryptoTest::Text("<?xml version=\"1.0\"?><a/>"));
        WriteFile(dir.File("PLAIN.CODX"), OdxCryptoTest::Text("<?xml version=\"1.0\"?><a/>"));
        // These bytes do not begin like XML, so the file is taken for an encrypted one when the
        // kind is left open.
        WriteFile(dir.File("cipher.odx"), Bytes(64, 0x99));
        const unsigned char key[16] = {1};
        struct Case {
            const char* name;
            int kind;
            bool withKey;
            int expected;  // 1 plain, 2 file's key, 3 caller's key
        };
        // Kind 0 leaves the choice to the function. plain.odx starts with a declaration and is
        // opened plainly; PLAIN.CODX has the same content but its extension asks for decryption;
        // cipher.odx takes the caller's key if there is one, else the file's. Kinds 1 to 3 force
        // the result whatever the content, so cipher.odx with kind 1 is opened plainly.
        const Case cases[] = {
            {"plain.odx", 0, false, 1},  {"PLAIN.CODX", 0, false, 2}, {"cipher.odx", 0, true, 3},
            {"cipher.odx", 0, false, 2}, {"plain.odx", 2, false, 2},  {"plain.odx", 3, true, 3},
            {"cipher.odx", 1, false, 1},
        };
        for (const Case& c : cases) {
            auto source = FileAccess::openFile(U16(dir.File(c.name)), c.kind, c.withKey ? key : nullptr, c.withKey ? 16 : 0);
            ASSERT_TRUE(source) << c.name;
            // Stays 1 if the source is of neither encrypted class.
            int kind = 1;
            if (dynamic_cast<CZovODXEncryptedInputSourceDynamic*>(source.get())) kind = 2;
            if (dynamic_cast<CZovODXEncryptedInputSourceStatic*>(source.get())) kind = 3;
            EXPECT_EQ(kind, c.expected) << c.name << " kind " << c.kind;
        }
        // A kind outside 0 to 3 gives an empty pointer.
        EXPECT_FALSE(FileAccess::openFile(U16(dir.File("plain.odx")), 4, nullptr, 0));
    }
    xercesc::XMLPlatformUtils::Terminate();
}

}  // namespace
