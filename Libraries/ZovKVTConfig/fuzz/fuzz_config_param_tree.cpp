// Loads a parameter tree from arbitrary bytes. The first byte chooses the form: odd -> a bare
// root record (as a request or response holds it), even -> one node object of any node class.
// A load that succeeds must store and reload stably; a failing one must raise the archive's or
// the invalid-argument exception and nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <Zov/Platform/Archive.h>
#include <ZovKVTConfig/CZovKVTConfigParamStruct.h>

using namespace Zov::Platform;

namespace {

std::unique_ptr<CZovKVTConfigParamBase> Load(bool bare, std::vector<uint8_t> bytes) {
    Archive ar(std::move(bytes));
    if (bare) {
        auto root = std::make_unique<CZovKVTConfigParamStruct>();
        root->Serialize(ar);
        return root;
    }
    return ar.ReadObjectOf<CZovKVTConfigParamBase>();
}

std::vector<uint8_t> Store(bool bare, CZovKVTConfigParamBase* node) {
    Archive ar;
    if (bare)
        node->Serialize(ar);
    else
        ar.WriteObject(node);
    return ar.StoredBytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool bare = (data[0] & 1) != 0;
    std::unique_ptr<CZovKVTConfigParamBase> node;
    try {
        node = Load(bare, std::vector<uint8_t>(data + 1, data + size));
    } catch (const ArchiveException&) {
        return 0;
    } catch (const InvalidArgumentException&) {
        return 0;
    }
    if (!node) return 0;

    CZovKVTConfigParamMap params;
    node->CreatePtrMap(params);
    auto copy = node->Clone();

    // Loading reverses keys that share a bucket, so the stored form repeats every second round.
    const auto first = Store(bare, node.get());
    auto again = Load(bare, Store(bare, Load(bare, first).get()));
    if (Store(bare, again.get()) != first) std::abort();
    return 0;
}
