// The raw CAN channel's IOCTLs and the command messages of protocol 0x10004 that carry them.
//
// Areas of the IOCTLs (all integers little-endian):
//   0x30001/0x30002 out: f64 level, u32 value           0x30003 out: f64 bus load in %
//   0x30006 in: u32 address, u32 length, 2048 bytes      0x30007 in: u32 address, u32 length;
//   out: u32 (unused), u32 length, 2048 bytes            0x3000C out: u32 n, n u32 ids, names
//   (20 bytes each) from offset 2052                     0x3000F/0x30010 out: 436-byte history

#include "RawCanChannel.h"

#include "DeviceMap.h"
#include "Zov/J2534/PassThruCodes.h"

#include "Zov/Platform/ByteCodec.h"

#include <algorithm>
#include <bit>
#include <cstring>

using namespace Zov::J2534;
using namespace Zov::J2534::RawCan;
using Zov::Platform::LoadLE32;
using Zov::Platform::StoreBE32;
using Zov::Platform::StoreLE32;

namespace {

// Runs the channel's IOCTLs and lets the command messages of protocol 0x10004 reach the same
// operations. An IOCTL goes to the back-end when there is one and otherwise to DriverIoctl, which
// reads and fills the caller's areas byte by byte. RunCommand copies a message's parameters into
// such areas, calls CommandIoctl, and packs the output or the error code into the pending answer
// for the next read. Connect decides which side serves the channel, so it has to come before the
// operations that need an open net. Both paths share the filter records, the net number and the
// periodic sender.
constexpr uint32_t kConnectFlagsOfBackEnd = 0x800;
constexpr uint32_t kEepromArea = 2048;
// Address and length, 4 bytes each, stand before the data: 2056 bytes in all.
constexpr size_t kEepromIoctlArea = 8 + kEepromArea;
constexpr size_t kLevelHistorySize = 436;
constexpr size_t kLevelHistoryHead = 36;  // four f64 and the u32 count
// The history has two such areas behind its head: 36 + 2 * 200 = 436.
constexpr size_t kLevelHistoryArea = 200;
// The largest output area of any IOCTL, for command messages.
constexpr size_t kOutputArea = kDeviceListArea;

// Stores the bit pattern of the double as an integer, which fixes the byte order whatever the
// machine's own.
void StoreDouble(uint8_t* out, double value) { Zov::Platform::StoreLE64(out, std::bit_cast<uint64_t>(value)); }

}  // namespace

// ---- IOCTLs ------------------------------------------------------------------------------

uint32_t CZovRawCanChannel::Ioctl(uint32_t ioctlId, void* input, void* output) {
    // After a connect through the back-end, every later IOCTL goes there, a further connect
    // included.
    if (auto api = BackEnd()) return BackEndIoctl(*api, ioctlId, input, output);
    return DriverIoctl(ioctlId, input, output);
}

uint32_t CZovRawCanChannel::Connect(uint32_t net, uint32_t bitRate, bool echo) {
    // A mapped net is tried on its outside device first. If that does not open, the code falls
    // through to the driver as if the net were not mapped.
    if (const auto device = FindRawCanDevice(net)) {
        auto api = std::make_shared<CZov44J32Api>(device->name, device->protocolId);
        if (api->Open(device->name, device->protocolId, kConnectFlagsOfBackEnd, bitRate) == 0) {
            // Reads may run beside this IOCTL and look at backEnd_, so it is set under the lock,
            // and only once the device is open.
            std::lock_guard lock(lock_);
            backEnd_ = std::move(api);
            return 0;
        }
    }
    if (const uint32_t result = traffic_.canOpen(net, 0, echo ? 1 : 0, 20000, 20000); result != 0)
        return Failed("canOpen", result);
    net_ = net;
    // A bit rate of 0 opens the net and leaves the bit rate, the filter mode and the filters as
    // they are.
    if (bitRate == 0) {
        // Periodic frames go to the connected net whatever the bit rate.
        sender_->SetNet(net);
        return 0;
    }
    baudIndex_ = Zov::CanDrv::BaudIndexOf(bitRate);
    if (const uint32_t result = traffic_.canSetBaudrate(baudIndex_); result != 0) return Failed("canSetBaudrate", result);
    sender_->SetNet(net);
    if (const uint32_t result = traffic_.canSetFilterMode(Zov::CanDrv::kFilterModeMask); result != 0)
        return Failed("canSetFilterMode", result);
    // The driver's filters go first: the channel's records stay as they are when it refuses.
    if (const uint32_t result = traffic_.canDeleteFilterJ2534_2(); result != 0)
        return Failed("canDeleteFilterJ2534_2", result);
    // The driver has dropped its filters by now, so ids from before the connect are no longer
    // valid.
    for (FilterSlot& slot : filters_) slot.used = false;
    configFilter_.reset();
    return 0;
}

