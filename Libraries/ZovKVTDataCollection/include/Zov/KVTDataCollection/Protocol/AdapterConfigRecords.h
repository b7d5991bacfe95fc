#pragma once
// Configuration records that the record, host-service, action and serial-line adapters hand
// their protocol libraries with one IOCTL. The records are the whole contract with those
// libraries: little-endian, fixed layout, every byte not named written as 0. Text fields are
// fixed-length UTF-16 arrays: at most length - 1 code units, then zero units to the end.
// The two parameter lists (ISO 14230 on the K-line, J1708) are passed by pointer instead and
// keep the C layout of the pass-through interface.

#include <Zov/KVTDataCollection/Protocol/Iso15765Config.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// IOCTL ids of the configuration records. Where a record has optional trailing fields, a
// higher id tells the library how many of them are valid.
namespace KVTConfigIoctl {
inline constexpr uint32_t RECORD = Zov::J2534::IOCTL_PROTOCOL_SETUP;
inline constexpr uint32_t RECORD_PLUS_1 = RECORD + 1;
inline constexpr uint32_t RECORD_PLUS_2 = RECORD + 2;
inline constexpr uint32_t RECORD_PLUS_3 = RECORD + 3;
// The groupware library takes its path buffer under IOCTL 0.
inline constexpr uint32_t GROUPWARE_PATH = 0;
// SAE J2534 SET_CONFIG, used for the K-line addresses.
inline constexpr uint32_t SET_CONFIG = ZOV_PASSTHRU_IOCTL_SET_CONFIG;
// The J1708 library's parameter list.
inline constexpr uint32_t J1708_CONFIG = 0x10001;
}  // namespace KVTConfigIoctl

// --- Record protocols --------------------------------------------------------------------

struct KVTGDRecord {
    static constexpr size_t SIZE = 16;
    uint8_t gdId = 0;
    uint8_t sendNet = 0;
    uint8_t sendNode = 0;
    uint8_t receiveNet = 0;
    uint8_t receiveNode = 0;
    uint8_t timeout = 0;  // the time-out's low byte, in a 32-bit field
    uint32_t doNotClearMessages = 0;
    std::vector<uint8_t> fn_ToBytes() const;
};

struct KVTTesselRecord {
    static constexpr size_t SIZE = 16;
    uint32_t requestId = 0;
    uint32_t responseId = 0;
    uint8_t nodeId = 0;
    uint8_t fillByte = 0;
    uint32_t timeout = 0;
    std::vector<uint8_t> fn_ToBytes() const;
};

struct KVTCanOpenRecord {
    static constexpr size_t SIZE = 16;
    uint32_t identifier = 0;
    uint32_t cobTransmit = 0;
    uint32_t cobReceive = 0;
    uint32_t stMin = 0;
    std::vector<uint8_t> fn_ToBytes() const;
};

struct KVTTlxvRecord {
    static constexpr size_t SIZE = 4;
    uint32_t userLevel = 0;
    std::vector<uint8_t> fn_ToBytes() const;
};

// A serial line of the Vemba protocol.
struct KVTVembaRecord {
    static constexpr size_t SIZE = 52;
    static constexpr size_t INIT_SEQUENCE_SIZE = 32;
    uint32_t comPort = 0;
    uint32_t baudrate = 0;
    uint32_t dataBits = 0;
    uint32_t stopBits = 0;
    uint32_t parity = 0;
    std::array<uint8_t, INIT_SEQUENCE_SIZE> initSequence{};  // bytes after the value stay 0
    std::vector<uint8_t> fn_ToBytes() const;
};

// KW500 and Holmvik KWP: the ECU address, then a constant 1.
struct KVTKwpEcuRecord {
    static constexpr size_t SIZE = 8;
    uint8_t ecuAddress = 0;
    std::vector<uint8_t> fn_ToBytes() const;
};

struct KVTCcpRecord {
    static constexpr size_t SIZE = 24;
    uint32_t masterId = 0;
    uint32_t slaveId = 0;
    uint32_t extendedId = 0;  // 0 or 1
    uint16_t stationAddress = 0;
    uint32_t rawCcp = 0;  // 0 or 1
    uint32_t targetFrameBufferSize = 1;
    std::vector<uint8_t> fn_ToBytes() const;
};

// --- Host services ---------------------------------------------------------------------

struct KVTDatabaseRecord {
    static constexpr size_t SIZE = 6668;
    static constexpr size_t FOLDER_UNITS = 260;
    static constexpr size_t TEXT_UNITS = 1024;
    uint32_t type = 0;
    std::u16string folder;
    std::u16string fileName;
    std::u16string userName;
    std::u16string password;  // travels to the library only; never written to a log
    std::vector<uint8_t> fn_ToBytes() const;
};

struct KVTFileRecord {
    static constexpr size_t SIZE = 1568;
    static constexpr size_t TEXT_UNITS = 260;
    uint32_t type = 0;
    std::u16string name;
    std::u16string parameter;
    std::u16string executionFolder;
    uint32_t consoleType = 0;
    std::vector<uint8_t> fn_ToBytes() const;
};

// The groupware client's initialisation file as an 8-bit path, zero-terminated, in a buffer
// of 260 bytes; nullopt when its 8-bit form (with the zero) does not fit: a shortened path
// would name another file.
inline constexpr size_t KVT_GROUPWARE_PATH_SIZE = 260;
std::optional<std::vector<uint8_t>> fn_BuildGroupwarePathBuffer(const std::u16string& path);

// --- Action library host ----------------------------------------------------------------

struct KVTActionRecord {
    static constexpr size_t SIZE = 552;
    static constexpr size_t NAME_UNITS = 260;
    std::u16string libraryName;  // lower case
    uint32_t versionCheck = 0;
    uint32_t minMinorVersion = 0;
    uint32_t maxMinorVersion = 0;
    uint32_t minMajorVersion = 0;
    uint32_t maxMajorVersion = 0;
    uint32_t dontCloseLogChannel = 0;
    uint32_t useOwnProcess = 0;
    uint32_t noThreading = 0;
    std::vector<uint8_t> fn_ToBytes() const;
};

// --- Serial lines -----------------------------------------------------------------------

// The plain serial line; each field holds the low byte of its comparam.
struct KVTUartRecord {
    static constexpr size_t SIZE = 16;
    uint8_t port = 0;
    uint8_t stopBits = 0;
    uint8_t dataBits = 0;
    uint8_t parity = 0;
    std::vector<uint8_t> fn_ToBytes() const;
};

// One entry of the J1708 library's parameter list: a parameter id and the bytes of its value
// (always one byte here).
struct KVTJ1708ConfigParam {
    uint32_t Parameter = 0;
    uint32_t NumOfBytes = 0;
    uint8_t* BytePtr = nullptr;
};
struct KVTJ1708ConfigList {
    uint32_t NumOfParams = 0;
    KVTJ1708ConfigParam* ConfigPtr = nullptr;
};

namespace J1708Param {
inline constexpr uint32_t MID_REQUEST = 0x10000;
inline constexpr uint32_t MID_RESPONSE = 0x10001;
inline constexpr uint32_t J1587_MULTI_PID = 0x10002;
inline constexpr uint32_t J1587_MULTI_SECTION = 0x10004;
}  // namespace J1708Param

namespace Iso14230Param {
inline constexpr uint32_t TESTER_ADDRESS = 0x10001;
inline constexpr uint32_t TARGET_ADDRESS = 0x10002;
}  // namespace Iso14230Param
