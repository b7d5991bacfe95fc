/*
 * Reads the comparams of action libraries and of the download protocol, and configures an action
 * library through its binding. fn_Configure fills one record in steps: the library name, the
 * version range, then the options, whose presence also selects the ioctl id. The binding is used
 * only after that, so a refused name stops the call before anything is sent. The baud rate and
 * timeout getters each read one comparam and ignore client overrides.
 */
#include <Zov/KVTDataCollection/Protocol/ActionProts.h>

#include "AdapterSupport.h"

#include <Zov/KVTDataCollection/Protocol/AdapterConfigRecords.h>
#include <Zov/Platform/Paths.h>
#include <Zov/Platform/Text.h>

#include <array>

using KVTAdapter::Find;
using KVTAdapter::Required;

namespace {

// Action libraries whose versions the host does not check against the comparams.
constexpr std::array<std::u16string_view, 3> kVersionExempt{u"zovmorvepvedflash.dll", u"zovvembab90flash.dll",
                                                            u"zovquandel.dll"};

constexpr uint32_t kFullRangeMax = 0xFFFFFFFF;

// Only chooses the wording; the caller puts the numeric result into the exception as well, so
// codes that share the default text stay distinguishable.
const char16_t* ConfigureFailureText(uint32_t result) {
    switch (result) {
        case KVT_ACTION_VERSION_MISMATCH: return u"ActionDll Protocol - Version missmatch";
        case KVT_ACTION_EXCEPTION: return u"ActionDll Protocol - Exception occurred";
        default: return u"ActionDll Protocol - Configure";
    }
}

}  // namespace

// The length must stay strictly below NAME_UNITS, and ".." is refused anywhere in the name, even
// inside "a..b.dll". Callers deal with the empty name themselves.
bool fn_IsBareActionLibraryName(const std::u16string& name) {
    return name.size() < KVTActionRecord::NAME_UNITS && Zov::Platform::IsPlainFileName(name) &&
           name.find(u"..") == std::u16string::npos;
}

// The comparam is looked up with Find, not Required, so this method raises no "missing" error of
// its own as fn_Configure does for the name.
uint32_t CZovKVTActionProt::fn_GetBaudrate(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    return fn_ReadComparamULong(Find(diagComm, u"ZOV_ACTIONDLL.COMPARAM.BAUDRATE.ID"), nullptr);
}

uint32_t CZovKVTActionProt::fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    return fn_ReadComparamULong(Find(diagComm, u"ZOV_ACTIONDLL.COMPARAM.TIMEOUT.ID"), nullptr);
}

