/*
 * Creates the pass-through binding and, through its Ioctl, ties a channel to a CAN net with an
 * eight-byte record: net number first, bit rate from byte 4.
 */
#include "NetBinding.h"

#include "Zov/Platform/ByteCodec.h"

namespace Zov::File1 {

std::unique_ptr<CZov00132Api> MakeNetBinding(const std::filesystem::path& firstFolder) {
    return firstFolder.empty() ? std::make_unique<CZov00132Api>() : std::make_unique<CZov00132Api>(firstFolder);
}

uint32_t BindToNet(CZov00132Api& api, uint32_t ioctl, uint32_t net, uint32_t bitRate) {
    uint8_t record[8];
    Zov::Platform::StoreLE32(record, net);
    Zov::Platform::StoreLE32(record + 4, bitRate);
    return api.Ioctl(ioctl, record, nullptr);
}

}  // namespace Zov::File1