// The areas come without a size, so the caller must provide the full layout listed at the top of
// the file. Pointers are tested per case, because not every IOCTL uses both.
uint32_t CZovRawCanChannel::DriverIoctl(uint32_t ioctlId, void* input, void* output) {
    auto* in = static_cast<uint8_t*>(input);
    auto* out = static_cast<uint8_t*>(output);
    switch (ioctlId) {
        case kIoctlClearRxBuffer: return Checked("canClearBuffer", traffic_.canClearBuffer());
        case kIoctlClearMsgFilters: return ClearFilters();
        case kIoctlConnect:
        case kIoctlConnectWithEcho:
            if (!in) return ERR_NULLPARAMETER;
            // The input is the net at offset 0 and the bit rate at offset 4; the two connect
            // IOCTLs differ in the echo argument alone.
            return Connect(LoadLE32(in), LoadLE32(in + 4), ioctlId == kIoctlConnectWithEcho);
        case kIoctlSetFilterRecord: {
            if (!in) return ERR_NULLPARAMETER;
            // This also ends the filters started through StartMsgFilter; their ids become invalid.
            if (const uint32_t result = ClearFilters(); result != 0) return result;
            const DriverFilter filter = FilterFromConfigRecord(in);
            if (const uint32_t result = SetDriverFilter(filter); result != 0) return result;
            // Recorded after the driver has accepted it, so that StopMsgFilter does not try to
            // restore a refused filter.
            configFilter_ = filter;
            return 0;
        }
        case kIoctlGetCanLevel:
        case kIoctlGetCanLevelOf: {
            // An input is demanded just for the variant that names its net; the other asks for the
            // level without one.
            if (!out || (ioctlId == kIoctlGetCanLevelOf && !in)) return ERR_NULLPARAMETER;
            double level = 0;
            uint32_t value = 0;
            const uint32_t result = ioctlId == kIoctlGetCanLevel ? traffic_.canGetCanLevel(1, 0, &level, &value)
                                                       : traffic_.canGetCanLevel(0, LoadLE32(in), &level, &value);
            if (result != 0) return Failed("canGetCanLevel", result);
            StoreDouble(out, level);
            StoreLE32(out + 8, value);
            return 0;
        }
        case kIoctlGetBusLoad: {
            if (!out) return ERR_NULLPARAMETER;
            uint8_t record[Zov::CanDrv::kBusloadRecordSize] = {};
            StoreLE32(record, 1);
            if (const uint32_t result = traffic_.canGetBusloadExtended(record); result != 0)
                return Failed("canGetBusloadExtended", result);
            // The driver counts in hundredths of a percent: 1234 becomes 12.34.
            StoreDouble(out, LoadLE32(record + Zov::CanDrv::kBusloadOffset) * 0.01);
            return 0;
        }
        case kIoctlGetEepromAccess: {
            if (!in || !out) return ERR_NULLPARAMETER;
            int32_t access = 0;
            if (const uint32_t result = traffic_.canGetEepromAccess(LoadLE32(in), &access); result != 0)
                return Failed("canGetEepromAccess", result);
            StoreLE32(out, uint32_t(access));
            return 0;
        }
        case kIoctlRenewEepromAccess:
            if (!in) return ERR_NULLPARAMETER;
            return Checked("RenewEepromAccess", traffic_.RenewEepromAccess(LoadLE32(in)));
        case kIoctlWriteEeprom: {
            if (!in) return ERR_NULLPARAMETER;
            // The data area holds 2048 bytes: a longer length would read beyond it.
            if (LoadLE32(in + 4) > kEepromArea) return KVADRALIB_INVALID_PARAMETER;
            return Checked("canWriteEeprom", traffic_.canWriteEeprom(LoadLE32(in), LoadLE32(in + 4), in + 8));
        }
        case kIoctlReadEeprom: {
            if (!in || !out) return ERR_NULLPARAMETER;
            const uint32_t length = LoadLE32(in + 4);
            // The driver writes straight into the caller's area behind its 8-byte head, so a
            // length beyond 2048 must be refused before the call.
            if (length > kEepromArea) return KVADRALIB_INVALID_PARAMETER;
            if (const uint32_t result = traffic_.canReadEeprom(LoadLE32(in), length, out + 8); result != 0)
                return Failed("canReadEeprom", result);
            // The length is stored once the read has succeeded; RunCommand takes the size of its
            // answer from here. The word at offset 0 is left as it was.
            StoreLE32(out + 4, length);
            return 0;
        }
        case kIoctlCloseEepromAccess: return Checked("canCloseEepromAccess", traffic_.canCloseEepromAccess());
        case kIoctlGetFrameCounter: {
            if (!out) return ERR_NULLPARAMETER;
            uint8_t record[Zov::CanDrv::kCounterRecordSize] = {};
            if (const uint32_t result = traffic_.canGetCounterExtended(record); result != 0)
                return Failed("canGetCounterExtended", result);
            // The counter is chosen by the net's remainder: net 4 gives 1 and uses the second
            // offset, net 5 gives 2 and answers 0.
            const uint32_t position = net_ % 3;
            StoreLE32(out, position == 0   ? LoadLE32(record + Zov::CanDrv::kCounterOffset0)
                           : position == 1 ? LoadLE32(record + Zov::CanDrv::kCounterOffset1)
                                           : 0);
            return 0;
        }
        case kIoctlSetTxTimeout:
            if (!in) return ERR_NULLPARAMETER;
            return Checked("canSetTxTimeout", traffic_.canSetTxTimeout(int32_t(LoadLE32(in))));
        case kIoctlNotSupported: return ERR_NOT_SUPPORTED;
        case kIoctlGetDeviceList: {
            if (!out) return ERR_NULLPARAMETER;
            int32_t n = 0;
            if (const uint32_t result = traffic_.canGetNumberOfConnectedDevices(&n); result != 0)
                return Failed("canGetNumberOfConnectedDevices", result);
            // Room for the most devices the area can describe, whatever the driver says now.
            std::vector<uint8_t> list(size_t(kMaxDevices) * Zov::CanDrv::kDeviceEntrySize);
            if (const uint32_t result = traffic_.canGetDeviceList(list.data()); result != 0)
                return Failed("canGetDeviceList", result);
            // The number comes from a separate driver call and is signed, so it is limited to 0 to
            // 512 before it sizes the copies.
            const uint32_t count = uint32_t(std::clamp<int32_t>(n, 0, int32_t(kMaxDevices)));
            StoreLE32(out, count);
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* entry = list.data() + size_t(i) * Zov::CanDrv::kDeviceEntrySize;
                // A driver entry has the id and then the name; the area has all ids first. Entry 3
                // puts its id at 16 and its name at 2052 + 60 = 2112.
                std::memcpy(out + 4 + 4 * i, entry, 4);
                std::memcpy(out + kDeviceNamesOffset + kDeviceNameSize * i, entry + 4, kDeviceNameSize);
            }
            return 0;
        }
        case kIoctlGetSerialNumber: {
            if (!out) return ERR_NULLPARAMETER;
            uint32_t a = 0, b = 0;
            if (const uint32_t result = traffic_.canGetHWSerialNumber(&a, &b); result != 0)
                return Failed("canGetHWSerialNumber", result);
            StoreLE32(out, a);
            StoreLE32(out + 4, b);
            return 0;
        }
        case kIoctlGetCanLevelHistory:
        case kIoctlGetCanLevelHistory2: {
            if (!out) return ERR_NULLPARAMETER;
            // The driver fills a local record, so a failed call leaves the caller's area
            // untouched.
            uint8_t record[kLevelHistorySize] = {};
            const uint32_t history = ioctlId == kIoctlGetCanLevelHistory2 ? 1 : 0;
            if (const uint32_t result = traffic_.canGetCanLevelHist(history, record); result != 0)
                return Failed("canGetCanLevelHist", result);
            std::memcpy(out, record, sizeof record);
            return 0;
        }
        default: return ERR_INVALID_IOCTL_ID;
    }
}

