// The database protocol library: entry points of the protocol library interface. Each handle
// opens one database through ODBC and answers queries, statements, table and column lists;
// answers of commands 0, 2 and 3 are kept per handle and read in pieces. When a connect fails,
// the handle's answer is one text, "Database error: " and the driver's own diagnostics, which
// the caller reads like any answer. The library writes no trace lines.

#include "ConnectionRecord.h"
#include "ConnectionString.h"
#include "DatabaseCodes.h"
#include "OdbcDatabase.h"

#include "Zov/J2534/ProtocolLibrary.h"
#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/Text.h"

#include <cryptopp/sha.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#define ZOVDB001_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace Zov::Database;
using Zov::Platform::StoreLE32;

// The record of the open connection as it is kept for comparing the next connect: the
// password only as a salted digest, so that it is not held once the connect is done.
struct KeptRecord {
    uint32_t kind = 0;
    std::u16string folder, fileName, userName;
    std::array<uint8_t, CryptoPP::SHA256::DIGESTSIZE> passwordDigest{};
    bool operator==(const KeptRecord&) const = default;
};

const std::array<uint8_t, 16>& DigestSalt() {
    static const std::array<uint8_t, 16> salt = [] {
        std::random_device random;
        std::array<uint8_t, 16> s{};
        for (auto& b : s) b = uint8_t(random());
        return s;
    }();
    return salt;
}

KeptRecord Keep(const ConnectionRecord& r) {
    KeptRecord k{r.kind, r.folder, r.fileName, r.userName, {}};
    CryptoPP::SHA256 sha;
    sha.Update(DigestSalt().data(), DigestSalt().size());
    sha.Update(reinterpret_cast<const CryptoPP::byte*>(r.password.data()), r.password.size() * sizeof(char16_t));
    sha.Final(k.passwordDigest.data());
    return k;
}

struct Handle {
    std::mutex lock;  // every entry point of the handle: answers are read under the lock they are built under
    std::unique_ptr<OdbcDatabase> database;
    std::optional<KeptRecord> record;
    std::vector<char16_t> answer;  // room for kAnswerUnits, taken at the first answer
    size_t position = 0;           // read position in units
    bool answerIsConnectError = false;  // the answer is the text of a failed connect

    bool Open() const { return database != nullptr; }
    void Close() {
        database.reset();
        record.reset();
    }
    void ClearAnswer() {
        if (answer.capacity() < kAnswerUnits) answer.reserve(kAnswerUnits);
        answer.clear();
        position = 0;
        answerIsConnectError = false;
    }
    // The answer becomes the error's text (never the previous answer, nor a part of this one).
    void SetError(const std::string& text8) {
        ClearAnswer();
        std::u16string text = Zov::Platform::Utf8ToUtf16(text8);
        text.resize(std::min(text.size(), kErrorUnits));
        answer.insert(answer.end(), text.begin(), text.end());
        answer.push_back(0);
    }
};

Handle gHandles[kProtHandleTable];

Handle* Find(uint32_t handle) { return handle >= 1 && handle <= kProtHandleTable ? &gHandles[handle - 1] : nullptr; }

// A connect's database error goes to the caller as the handle's answer.
void ConnectError(Handle& h, const std::string& text) {
    h.SetError("Database error: " + text);
    h.answerIsConnectError = true;
}

