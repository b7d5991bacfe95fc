// Loads project files (object form, bare form, first generation) from arbitrary bytes. A load
// that succeeds must look up what its maps hold, take entries, store and reload stably; a
// failing one must raise the archive's or the invalid-argument exception and nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzProjectForms.h"

using namespace Zov::Platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const ProjectFuzz::Form form = ProjectFuzz::FormOf(data[0]);
    std::unique_ptr<SerialObject> object;
    try {
        object = ProjectFuzz::Load(form, std::vector<uint8_t>(data + 1, data + size));
    } catch (const ArchiveException&) {
        return 0;
    } catch (const InvalidArgumentException&) {
        return 0;
    }
    if (!object) return 0;

    // Loading reverses keys that share a bucket, so the stored form repeats every second round.
    const auto first = ProjectFuzz::Store(form, object.get());
    auto once = ProjectFuzz::Load(form, first);
    auto twice = ProjectFuzz::Load(form, ProjectFuzz::Store(form, once.get()));
    if (ProjectFuzz::Store(form, twice.get()) != first) std::abort();

    if (auto* project = dynamic_cast<CZovKVTConfigFileEx*>(object.get())) {
        // Entries below whatever the file holds, then a replaced tree: nothing may reach a
        // deleted object.
        for (int64_t id = 0; id < 64; ++id) {
            for (int64_t type : {3, 6, 7, 8, 5}) project->AddEntry(type, id, 1000 + id * 8 + type, u"k", u"0");
            if (CZovKVTConfigParamBase* node = project->GetParamById(id)) (void)node->GetName();
        }
        if (project->GetODXFileCount() > 0) project->RemoveODXFileByIndex(0);
        for (int64_t id = 0; id < 2000; ++id)
            if (CZovKVTConfigServiceEx* service = project->GetServiceById(id)) (void)service->GetODXId();
    }
    return 0;
}
