// The encryptor: every encrypted form it writes opens with the reader; the encryptor object.
#include "OdxFileSupport.h"
#include "ParamTreeDump.h"

#include <Zov_DC/Cipher.h>
#include <Zov_DC/OdxEncryptor.h>
#include <Zov_DC/OdxFile.h>
#include <Zov_DC/OdxFileCompiler.h>

#include <ZovKVTOdxReader/ZovODXDiagLayerContainer.h>
#include <ZovKVTOdxReader/ZovODXFile.h>
#include <ZovKVTOdxReader/ZovODXReaderErrorInfo.h>

#include <Zov/TestSupport/OrdinaryFileRights.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

using namespace Zov::DC;
using namespace DcTest;

namespace {

size_t FilesIn(const fs::path& folder) {
    return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

struct KindCase {
    const char* name;
    OdxEncryptionKind kind;
    const char* extension;  // the forms carrying their key are told by the extension
};

class EncryptedKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(EncryptedKinds, ReaderLoadsWhatTheEncryptorWrote) {
    const KindCase& c = GetParam();
    const KeySettings settings;
    TempFolder folder;
    std::vector<uint8_t> key;
    switch (c.kind) {
        case OdxEncryptionKind::Signed: key = KeyBytes(Keys().kind0PrivateKey); break;
        case OdxEncryptionKind::AesKey1: key = KeyBytes(Keys().kind1PublicKey); break;
        case OdxEncryptionKind::AesKey3: key = KeyBytes(Keys().kind3PublicKey); break;
        case OdxEncryptionKind::StaticKey: key = AesKey(24); break;
    }
    WriteEncryptedDatabase(folder, c.kind, key, c.extension);
    const fs::path encrypted = folder.Path() / (std::string("DemoEcu") + c.extension);
    EXPECT_NE(ReadFile(encrypted), ReadFile(MainDocument()));

    CZovODXFile reader;
    const uint32_t code = c.kind == OdxEncryptionKind::StaticKey
                              ? reader.LoadEncrypted(U16(encrypted), key.data(), unsigned(key.size()), u"", true)
                              : reader.LoadEncrypted(U16(encrypted), u"", true);
    ASSERT_EQ(code, 0u) << Narrow(CZovODXReaderErrorInfo::GetErrorMessage(code, u""));
    ASSERT_NE(reader.GetDiagLayerContainer().Get(), nullptr);
    EXPECT_NE(reader.GetDiagLayerContainer()->GetBaseVariantByID(u"BV_DemoEcu").Get(), nullptr);
    EXPECT_EQ(reader.GetDiagLayerContainer()->GetEcuVariantCount(), 2u);
}

INSTANTIATE_TEST_SUITE_P(EveryForm, EncryptedKinds,
                         ::testing::Values(KindCase{"Signed", OdxEncryptionKind::Signed, ".codx"},
                                           KindCase{"Key1", OdxEncryptionKind::AesKey1, ".codx"},
                                           KindCase{"Key3", OdxEncryptionKind::AesKey3, ".codx"},
                                           KindCase{"Static", OdxEncryptionKind::StaticKey, ".odx"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The file object's LoadFile reads a document as it is: the encryptor object's output, whose key
// travels inside it, is no document it reads (the reader opens it, see above). A static-key file
// loads with the caller's key.
TEST(EncryptedLoads, ThroughTheFileObject) {
    const KeySettings settings;
    TempFolder folder;
    CopyDatabase(folder);
    ComPtr<CCipher> cipher = ComPtr<CCipher>::Attach(CreateCipherObject());
    IError* error = nullptr;
    ASSERT_EQ(cipher->EncryptOdx(Bstr(U16(folder.Path() / "DemoEcu.odx")).Get(), Bstr(u"phrase").Get(), &error), S_OK);
    ASSERT_EQ(error, nullptr);

    ComPtr<COdxFile> file = ComPtr<COdxFile>::Attach(CreateOdxFileObject());
    ASSERT_EQ(file->LoadFile(Bstr(U16(folder.Path() / "DemoEcu.odx")).Get(), &error), S_OK);
    ASSERT_EQ(error, nullptr);
    ASSERT_EQ(file->LoadFile(Bstr(U16(folder.Path() / "DemoEcu.codx")).Get(), &error), S_OK);
    ASSERT_NE(error, nullptr);
    EErrorCode code{};
    error->GetErrorCode(&code);
    EXPECT_TRUE(code == E_ODX_LOAD_ERROR || code == E_ODX_LOAD_VALIDATE_NOT_SUCCESSFUL) << code;
    std::exchange(error, nullptr)->Release();
    ComPtr<IDiagLayerContainer> container;
    file->GetDiagLayerContainer(container.Out());
    EXPECT_FALSE(container);

    // Static key, through LoadFileEncrypted: the list ends with the folder's odx.xsd walk.
    TempFolder other;
    std::vector<uint8_t> key = AesKey(32);
    WriteEncryptedDatabase(other, OdxEncryptionKind::StaticKey, key, ".odx");
    ASSERT_EQ(file->LoadFileEncrypted(Bstr(U16(other.Path() / "DemoEcu.odx")).Get(), key.data(), 32, &error), S_OK);
    ASSERT_EQ(error, nullptr);
    file->GetDiagLayerContainer(container.Out());
    ULONG layers = 0;
    ASSERT_TRUE(container);
    container->GetDiagLayerCount(&layers);
    EXPECT_EQ(layers, 4u);
    const std::vector<std::u16string> list = file->RequiredFiles();
    ASSERT_GE(list.size(), 5u);
    EXPECT_EQ(Narrow(list[list.size() - 5]), (other.Path() / "odx.xsd").string());

    // A binary container encrypted with key kind 3 is no binary container either.
    {
        CZovODXFile reader;
        ASSERT_EQ(reader.LoadEncrypted(U16(other.Path() / "DemoEcu.odx"), key.data(), 32, u"", false), 0u);
        ASSERT_EQ(reader.StoreBinary(U16(other.Path() / "plain.bodx"), {}), 0u);
    }
    ASSERT_EQ(EncryptOdxFile(other.Path() / "plain.bodx", other.Path() / "DemoEcu.cbodx", OdxEncryptionKind::AesKey3,
                             KeyBytes(Keys().kind3PublicKey)),
              OdxEncryptStatus::Ok);
    ASSERT_EQ(file->LoadFile(Bstr(U16(other.Path() / "plain.bodx")).Get(), &error), S_OK);
    ASSERT_EQ(error, nullptr);
    ASSERT_EQ(file->LoadFile(Bstr(U16(other.Path() / "DemoEcu.cbodx")).Get(), &error), S_OK);
    ASSERT_NE(error, nullptr);
    std::exchange(error, nullptr)->Release();
    file->GetDiagLayerContainer(container.Out());
    EXPECT_FALSE(container);
}

// An automation client loads with its own key by name or by id, the key bytes by reference.
TEST(EncryptedLoads, WithTheCallersKeyThroughTheDispatchTable) {
    TempFolder folder;
    std::vector<uint8_t> key = AesKey(32);
    WriteEncryptedDatabase(folder, OdxEncryptionKind::StaticKey, key, ".odx");
    const std::u16string path = U16(folder.Path() / "DemoEcu.odx");

    ComPtr<COdxFile> file = ComPtr<COdxFile>::Attach(CreateOdxFileObject());
    ComPtr<COdxFileCompiler> compiler = ComPtr<COdxFileCompiler>::Attach(CreateOdxFileCompilerObject());
    for (IDispatch* object : {static_cast<IDispatch*>(static_cast<IOdxFile*>(file.Get())),
                              static_cast<IDispatch*>(static_cast<IOdxFileCompiler*>(compiler.Get()))}) {
        OLECHAR* names[] = {const_cast<OLECHAR*>(u"LoadFileEncrypted")};
        DISPID id = 0;
        ASSERT_EQ(object->GetIDsOfNames(IUnknown::iid, names, 1, 0, &id), S_OK);
        EXPECT_EQ(id, 1004);
    }

    // Arguments in the caller's reversed order: size, key, file name.
    auto load = [&](std::vector<uint8_t>& bytes, Variant& result) {
        Variant keyRef;
        keyRef.vt = VT_UI1 | VT_BYREF;
        keyRef.pbVal = bytes.data();
        VARIANT args[3];
        args[0] = Variant(int32_t(bytes.size()));
        args[1] = keyRef;
        args[2].vt = VT_BSTR;
        args[2].bstrVal = SysAllocString(path);
        DISPPARAMS params{args, nullptr, 3, 0};
        IDispatch* dispatch = static_cast<IOdxFile*>(file.Get());
        const HRESULT hr =
            dispatch->Invoke(1004, IUnknown::iid, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        SysFreeString(args[2].bstrVal);
        keyRef.vt = VT_EMPTY;
        return hr;
    };
    std::vector<uint8_t> wrong = AesKey(32);
    wrong[0] ^= 0xFF;
    Variant failed;
    ASSERT_EQ(load(wrong, failed), S_OK);
    ASSERT_EQ(failed.vt, VT_DISPATCH);
    EXPECT_NE(failed.pdispVal, nullptr);  // the reader got the wrong key's bytes

    Variant loaded;
    ASSERT_EQ(load(key, loaded), S_OK);
    EXPECT_TRUE(loaded.vt == VT_EMPTY || (loaded.vt == VT_DISPATCH && loaded.pdispVal == nullptr));
    ComPtr<IDiagLayerContainer> container;
    file->GetDiagLayerContainer(container.Out());
    EXPECT_TRUE(container);
    Bstr name;
    file->GetFileName(name.Out());
    EXPECT_EQ(name.View(), path);
}

TEST(EncryptorNames, OutputBesideTheInput) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"a.odx", u"a.codx"},           {u"a.ODX", u"a.codx"},         {u"a.xml", u"a.xml.codx"},
        {u"a", u"a.codx"},               {u"a.odx.bak", u"a.odx.bak.codx"}, {u"x.v2\\a", u"x.v2\\a.codx"},
        {u"dir/a.OdX", u"dir/a.codx"},
    };
    for (const auto& [input, output] : cases) EXPECT_EQ(Narrow(EncryptedOdxFileName(input)), Narrow(output));
}

class Cipher : public ::testing::Test {
  protected:
    EErrorCode Encrypt(const fs::path& input) {
        IError* error = nullptr;
        EXPECT_EQ(cipher->EncryptOdx(Bstr(U16(input)).Get(), nullptr, &error), S_OK);
        EErrorCode code = static_cast<EErrorCode>(-1);
        if (error) {
            error->GetErrorCode(&code);
            // A failure is told by its code alone: no text, no extended code of its own.
            Bstr info;
            error->GetExtendedInformation(info.Out());
            EXPECT_EQ(Narrow(info.Str()), "");
            ULONG extended = 0;
            error->GetExtendedCode(&extended);
            EXPECT_EQ(extended, ULONG(code) << 24);
            error->Release();
        }
        return code;
    }
    static std::string Content(const fs::path& path) { return ReadFile(path).substr(520); }

    KeySettings settings;
    TempFolder folder;
    ComPtr<CCipher> cipher = ComPtr<CCipher>::Attach(CreateCipherObject());
};

TEST_F(Cipher, LayoutAndLengths) {
    for (size_t size : {size_t(0), size_t(4097)}) {
        std::string plain(size, '\0');
        for (size_t i = 0; i < size; ++i) plain[i] = char(i * 31 + 5);
        const fs::path input = folder.Write("in.odx", plain);
        ASSERT_EQ(Encrypt(input), -1);
        const std::string out = ReadFile(folder.Path() / "in.codx");
        ASSERT_EQ(out.size(), size + 520);
        EXPECT_EQ(out.substr(0, 8), std::string("\x03\0\0\0\0\x01\0\0", 8));  // kind 3, blocks of 256 bytes
    }
}

// Every file gets its own key and counter: the same input and pass phrase never give the same
// content part (a repeated key stream would leak the difference of two plain texts).
TEST_F(Cipher, FreshKeyStreamForEveryFile) {
    const fs::path input = folder.Write("a.odx", std::string(300, 'x'));
    ASSERT_EQ(Encrypt(input), -1);
    const std::string first = Content(folder.Path() / "a.codx");
    ASSERT_EQ(Encrypt(input), -1);  // an existing output is replaced
    EXPECT_NE(Content(folder.Path() / "a.codx"), first);
    EXPECT_EQ(FilesIn(folder.Path()), 2u);
}

// The pass phrase does not choose the key stream: with one key stream for a pass phrase, the
// plain text of one file and the encrypted contents of two would give away the other's text.
TEST_F(Cipher, OneFilesPlainTextDoesNotRevealAnothersUnderTheSamePassPhrase) {
    std::string known, secret;
    for (int i = 0; i < 300; ++i) {
        known += char('A' + i % 26);
        secret += char('0' + (i * 7) % 10);
    }
    const fs::path first = folder.Write("known.odx", known), second = folder.Write("secret.odx", secret);
    IError* error = nullptr;
    ASSERT_EQ(cipher->EncryptOdx(Bstr(U16(first)).Get(), Bstr(u"phrase").Get(), &error), S_OK);
    ASSERT_EQ(cipher->EncryptOdx(Bstr(U16(second)).Get(), Bstr(u"phrase").Get(), &error), S_OK);
    ASSERT_EQ(error, nullptr);
    const std::string a = Content(folder.Path() / "known.codx"), b = Content(folder.Path() / "secret.codx");
    ASSERT_EQ(a.size(), known.size());
    ASSERT_EQ(b.size(), secret.size());
    std::string recovered(secret.size(), '\0');
    for (size_t i = 0; i < recovered.size(); ++i) recovered[i] = char(a[i] ^ b[i] ^ known[i]);
    EXPECT_NE(recovered, secret);
}

TEST_F(Cipher, FailuresReportAndLeaveNoOutput) {
    EXPECT_EQ(Encrypt(folder.Path() / "missing.odx"), E_ENCRYPT_FILE_OPEN_FAILED_IN);
    EXPECT_EQ(Encrypt(folder.Path()), E_ENCRYPT_FILE_OPEN_FAILED_IN);  // a folder is no input
    EXPECT_EQ(FilesIn(folder.Path()), 0u);
    // Nor is a pipe: it is refused at once instead of waiting for a writer that may never come.
    const fs::path pipe = folder.Path() / "pipe.odx";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(Encrypt(pipe), E_ENCRYPT_FILE_OPEN_FAILED_IN);
    fs::remove(pipe);

    // An output that another call is writing is refused, as a second writer of a file is.
    const fs::path busy = folder.Write("busy.odx", "<ODX/>");
    {
        const OdxOutputClaim other(folder.Path() / "busy.codx");
        ASSERT_TRUE(other);
        EXPECT_FALSE(OdxOutputClaim(folder.Path() / "." / "busy.codx"));
        EXPECT_EQ(Encrypt(busy), E_ENCRYPT_FILE_OPEN_FAILED_OUT);
        EXPECT_EQ(FilesIn(folder.Path()), 1u);
    }
    EXPECT_EQ(Encrypt(busy), -1);
    fs::remove(busy);
    fs::remove(folder.Path() / "busy.codx");

    // A folder that cannot be written takes no output (with an ordinary user's rights also when
    // the superuser runs the test).
    const fs::path input = folder.Write("locked/a.odx", "<ODX/>");
    fs::permissions(folder.Path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    {
        const Zov::TestSupport::OrdinaryFileRights rights;
        EXPECT_EQ(Encrypt(input), E_ENCRYPT_FILE_OPEN_FAILED_OUT);
    }
    EXPECT_EQ(FilesIn(folder.Path() / "locked"), 1u);
    IError* error = nullptr;
    EXPECT_EQ(cipher->EncryptOdx(Bstr(U16(input)).Get(), nullptr, nullptr), E_POINTER);
    EXPECT_EQ(error, nullptr);
}

// The output takes the place of an existing one with that file's permissions; where nothing can
// be written beside it, an existing writable output is overwritten in place (with an ordinary
// user's rights also when the superuser runs the test).
TEST_F(Cipher, AnExistingOutputIsOverwrittenAndKeepsItsPermissions) {
    const std::string plain(100, 'p');
    struct Case {
        const char* what;
        const char* folder;
        bool lockFolder;
    };
    const Case cases[] = {{"writable folder", "open", false}, {"folder that cannot be written", "locked", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path input = folder.Write(std::string(c.folder) + "/a.odx", plain);
        const fs::path output = folder.Write(std::string(c.folder) + "/a.codx", "old content");
        fs::permissions(output, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        if (c.lockFolder) fs::permissions(folder.Path() / c.folder, fs::perms::owner_read | fs::perms::owner_exec);
        {
            const Zov::TestSupport::OrdinaryFileRights rights;
            ASSERT_EQ(Encrypt(input), -1);
        }
        EXPECT_EQ(ReadFile(output).size(), plain.size() + 520);
        EXPECT_EQ(fs::status(output).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        EXPECT_EQ(FilesIn(folder.Path() / c.folder), 2u);
        fs::permissions(folder.Path() / c.folder, fs::perms::owner_all);
    }
    // A new output gets a new file's permissions.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    const fs::path fresh = folder.Write("fresh.odx", plain);
    ASSERT_EQ(Encrypt(fresh), -1);
    EXPECT_EQ(unsigned(fs::status(folder.Path() / "fresh.codx").permissions()), 0666u & ~unsigned(mask));
}

// Where nothing can be written beside the output, it is written in place: a write that fails
// there (a full disk; here the file size limit) is reported (13) and leaves no output cut short,
// but an empty one with its permissions, whoever runs the test.
TEST_F(Cipher, AFailedWriteInPlaceIsReportedAndLeavesNoCutOutput) {
    const fs::path input = folder.Write("locked/big.odx", std::string(64 * 1024, 'x'));
    const fs::path output = folder.Write("locked/big.codx", std::string(600, 'o'));
    fs::permissions(output, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::permissions(folder.Path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const Zov::TestSupport::OrdinaryFileRights rights;
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{8192, 8192};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        IError* error = nullptr;
        cipher->EncryptOdx(Bstr(U16(input)).Get(), nullptr, &error);
        EErrorCode code = static_cast<EErrorCode>(-1);
        if (error) {
            error->GetErrorCode(&code);
            error->Release();
        }
        ::_exit(code == E_ENCRYPT_FILE_OPEN_FAILED_OUT ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failure is reported";
    EXPECT_EQ(ReadFile(output), "");
    EXPECT_EQ(fs::status(output).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(FilesIn(folder.Path() / "locked"), 2u);
}

TEST_F(Cipher, WithoutEncryptorKeyNothingIsWritten) {
    const KeySettings noKey(false);
    const fs::path input = folder.Write("a.odx", "<ODX/>");
    EXPECT_EQ(Encrypt(input), E_ENCRYPT_FILE_OPEN_FAILED_OUT);
    EXPECT_EQ(FilesIn(folder.Path()), 1u);
}

// A write that fails half-way (here: the file size limit) is reported, and neither the output
// nor its temporary stays.
TEST(EncryptorWriteFailure, PartialOutputIsRemoved) {
    TempFolder folder;
    const fs::path input = folder.Write("big.odx", std::string(64 * 1024, 'x'));
    const std::vector<uint8_t> key = AesKey(16);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{8192, 8192};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const OdxEncryptStatus status =
            EncryptOdxFile(input, folder.Path() / "big.codx", OdxEncryptionKind::StaticKey, key);
        ::_exit(status == OdxEncryptStatus::WriteFailed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(FilesIn(folder.Path()), 1u);
}

TEST(EncryptorKeys, UnfitKeysAreRefusedBeforeAnyFileIsTouched) {
    TempFolder folder;
    const fs::path input = folder.Write("a.odx", "<ODX/>");
    const fs::path output = folder.Path() / "a.codx";
    EXPECT_EQ(EncryptOdxFile(input, output, OdxEncryptionKind::StaticKey, AesKey(20)), OdxEncryptStatus::KeyUnfit);
    EXPECT_EQ(EncryptOdxFile(input, output, OdxEncryptionKind::AesKey3, AesKey(32)), OdxEncryptStatus::KeyUnfit);
    // The signing kind takes a private key, not the public one.
    EXPECT_EQ(EncryptOdxFile(input, output, OdxEncryptionKind::Signed, KeyBytes(Keys().kind0PublicKey)),
              OdxEncryptStatus::KeyUnfit);
    EXPECT_EQ(FilesIn(folder.Path()), 1u);
}

}  // namespace
