// The database, file and groupware adapters: golden records with their fixed-length text
// fields, reading order and texts, overrides, the password kept out of the log, and the
// groupware path that must fit its buffer.

#include "AdapterTestSupport.h"

#include <Zov/KVTDataCollection/Log/ZovKVTLog.h>
#include <Zov/KVTDataCollection/Protocol/AdapterConfigRecords.h>
#include <Zov/KVTDataCollection/Protocol/HostServiceProts.h>

#include <fstream>
#include <sstream>

namespace {

using KVTTest::ErrorOf;
using KVTTest::SpecDiagComm;

// `text` as UTF-16LE at `offset` of `record`.
void PutText(std::vector<uint8_t>& record, size_t offset, std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        record[offset + 2 * i] = static_cast<uint8_t>(text[i]);
        record[offset + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
}

// A complete set for the database adapter. DB_TYPE and TIMEOUT take the default unsigned type, the
// rest are Unicode text. Five of the values end up in the record, while TIMEOUT is read through
// fn_GetTimeout. The password is a distinctive word so that a search of the log can't hit it by
// chance.
SpecDiagComm DatabaseComparams() {
    SpecDiagComm d(u"ZOVDB.COMPARAM.ID");
    d.Set(u"ZOVDB.COMPARAM.DB_TYPE.ID", u"2");
    d.Set(u"ZOVDB.COMPARAM.DB_PATH.ID", u"/srv/db", DATATYPE_A_UNICODE2STRING);
    d.Set(u"ZOVDB.COMPARAM.DB_NAME.ID", u"Werkstatt.mdb", DATATYPE_A_UNICODE2STRING);
    d.Set(u"ZOVDB.COMPARAM.DB_USERNAME.ID", u"admin", DATATYPE_A_UNICODE2STRING);
    d.Set(u"ZOVDB.COMPARAM.DB_PASSWORD.ID", u"Geheim-7", DATATYPE_A_UNICODE2STRING);
    d.Set(u"ZOVDB.COMPARAM.TIMEOUT.ID", u"5000");
    return d;
}

// The console type is left out on purpose of this set because the file adapter accepts its
// absence; the record test adds it later to see the difference.
SpecDiagComm FileComparams() {
    SpecDiagComm d(u"ZOVFILE.COMPARAM.ID");
    d.Set(u"ZOVFILE.COMPARAM.TYPE.ID", u"1");
    d.Set(u"ZOVFILE.COMPARAM.NAME.ID", u"report.pdf", DATATYPE_A_UNICODE2STRING);
    d.Set(u"ZOVFILE.COMPARAM.PARAMETER.ID", u"-q", DATATYPE_A_UNICODE2STRING);
    d.Set(u"ZOVFILE.COMPARAM.EXECDIR.ID", u"/tmp", DATATYPE_A_UNICODE2STRING);
    return d;
}

// A log file that can't be opened yields an empty string, not an error. A test that expects a word
// to be absent must therefore also look for a text that has to be there.
std::string LogText() {
    std::ifstream in(CZovKVTLog::Instance().Path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class HostServiceProtTest : public KVTTest::AdapterStubTest {};

// The offsets follow from the field sizes: 4 bytes of type, 520 bytes of path (4 to 524), then
// name, user name and password with 2048 bytes each (524, 2572, 4620), which ends at 6668.
// Comparing the whole record also proves that the unused tail of each field is zero.
TEST_F(HostServiceProtTest, DatabaseRecordHoldsTypeAndFourTextFields) {
    // Must come before fn_Configure: Restart registered this IOCTL with a size of 0, so without
    // this line the recorded input would be empty.
    CaptureRecord(0x20002, KVTDatabaseRecord::SIZE);
    const SpecDiagComm d = DatabaseComparams();
    CZovKVTDbProt adapter;
    EXPECT_EQ(adapter.fn_Configure(&d, api.get(), nullptr), 0u);
    std::vector<uint8_t> golden(6668, 0);
    golden[0] = 2;
    PutText(golden, 4, u"/srv/db");
    PutText(golden, 524, u"Werkstatt.mdb");
    PutText(golden, 2572, u"admin");
    PutText(golden, 4620, u"Geheim-7");
    const auto calls = ConfigCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arg1, 0x20002u);
    EXPECT_EQ(calls[0].input, golden);
    // The time-out is served from the comparam and has no place in the record; a baud rate has no
    // comparam in this set and comes back as 0.
    EXPECT_EQ(adapter.fn_GetTimeout(&d, nullptr), 5000u);
    EXPECT_EQ(adapter.fn_GetBaudrate(&d, nullptr), 0u);
}

// Both texts are longer than their fields. The folder field has 520 bytes, or 260 UTF-16 units, so
// 259 of the 300 units survive; the name field has 2048 bytes, or 1024 units, so 1023 of the 1100
// survive. The last unit of each field stays zero.
TEST_F(HostServiceProtTest, LongTextIsCutToItsFieldWithATerminatingZero) {
    SpecDiagComm d = DatabaseComparams();
    const std::u16string longName(1100, u'n');
    const std::u16string longFolder(300, u'f');
    d.Set(u"ZOVDB.COMPARAM.DB_NAME.ID", longName, DATATYPE_A_UNICODE2STRING);
    d.Set(u"ZOVDB.COMPARAM.DB_PATH.ID", longFolder, DATATYPE_A_UNICODE2STRING);
    CaptureRecord(0x20002, KVTDatabaseRecord::SIZE);
    CZovKVTDbProt().fn_Configure(&d, api.get(), nullptr);
    ASSERT_EQ(ConfigCalls().size(), 1u);
    const std::vector<uint8_t> record = ConfigCalls()[0].input;
    std::vector<uint8_t> folder(520, 0);
    PutText(folder, 0, std::u16string(259, u'f'));
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 4, record.begin() + 524), folder);
    std::vector<uint8_t> name(2048, 0);
    PutText(name, 0, std::u16string(1023, u'n'));
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 524, record.begin() + 2572), name);
    // The next field starts untouched.
    EXPECT_EQ(record[2572], 'a');
}

