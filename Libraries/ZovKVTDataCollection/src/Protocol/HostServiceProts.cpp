/*
 * Configures the database, file and groupware protocols by turning a service's comparams into one
 * buffer and passing it to the pass-through library with Ioctl. Each fn_Configure reads its
 * comparams first, and only then checks the binding, sends the buffer and turns a nonzero result
 * into a protocol error. The fn_GetTimeout methods ignore overrides and look their comparam up
 * with Find, so Required raises no error there.
 */
#include <Zov/KVTDataCollection/Protocol/HostServiceProts.h>

#include "AdapterSupport.h"

#include <Zov/KVTDataCollection/Protocol/AdapterConfigRecords.h>

using KVTAdapter::Find;
using KVTAdapter::Required;

// --- Database ------------------------------------------------------------------------------

uint32_t CZovKVTDbProt::fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    return fn_ReadComparamULong(Find(diagComm, u"ZOVDB.COMPARAM.TIMEOUT.ID"), nullptr);
}

uint32_t CZovKVTDbProt::fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                                     const KVTComparamOverrides* overrides) {
    // Reads a required text; the reads run in the order below, so with several comparams missing
    // the first one decides the reported text.
    auto readText = [&](const char16_t* id, const char16_t* missingText) {
        return fn_ReadComparamString(Required(diagComm, id, missingText), overrides);
    };
    KVTDatabaseRecord record;
    record.type = fn_ReadComparamULong(Required(diagComm, u"ZOVDB.COMPARAM.DB_TYPE.ID", u"DB_Protocol - Type"), overrides);
    record.folder = readText(u"ZOVDB.COMPARAM.DB_PATH.ID", u"DB_Protocol - Path");
    record.fileName = readText(u"ZOVDB.COMPARAM.DB_NAME.ID", u"DB_Protocol - Name");
    record.userName = readText(u"ZOVDB.COMPARAM.DB_USERNAME.ID", u"DB_Protocol - Username");
    record.password = readText(u"ZOVDB.COMPARAM.DB_PASSWORD.ID", u"DB_Protocol - Password");
    // Checked after the comparams, so a missing comparam is reported ahead of a missing binding.
    CZov00132Api& api = KVTAdapter::Binding(binding, u"DB Protocol");
    // The serialised record holds the password too, so both the field and this buffer are wiped
    // once they have served.
    std::vector<uint8_t> bytes = record.fn_ToBytes();
    KVTAdapter::Wipe(record.password);
    const uint32_t result = api.Ioctl(KVTConfigIoctl::RECORD, bytes.data(), nullptr);
    // Wiping comes before ThrowIfFailed, because a rejected record would otherwise leave by
    // exception with the password still in this buffer.
    KVTAdapter::Wipe(bytes);
    KVTAdapter::ThrowIfFailed(result, u"ISO Protocol - Configure");
    return 0;
}

// --- Host services (file protocol) ---------------------------------------------------------

uint32_t CZovKVTFileProt::fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    return fn_ReadComparamULong(Find(diagComm, u"ZOVFILE.COMPARAM.TIMEOUT.ID"), nullptr);
}

uint32_t CZovKVTFileProt::fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                                       const KVTComparamOverrides* overrides) {
    auto readText = [&](const char16_t* id, const char16_t* missingText) {
        return fn_ReadComparamString(Required(diagComm, id, missingText), overrides);
    };
    // A missing comparam is reported with the database protocol's texts, one place on (the
    // name as "Path"), as clients have always been told.
    KVTFileRecord record;
    record.type = fn_ReadComparamULong(Required(diagComm, u"ZOVFILE.COMPARAM.TYPE.ID", u"DB_Protocol - Type"), overrides);
    record.name = readText(u"ZOVFILE.COMPARAM.NAME.ID", u"DB_Protocol - Path");
    record.parameter = readText(u"ZOVFILE.COMPARAM.PARAMETER.ID", u"DB_Protocol - Name");
    record.executionFolder = readText(u"ZOVFILE.COMPARAM.EXECDIR.ID", u"DB_Protocol - Username");
    // The only optional comparam here: without it the record keeps the default consoleType of
    // KVTFileRecord.
    if (const IZovKVTComparam* consoleType = Find(diagComm, u"ZOVFILE.COMPARAM.CONSOLETYPE.ID"))
        record.consoleType = fn_ReadComparamULong(consoleType, overrides);
    std::vector<uint8_t> bytes = record.fn_ToBytes();
    CZov00132Api& api = KVTAdapter::Binding(binding, u"File Protocol");
    KVTAdapter::ThrowIfFailed(api.Ioctl(KVTConfigIoctl::RECORD, bytes.data(), nullptr), u"ISO Protocol - Configure");
    return 0;
}

// --- Groupware -----------------------------------------------------------------------------

uint32_t CZovKVTLotusNotesProt::fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    return fn_ReadComparamULong(Find(diagComm, u"LOTUS_NOTES.COMPARAM.TIMEOUT.ID"), nullptr);
}

uint32_t CZovKVTLotusNotesProt::fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                                             const KVTComparamOverrides* overrides) {
    // A missing path, an overlong path and a refused Ioctl share this text; only the error code
    // can tell them apart.
    constexpr const char16_t* kFailure = u"LOTUS_NOTES Protocol - Configuration Error";
    const std::u16string path =
        fn_ReadComparamString(Required(diagComm, u"LOTUS_NOTES.COMPARAM.LN_INI_PATH.ID", kFailure), overrides);
    // An empty optional means the narrowed path fills the whole buffer or more, leaving no room
    // for its terminating zero.
    std::optional<std::vector<uint8_t>> buffer = fn_BuildGroupwarePathBuffer(path);
    if (!buffer) throw CZovKVTErrorProtocol(DATA_DATA_SIZE, kFailure);
    CZov00132Api& api = KVTAdapter::Binding(binding, u"LOTUS_NOTES Protocol");
    KVTAdapter::ThrowIfFailed(api.Ioctl(KVTConfigIoctl::GROUPWARE_PATH, buffer->data(), nullptr), kFailure);
    return 0;
}