// ---- command messages --------------------------------------------------------------------

uint32_t CZovRawCanChannel::CommandIoctl(uint32_t command, void* input, void* output) {
    // The back-end gets the command number as the IOCTL number, except for the serial number,
    // which it answers through its device IOCTL.
    if (auto api = BackEnd()) {
        if (command == kIoctlGetSerialNumber) return api->DeviceIoctl(0x10002, input, output);
        return api->Ioctl(command, input, output);
    }
    return DriverIoctl(command, input, output);
}

// A request that is too short returns before anything is run and leaves the pending answer alone.
// Otherwise the answer is built from the output area and stored at the end, together for all
// commands. A command without output still gets an answer, made of its command word alone.
uint32_t CZovRawCanChannel::RunCommand(uint32_t command, const PASSTHRU_MSG& msg) {
    const uint32_t size = msg.DataSize;  // 4 to 4128, checked by the caller
    const uint8_t* data = msg.Data;
    // Both areas have the full size that DriverIoctl may touch and start as zeros, so a short
    // message cannot leave parameters undefined.
    std::vector<uint8_t> in(kEepromIoctlArea), out(kOutputArea);
    std::vector<uint8_t> answer;
    uint32_t result = 0;

    // The sum is done in 64 bits because the message supplies the length. In 32 bits, 12 +
    // 0xFFFFFFFC would wrap to 8 and pass.
    auto needs = [&](uint64_t bytes) { return uint64_t(size) >= bytes; };
    switch (command) {
        case kIoctlGetCanLevel:
        case kIoctlGetCanLevelOf:
            if (command == kIoctlGetCanLevelOf) {
                if (!needs(8)) return ERR_INVALID_MSG;
                std::memcpy(in.data(), data + 4, 4);
            }
            result = CommandIoctl(command, in.data(), out.data());
            answer.assign(out.begin(), out.begin() + 12);
            // The 8-byte level and the 4-byte value are filled up with zeros to 16 bytes.
            answer.resize(16, 0);
            break;
        case kIoctlGetBusLoad:
            result = CommandIoctl(command, nullptr, out.data());
            answer.assign(out.begin(), out.begin() + 8);
            break;
        case kIoctlGetEepromAccess:
            if (!needs(8)) return ERR_INVALID_MSG;
            std::memcpy(in.data(), data + 4, 4);
            result = CommandIoctl(command, in.data(), out.data());
            answer.assign(out.begin(), out.begin() + 4);
            break;
        case kIoctlRenewEepromAccess:
        case kIoctlSetTxTimeout:
            if (!needs(8)) return ERR_INVALID_MSG;
            std::memcpy(in.data(), data + 4, 4);
            result = CommandIoctl(command, in.data(), nullptr);
            break;
        case kIoctlWriteEeprom: {
            if (!needs(12)) return ERR_INVALID_MSG;
            const uint32_t length = LoadLE32(data + 8);
            if (!needs(12 + uint64_t(length))) return ERR_INVALID_MSG;
            std::memcpy(in.data(), data + 4, 8);
            // The copy is capped, but the length in the area is not. A message with 3000 bytes
            // copies 2048 and still announces 3000, which DriverIoctl refuses.
            std::memcpy(in.data() + 8, data + 12, std::min(length, kEepromArea));
            result = CommandIoctl(command, in.data(), nullptr);
            break;
        }
        case kIoctlReadEeprom:
            if (!needs(12)) return ERR_INVALID_MSG;
            std::memcpy(in.data(), data + 4, 8);
            result = CommandIoctl(command, in.data(), out.data());
            // The length word in the output is set by a successful read, so it is used just then.
            // The cap keeps the copy inside the area if a back-end reports more.
            if (result == 0)
                answer.assign(out.begin() + 8, out.begin() + 8 + std::min(LoadLE32(out.data() + 4), kEepromArea));
            break;
        case kIoctlCloseEepromAccess: result = CommandIoctl(command, nullptr, nullptr); break;
        case kIoctlGetFrameCounter:
            result = CommandIoctl(command, nullptr, out.data());
            answer.assign(out.begin(), out.begin() + 4);
            break;
        case kIoctlGetDeviceList:
            result = CommandIoctl(command, nullptr, out.data());
            answer = DeviceListAnswer(out.data());
            break;
        case kIoctlGetSerialNumber:
            result = CommandIoctl(command, nullptr, out.data());
            answer.resize(8);
            // The IOCTL stores the two words least significant byte first, the answer turns them
            // round: 0x12345678 is sent as 12 34 56 78.
            StoreBE32(answer.data(), LoadLE32(out.data()));
            StoreBE32(answer.data() + 4, LoadLE32(out.data() + 4));
            break;
        case kIoctlGetCanLevelHistory:
        case kIoctlGetCanLevelHistory2: {
            result = CommandIoctl(command, nullptr, out.data());
            const uint8_t* history = out.data();
            const uint8_t* first = history + kLevelHistoryHead;
            const uint8_t* second = first + kLevelHistoryArea;
            // The answer is not the plain record: each area gets a count of 50 words in front, and
            // the second area comes before the first. Offsets are 0 for the head, 36 and 40 for
            // the second area, 240 and 244 for the first, 444 bytes in all.
            answer.assign(history, history + kLevelHistoryHead);
            answer.resize(answer.size() + 4);
            StoreLE32(answer.data() + answer.size() - 4, kLevelHistoryArea / 4);
            answer.insert(answer.end(), second, second + kLevelHistoryArea);
            answer.resize(answer.size() + 4);
            StoreLE32(answer.data() + answer.size() - 4, kLevelHistoryArea / 4);
            answer.insert(answer.end(), first, first + kLevelHistoryArea);
            break;
        }
        case kCmdPeriodicStart: {
            // 4 bytes of command, 4 of interval and 7 of frame fields make the minimum of 15; data
            // bytes follow.
            if (!needs(15)) return ERR_INVALID_MSG;
            CMSG frame{};
            // The frame's fields start at Data[8], where a frame command has them after its command word.
            if (!FrameFromCommand(msg, 4, frame)) return ERR_INVALID_MSG;
            const uint32_t interval = LoadLE32(data + 4);
            uint32_t id = 0;
            if (auto api = BackEnd()) {
                PASSTHRU_MSG periodicMsg = BackEndFrameMessage(*api, frame);
                result = api->StartPeriodicMsg(&periodicMsg, &id, interval);
            } else {
                result = sender_->Start(frame, interval, &id);
            }
            answer.resize(4);
            // The reader needs this id for the stop command.
            StoreLE32(answer.data(), id);
            break;
        }
        case kCmdPeriodicStop: {
            // The size must be exactly 8 here, while the other commands accept longer messages.
            if (size != 8) return ERR_INVALID_MSG;
            const uint32_t id = LoadLE32(data + 4);
            auto api = BackEnd();
            // Back-end and sender give out their own ids, so a stop goes to the side that serves
            // the channel.
            result = api ? api->StopPeriodicMsg(id) : sender_->Stop(id);
            break;
        }
        default: return 0;
    }
    if (result != 0) {
        // Whatever was gathered in answer is dropped on failure; the pending message then holds
        // the command and the code, 8 bytes.
        SetPendingError(command, result);
        return ERR_NOT_SUPPORTED;  // 1: the answer carries the code
    }
    SetPendingAnswer(command, answer.data(), uint32_t(answer.size()));
    return 0;
}