TEST_F(HostServiceProtTest, PasswordOverrideReachesTheRecordButNeverTheLog) {
    const SpecDiagComm d = DatabaseComparams();
    const KVTComparamOverrides overrides{{u"ZOVDB.COMPARAM.DB_PASSWORD.ID", u"Kennwort-42"},
                                         {u"ZOVDB.COMPARAM.TIMEOUT.ID", u"1"}};
    CZovKVTDbProt adapter;
    // Overrides apply to the record but not to the time-out: the override says 1, the comparam's
    // 5000 is returned.
    EXPECT_EQ(adapter.fn_GetTimeout(&d, &overrides), 5000u);
    CaptureRecord(0x20002, KVTDatabaseRecord::SIZE);
    stub->QueueResult("PassThruIoctl", 0xA0002);
    const auto error = ErrorOf([&] { adapter.fn_Configure(&d, api.get(), &overrides); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, 0xA0002u);
    EXPECT_EQ(error->text, u"ISO Protocol - Configure");
    ASSERT_EQ(ConfigCalls().size(), 1u);
    std::vector<uint8_t> password(2048, 0);
    PutText(password, 0, u"Kennwort-42");
    const std::vector<uint8_t> record = ConfigCalls()[0].input;
    // The password is the last field, so the range from 4620 to the end is exactly its 2048 bytes.
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 4620, record.end()), password);
    const std::string log = LogText();
    // Proves that the failure was logged at all; without it the two searches below would also pass
    // on an empty log. They cover both passwords, the override and the comparam it replaced.
    EXPECT_NE(log.find("ISO Protocol - Configure"), std::string::npos);
    EXPECT_EQ(log.find("Kennwort"), std::string::npos);
    EXPECT_EQ(log.find("Geheim"), std::string::npos);
}

