// Loads parameter trees (alone, as a bare root, or inside an ODX file entry) from arbitrary
// bytes. A load that succeeds must register, copy, store and reload stably; a failing one must
// raise the archive's or the invalid-argument exception and nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzLoadForms.h"

using namespace Zov::Platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const ConfigFuzz::Form form = ConfigFuzz::FormOf(data[0]);
    std::unique_ptr<SerialObject> object;
    try {
        object = ConfigFuzz::Load(form, std::vector<uint8_t>(data + 1, data + size));
    } catch (const ArchiveException&) {
        return 0;
    } catch (const InvalidArgumentException&) {
        return 0;
    }
    if (!object) return 0;
    ConfigFuzz::Exercise(object.get());

    // Loading reverses keys that share a bucket, so the stored form repeats every second round.
    const auto first = ConfigFuzz::Store(form, object.get());
    auto once = ConfigFuzz::Load(form, first);
    auto twice = ConfigFuzz::Load(form, ConfigFuzz::Store(form, once.get()));
    if (ConfigFuzz::Store(form, twice.get()) != first) std::abort();
    return 0;
}
