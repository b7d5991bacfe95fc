/*
 * Serialises adapter settings into fixed-size byte records; HostServiceProts.cpp hands the
 * database and file ones to Ioctl. Each fn_ToBytes writes its fields in record order through a
 * ByteWriter, fills gaps and text tails with zeros, and ends in Finish, which checks the length.
 * The order of the writes is the record layout, so a field moved or resized shifts those after it.
 */
#include <Zov/KVTDataCollection/Protocol/AdapterConfigRecords.h>

#include <Zov/Platform/ByteCodec.h>
#include <Zov/Platform/Text.h>

#include <algorithm>
#include <cassert>

using Zov::Platform::ByteWriter;

namespace {

void Zeros(ByteWriter& w, size_t count) {
    for (size_t i = 0; i < count; ++i) w.U8(0);
}

// A fixed-length UTF-16 field of `units` code units: the text cut to units - 1, then zeros.
void TextField(ByteWriter& w, const std::u16string& text, size_t units) {
    // units must be at least 1, since units - 1 would wrap at 0. With units 8, a text of 10 is cut
    // to 7 and followed by 2 zero bytes; a text of 3 is followed by 10.
    const size_t copied = std::min(text.size(), units - 1);
    w.Utf16LE(std::u16string_view(text).substr(0, copied));
    Zeros(w, (units - copied) * 2);
}

std::vector<uint8_t> Finish(ByteWriter& w, [[maybe_unused]] size_t size) {
    // A length mismatch stops debug builds only; with NDEBUG the assert vanishes, which leaves
    // size unused.
    assert(w.Size() == size);
    return w.Take();
}

}  // namespace

std::vector<uint8_t> KVTGDRecord::fn_ToBytes() const {
    ByteWriter w(SIZE);
    w.U8(gdId);
    w.U8(sendNet);
    w.U8(sendNode);
    w.U8(receiveNet);
    w.U8(receiveNode);
    // Five single bytes plus these 3 put timeout at offset 8.
    Zeros(w, 3);
    w.U32(timeout);
    w.U32(doNotClearMessages);
    return Finish(w, SIZE);
}

std::vector<uint8_t> KVTTesselRecord::fn_ToBytes() const {
    ByteWriter w(SIZE);
    w.U32(requestId);
    w.U32(responseId);
    w.U8(nodeId);
    w.U8(fillByte);
    Zeros(w, 2);
    w.U32(timeout);
    return Finish(w, SIZE);
}

std::vector<uint8_t> KVTCanOpenRecord::fn_ToBytes() const {
    ByteWriter w(SIZE);
    w.U32(identifier);
    w.U32(cobTransmit);
    w.U32(cobReceive);
    w.U32(stMin);
    return Finish(w, SIZE);
}

std::vector<uint8_t> KVTTlxvRecord::fn_ToBytes() const {
    ByteWriter w(SIZE);
    w.U32(userLevel);
    return Finish(w, SIZE);
}

std::vector<uint8_t> KVTVembaRecord::fn_ToBytes() const {
    ByteWriter w(SIZE);
    w.U32(comPort);
    w.U32(baudrate);
    w.U32(dataBits);
    w.U32(stopBits);
    w.U32(parity);
    // No padding follows, so initSequence must bring exactly SIZE - 20 bytes.
    w.Bytes(initSequence);
    return Finish(w, SIZE);
}

std::vector<uint8_t> KVTKwpEcuRecord::fn_ToBytes() const {
    ByteWriter w(SIZE);
    w.U8(ecuAddress);
    Zeros(w, 3);
    w.U32(1);
    return Finish(w, SIZE);
}

std::vector<uint8_t> KVTCcpRecord::fn_ToBytes() const {
    ByteWriter w(SIZE);
    w.U32(masterId);
    w.U32(slaveId);
    w.U32(extendedId);
    w.U16(stationAddress);
    // Rounds 14 bytes up to 16, the offset of rawCcp.
    Zeros(w, 2);
    w.U32(rawCcp);
    w.U32(targetFrameBufferSize);
    return Finish(w, SIZE);
}

std::vector<uint8_t> KVTDatabaseRecord::fn_ToBytes() const {
    ByteWriter w(SIZE);
    w.U32(type);
    TextField(w, folder, FOLDER_UNITS);
    TextField(w, fileName, TEXT_UNITS);
    TextField(w, userName, TEXT_UNITS);
    TextField(w, password, TEXT_UNITS);
    return Finish(w, SIZE);
}

std::vector<uint8_t> KVTFileRecord::fn_ToBytes() const {
    ByteWriter w(SIZE);
    w.U32(type);
    TextField(w, name, TEXT_UNITS);
    TextField(w, parameter, TEXT_UNITS);
    TextField(w, executionFolder, TEXT_UNITS);
    w.U32(consoleType);
    return Finish(w, SIZE);
}

std::optional<std::vector<uint8_t>> fn_BuildGroupwarePathBuffer(const std::u16string& path) {
    const std::string narrow = Zov::Platform::Narrow(path);
    // Measured after narrowing and refused, not cut as in TextField; equality is refused too, so
    // at least one terminating zero remains.
    if (narrow.size() >= KVT_GROUPWARE_PATH_SIZE) return std::nullopt;
    std::vector<uint8_t> buffer(KVT_GROUPWARE_PATH_SIZE, 0);
    std::copy(narrow.begin(), narrow.end(), buffer.begin());
    return buffer;
}

std::vector<uint8_t> KVTActionRecord::fn_ToBytes() const {
    ByteWriter w(SIZE);
    TextField(w, libraryName, NAME_UNITS);
    w.U32(versionCheck);
    // The minor limits come before the major ones in this record.
    w.U32(minMinorVersion);
    w.U32(maxMinorVersion);
    w.U32(minMajorVersion);
    w.U32(maxMajorVersion);
    w.U32(dontCloseLogChannel);
    w.U32(useOwnProcess);
    w.U32(noThreading);
    return Finish(w, SIZE);
}

std::vector<uint8_t> KVTUartRecord::fn_ToBytes() const {
    ByteWriter w(SIZE);
    w.U32(port);
    w.U32(stopBits);
    w.U32(dataBits);
    w.U32(parity);
    return Finish(w, SIZE);
}