uint32_t Connect(Handle& h, const uint8_t* input) {
    ConnectionRecord record = ConnectionRecord::Read(input);
    KeptRecord kept = Keep(record);
    if (h.Open()) {
        if (h.record && *h.record == kept) return 0;
        h.Close();
    }
    const std::string path8 = Zov::Platform::Utf16ToUtf8(record.DatabasePath());
    std::string user = Zov::Platform::Utf16ToUtf8(record.userName);
    std::string password = Zov::Platform::Utf16ToUtf8(record.password);
    record.Wipe();
    std::optional<std::string> connection = BuildConnectionString(OdbcDriver(), path8, user, password);
    WipeText(password);
    WipeText(user);
    if (!connection) {
        ConnectError(h, "a connection value holds ';' and cannot be passed to the driver");
        return kNegResponse;
    }
    std::string error;
    std::unique_ptr<OdbcDatabase> db = OdbcDatabase::Open(*connection, kLoginTimeoutSeconds, kQueryTimeoutSeconds, error);
    WipeText(*connection);
    if (!db) {
        ConnectError(h, error);
        return kNegResponse;
    }
    h.database = std::move(db);
    h.record = std::move(kept);
    // The error text of an earlier connect goes; the answer of an earlier command stays.
    if (h.answerIsConnectError) h.ClearAnswer();
    return 0;
}

// A failure reported through the answer: the code and 4 bytes in the place of a time stamp.
uint32_t Fail(uint8_t* response, uint32_t* responseLength, uint32_t code) {
    StoreLE32(response, code);
    StoreLE32(response + 4, 0);
    *responseLength = 8;
    return kNegResponse;
}

// The request's text: UTF-16 after the command; the last unit is its terminator, zero units
// inside become spaces. Sent to the driver as UTF-8.
std::string RequestText(const uint8_t* request, uint32_t length) {
    const size_t units = (length - 4) / 2;
    std::u16string text;
    text.reserve(units);
    for (size_t i = 0; i + 1 < units; ++i) {
        const char16_t unit = char16_t(Zov::Platform::LoadLE16(request + 4 + 2 * i));
        text.push_back(unit == 0 ? u' ' : unit);
    }
    return Zov::Platform::Utf16ToUtf8(text);
}

// A table name as the list gives it: its first kTableNameBytes bytes, cut where a character
// begins.
std::string TableName(std::string name) {
    if (name.size() <= kTableNameBytes) return name;
    size_t end = kTableNameBytes;
    while (end > 0 && (uint8_t(name[end]) & 0xC0) == 0x80) --end;
    name.resize(end);
    return name;
}

// Appends one text (at most `maxUnits` of it) and its zero unit; false when that and one more
// unit would not fit.
bool Append(Handle& h, const std::string& text8, size_t maxUnits = kAnswerUnits) {
    std::u16string text = Zov::Platform::Utf8ToUtf16(text8);
    if (text.size() > maxUnits) text.resize(maxUnits);
    if (h.answer.size() + text.size() + 2 > kAnswerUnits) return false;
    h.answer.insert(h.answer.end(), text.begin(), text.end());
    h.answer.push_back(0);
    return true;
}

uint32_t RunCommand(Handle& h, uint32_t command, const std::string& text, uint8_t* response, uint32_t* responseLength) {
    std::string error;
    bool tooLong = false;
    bool ok = true;
    bool answerStarted = false;  // the answer was emptied for this command
    auto startAnswer = [&] {
        h.ClearAnswer();
        answerStarted = true;
    };
    switch (command) {
        case kStatement:
            ok = h.database->Execute(text, error);
            if (ok) {
                StoreLE32(response, 0);
                *responseLength = 4;
            }
            break;
        case kQuery:
            // A statement the database refuses leaves the answer as it was.
            ok = h.database->Query(
                text, startAnswer,
                [&](const OdbcDatabase::Value& value) {
                    if (Append(h, value.value_or(std::string()))) return true;
                    tooLong = true;
                    return false;
                },
                error);
            break;
        case kTables:
            startAnswer();
            ok = h.database->Tables(
                [&](const std::string& name) {
                    if (!name.empty() && name.front() == '~') return true;
                    if (Append(h, TableName(name))) return true;
                    tooLong = true;
                    return false;
                },
                error);
            break;
        case kColumns:
            startAnswer();
            ok = h.database->Columns(
                text,
                [&](const std::string& name) {
                    if (Append(h, name, kColumnNameUnits)) return true;
                    tooLong = true;
                    return false;
                },
                error);
            break;
        default:
            return 0;
    }
    if (ok && !tooLong) return 0;
    // Never a part of this answer.
    if (tooLong) {
        h.ClearAnswer();
        return Fail(response, responseLength, kRequestSize);
    }
    // A refused command answers the negative response alone: the response area stays as it
    // was, and what was read before the database failed is dropped.
    if (answerStarted) h.ClearAnswer();
    return kNegResponse;
}

}  // namespace