// One adapter is configured twice, without and then with the console type. The layout is 4 bytes
// of type, three texts of 520 bytes at 4, 524 and 1044, and the console type at 4 + 3 * 520 =
// 1564, which makes 1568 bytes.
TEST_F(HostServiceProtTest, FileRecordHoldsThreeTextsAndTheConsoleType) {
    SpecDiagComm d = FileComparams();
    CaptureRecord(0x20002, KVTFileRecord::SIZE);
    CZovKVTFileProt adapter;
    adapter.fn_Configure(&d, api.get(), nullptr);
    d.Set(u"ZOVFILE.COMPARAM.CONSOLETYPE.ID", u"3");
    adapter.fn_Configure(&d, api.get(), nullptr);
    std::vector<uint8_t> golden(1568, 0);
    golden[0] = 1;
    PutText(golden, 4, u"report.pdf");
    PutText(golden, 524, u"-q");
    PutText(golden, 1044, u"/tmp");
    const auto calls = ConfigCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].arg1, 0x20002u);
    EXPECT_EQ(calls[0].input, golden);  // without the comparam: console type 0
    golden[1564] = 3;
    EXPECT_EQ(calls[1].input, golden);
}

TEST_F(HostServiceProtTest, MissingComparamsAreReportedInReadingOrder) {
    struct Case {
        const char* name;
        std::unique_ptr<CZovKVTProtocol> (*make)();
        SpecDiagComm (*comparams)();
        std::vector<std::pair<std::u16string, std::u16string>> order;  // comparam, text
    };
    // Each order list is the sequence in which the adapter must read its comparams, paired with
    // the error text for that one. The file adapter shares the DB_Protocol texts, so a missing
    // NAME is reported as Path and a missing EXECDIR as Username.
    const Case cases[] = {
        {"database", [] { return std::unique_ptr<CZovKVTProtocol>(new CZovKVTDbProt); }, DatabaseComparams,
         {{u"ZOVDB.COMPARAM.DB_TYPE.ID", u"DB_Protocol - Type"},
          {u"ZOVDB.COMPARAM.DB_PATH.ID", u"DB_Protocol - Path"},
          {u"ZOVDB.COMPARAM.DB_NAME.ID", u"DB_Protocol - Name"},
          {u"ZOVDB.COMPARAM.DB_USERNAME.ID", u"DB_Protocol - Username"},
          {u"ZOVDB.COMPARAM.DB_PASSWORD.ID", u"DB_Protocol - Password"}}},
        {"file", [] { return std::unique_ptr<CZovKVTProtocol>(new CZovKVTFileProt); }, FileComparams,
         {{u"ZOVFILE.COMPARAM.TYPE.ID", u"DB_Protocol - Type"},
          {u"ZOVFILE.COMPARAM.NAME.ID", u"DB_Protocol - Path"},
          {u"ZOVFILE.COMPARAM.PARAMETER.ID", u"DB_Protocol - Name"},
          {u"ZOVFILE.COMPARAM.EXECDIR.ID", u"DB_Protocol - Username"}}},
    };
    for (const Case& c : cases) {
        for (size_t missing = 0; missing < c.order.size(); ++missing) {
            SCOPED_TRACE(std::string(c.name) + " missing #" + std::to_string(missing));
            SpecDiagComm d = c.comparams();
            // Removes the chosen comparam and all that follow it in the list. With missing = 1 the
            // database set keeps just DB_TYPE, and the error must name Path; an adapter that read
            // in another order would name a later one.
            for (size_t i = missing; i < c.order.size(); ++i) d.Remove(c.order[i].first);
            const auto error = ErrorOf([&] { c.make()->fn_Configure(&d, api.get(), nullptr); });
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->code, DATA_DATA_MISSING_ODX_COMPONENT);
            EXPECT_EQ(error->text, c.order[missing].second);
        }
    }
    // Checked once after all passes: a missing comparam must stop the adapter before the library
    // is called.
    EXPECT_TRUE(ConfigCalls().empty());
}