uint32_t CZovKVTActionProt::fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                                         const KVTComparamOverrides* overrides) {
    KVTActionRecord record;
    const std::u16string name = fn_ReadComparamString(
        Required(diagComm, u"ZOV_ACTIONDLL.COMPARAM.NAMEOFACTIONDLL.ID", u"Action-Dll Comparam - Name of ActionDll missing"),
        overrides);
    // An empty name (the comparam holds none) names no library anywhere: it goes out as it is
    // and the host answers for it.
    if (!name.empty() && !fn_IsBareActionLibraryName(name))
        throw CZovKVTErrorODX(KVT_DC_ODX_INVALID_CONFIG_PARAM,
                              u"Action-Dll Comparam - Name of ActionDll is not a bare library name");
    // Lower case comes before the comparison below, which is exact: "ZovQuandel.DLL" has to match
    // the listed "zovquandel.dll".
    record.libraryName = Zov::Platform::ToLower(name);
    bool exempt = false;
    for (std::u16string_view exemptName : kVersionExempt) exempt = exempt || record.libraryName == exemptName;

    // Versions ignore client overrides: the range belongs to the database.
    bool versionCheck = true;
    // For an exempt library an absent version comparam counts as 0, and a single absent one
    // switches the check off for the whole record. An exempt library that has all four is still
    // checked unless its range is full.
    auto readVersion = [&](const char16_t* id, const char16_t* missingText) -> uint32_t {
        const IZovKVTComparam* comparam = exempt ? Find(diagComm, id) : Required(diagComm, id, missingText);
        if (!comparam) {
            versionCheck = false;
            return 0;
        }
        return fn_ReadComparamULong(comparam, nullptr);
    };
    record.minMinorVersion = readVersion(u"ZOV_ACTIONDLL.COMPARAM.MINMINORVERSION.ID",
                                         u"Action-Dll Comparam - Minmum of Minor Version missing");
    record.maxMinorVersion = readVersion(u"ZOV_ACTIONDLL.COMPARAM.MAXMINORVERSION.ID",
                                         u"Action-Dll Comparam - Maximum of Minor Version missing");
    record.minMajorVersion = readVersion(u"ZOV_ACTIONDLL.COMPARAM.MINMAJORVERSION.ID",
                                         u"Action-Dll Comparam - Minmum of Major Version missing");
    record.maxMajorVersion = readVersion(u"ZOV_ACTIONDLL.COMPARAM.MAXMAJORVERSION.ID",
                                         u"Action-Dll Comparam - Maximum of Major Version missing");
    // A range from 0 to 0xFFFFFFFF in both parts excludes no version, so the check is dropped; a
    // minimum of 1 in either part keeps it. This must follow all four reads, since each of them
    // can clear versionCheck.
    const bool fullRange = record.minMinorVersion == 0 && record.maxMinorVersion == kFullRangeMax &&
                           record.minMajorVersion == 0 && record.maxMajorVersion == kFullRangeMax;
    record.versionCheck = versionCheck && !fullRange ? 1 : 0;

    uint32_t ioctlId = KVTConfigIoctl::RECORD;
    // Presence selects the id, not the value: an option that is there with value 0 still changes
    // ioctlId. Later calls overwrite earlier ones, so the calls must stay in ascending order. With
    // only USEOWNPROCESS present the id is RECORD_PLUS_2; with NOTHREADING present it is
    // RECORD_PLUS_3, whatever the other two are.
    auto readOption = [&](const char16_t* id, const KVTComparamOverrides* optionOverrides, uint32_t& field,
                          uint32_t idWhenPresent) {
        if (const IZovKVTComparam* comparam = Find(diagComm, id)) {
            field = fn_ReadComparamULong(comparam, optionOverrides);
            ioctlId = idWhenPresent;
        }
    };
    readOption(u"ZOV_ACTIONDLL.COMPARAM.DONTCLOSELOGCHANNEL.ID", nullptr, record.dontCloseLogChannel,
               KVTConfigIoctl::RECORD_PLUS_1);
    readOption(u"ZOV_ACTIONDLL.COMPARAM.USEOWNPROCESS.ID", nullptr, record.useOwnProcess, KVTConfigIoctl::RECORD_PLUS_2);
    // The only one of the three options that client overrides can change.
    readOption(u"ZOV_ACTIONDLL.COMPARAM.NOTHREADING.ID", overrides, record.noThreading, KVTConfigIoctl::RECORD_PLUS_3);

    // Serialised only now, when every field is set; later changes to the record would not reach
    // the bytes. The vector has to live until Ioctl returns, because the call gets a pointer into
    // it.
    std::vector<uint8_t> bytes = record.fn_ToBytes();
    CZov00132Api& api = KVTAdapter::Binding(binding, u"ActionDll Protocol");
    const uint32_t result = api.Ioctl(ioctlId, bytes.data(), nullptr);
    // A failure leaves as an exception that carries the result code, so a normal return is always
    // 0.
    if (result != 0) throw CZovKVTErrorProtocol(result, ConfigureFailureText(result));
    return 0;
}

// Works like the action library getters, with the download protocol's own comparam ids; client
// overrides have no effect here either.
uint32_t CZovKVTDownloadProt::fn_GetBaudrate(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    return fn_ReadComparamULong(Find(diagComm, u"DOWNLOAD.COMPARAM.BAUDRATE.ID"), nullptr);
}

uint32_t CZovKVTDownloadProt::fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    return fn_ReadComparamULong(Find(diagComm, u"DOWNLOAD.COMPARAM.TIMEOUT.ID"), nullptr);
}