ZOVDB001_EXPORT uint32_t PConfig(uint32_t handle, uint32_t /*protocolId*/, uint32_t configId, void* pInput,
                                 void* /*pOutput*/, IZovCanDrvApi* /*can*/) {
    Handle* h = Find(handle);
    if (!h) return kNullParameter;
    switch (configId) {
        case kProtConfigNetBaudrate: return 0;
        case kProtConfigProtocolSetup: {
            if (!pInput) return kNullParameter;
            std::lock_guard lock(h->lock);
            return Connect(*h, static_cast<const uint8_t*>(pInput));
        }
        default: return kNegResponse;
    }
}

ZOVDB001_EXPORT uint32_t POnServiceRequest(uint32_t handle, uint8_t* pRequest, uint32_t requestLength,
                                           uint8_t* pResponse, uint32_t* pResponseLength, IZovCanDrvApi* /*can*/,
                                           ZovRetriggerEvent* /*retrigger*/, uint32_t /*timeoutMs*/) {
    if (!pResponseLength) return kNullParameter;
    Handle* h = Find(handle);
    // Error answers take 8 bytes: a smaller area cannot take one.
    if (!pResponse || !h || *pResponseLength < 8) {
        *pResponseLength = 0;
        return kNullParameter;
    }
    std::lock_guard lock(h->lock);
    if (!h->Open()) return Fail(pResponse, pResponseLength, kNotOpen);
    if (!pRequest || requestLength < 4) return Fail(pResponse, pResponseLength, kNoRequestData);
    const uint32_t command = Zov::Platform::LoadLE32(pRequest);
    const std::string text = requestLength > 4 ? RequestText(pRequest, requestLength) : std::string();
    return RunCommand(*h, command, text, pResponse, pResponseLength);
}

ZOVDB001_EXPORT uint32_t POnServiceResponse(uint32_t handle, uint32_t, uint32_t, uint8_t* pData, uint32_t* pDataSize,
                                            uint32_t* pRxStatus, uint32_t* pExtraDataIndex, uint32_t* pTimestamp,
                                            uint32_t /*timeoutMs*/, IZovCanDrvApi* /*can*/) {
    Handle* h = Find(handle);
    if (!h || !pData || !pDataSize) return kNullParameter;
    std::lock_guard lock(h->lock);
    const size_t at = h->position;
    const size_t remaining = (h->answer.size() - std::min(at, h->answer.size())) * 2;
    size_t piece = remaining;
    if (remaining < kPieceBytes + 2) {
        h->position = 0;
    } else {
        piece = kPieceBytes;
        h->position += kPieceBytes / 2;
    }
    for (size_t i = 0; i < piece / 2; ++i) Zov::Platform::StoreLE16(pData + 2 * i, uint16_t(h->answer[at + i]));
    *pDataSize = uint32_t(piece);
    if (pExtraDataIndex) *pExtraDataIndex = uint32_t(piece);
    if (pTimestamp) *pTimestamp = 0;
    if (pRxStatus) *pRxStatus = 0;
    if (h->position != 0) {
        StoreLE32(pData + piece, uint32_t(remaining));
        *pDataSize += 4;
    }
    return 0;
}

ZOVDB001_EXPORT uint32_t PClose(uint32_t handle, IZovCanDrvApi* /*can*/) {
    Handle* h = Find(handle);
    if (!h) return 0;
    std::lock_guard lock(h->lock);
    h->Close();
    // A reused handle number starts clean.
    h->answer.clear();
    h->position = 0;
    return 0;
}