TEST_F(HostServiceProtTest, GroupwarePathGoesOutAs8BitTextInIts260ByteBuffer) {
    // The spec ID starts with ZOV_, the comparam IDs below do not.
    SpecDiagComm d(u"ZOV_LOTUS_NOTES.COMPARAM.ID");
    d.Set(u"LOTUS_NOTES.COMPARAM.LN_INI_PATH.ID", u"/opt/notes/notes\u00E9.ini", DATATYPE_A_UNICODE2STRING);
    d.Set(u"LOTUS_NOTES.COMPARAM.TIMEOUT.ID", u"30000");
    CaptureRecord(0, KVT_GROUPWARE_PATH_SIZE);
    CZovKVTLotusNotesProt adapter;
    EXPECT_EQ(adapter.fn_GetTimeout(&d, nullptr), 30000u);
    adapter.fn_Configure(&d, api.get(), nullptr);
    std::vector<uint8_t> golden(260, 0);
    // One byte per character: U+00E9 goes out as the single byte E9. The hex escape ends at the
    // dot, which is no hex digit.
    const std::string path = "/opt/notes/notes\xE9.ini";
    std::copy(path.begin(), path.end(), golden.begin());
    const auto calls = ConfigCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arg1, 0u);
    EXPECT_EQ(calls[0].input, golden);
}

TEST_F(HostServiceProtTest, GroupwarePathThatDoesNotFitIsRefusedNotCut) {
    SpecDiagComm d(u"ZOV_LOTUS_NOTES.COMPARAM.ID");
    CZovKVTLotusNotesProt adapter;
    // 259 bytes and the zero fit exactly.
    d.Set(u"LOTUS_NOTES.COMPARAM.LN_INI_PATH.ID", std::u16string(259, u'p'), DATATYPE_A_UNICODE2STRING);
    CaptureRecord(0, KVT_GROUPWARE_PATH_SIZE);
    adapter.fn_Configure(&d, api.get(), nullptr);
    ASSERT_EQ(ConfigCalls().size(), 1u);
    EXPECT_EQ(ConfigCalls()[0].input.back(), 0);

    // 260 characters plus the zero need 261 bytes, one more than the buffer has. The call count
    // stays at 1, the call from the fitting path above, so nothing was sent.
    d.Set(u"LOTUS_NOTES.COMPARAM.LN_INI_PATH.ID", std::u16string(260, u'p'), DATATYPE_A_UNICODE2STRING);
    auto error = ErrorOf([&] { adapter.fn_Configure(&d, api.get(), nullptr); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, DATA_DATA_SIZE);
    EXPECT_EQ(error->text, u"LOTUS_NOTES Protocol - Configuration Error");
    EXPECT_EQ(ConfigCalls().size(), 1u);

    // A missing path, an oversized path and a refusal by the library share one error text here;
    // the code is what tells them apart.
    d.Remove(u"LOTUS_NOTES.COMPARAM.LN_INI_PATH.ID");
    error = ErrorOf([&] { adapter.fn_Configure(&d, api.get(), nullptr); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, DATA_DATA_MISSING_ODX_COMPONENT);
    EXPECT_EQ(error->text, u"LOTUS_NOTES Protocol - Configuration Error");

    d.Set(u"LOTUS_NOTES.COMPARAM.LN_INI_PATH.ID", u"notes.ini", DATATYPE_A_UNICODE2STRING);
    stub->QueueResult("PassThruIoctl", 0x5);
    error = ErrorOf([&] { adapter.fn_Configure(&d, api.get(), nullptr); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, 0x5u);
    EXPECT_EQ(error->text, u"LOTUS_NOTES Protocol - Configuration Error");
}

// A refusal by the library carries the general configure text, as with the database adapter, and
// not one of the DB_Protocol texts used for missing comparams.
TEST_F(HostServiceProtTest, FileLibraryRefusalUsesTheConfigureText) {
    const SpecDiagComm d = FileComparams();
    stub->QueueResult("PassThruIoctl", 0xB0004);
    const auto error = ErrorOf([&] { CZovKVTFileProt().fn_Configure(&d, api.get(), nullptr); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, 0xB0004u);
    EXPECT_EQ(error->text, u"ISO Protocol - Configure");
}

}  // namespace
