// Runs the two passes of a comparam spec document over arbitrary documents: the wanted-spec check
// and the spec load with its wanted table, then resolves what the load built and reads the spec
// back. Every input must end in a result code (or the model's not-found exception for a dangling
// reference), never a crash, hang or leak.

#include "FuzzResolve.h"
#include "ZovKVTOdxReader/Sax/ZovHandlerComparamCheck.h"
#include "ZovKVTOdxReader/Sax/ZovHandlerComparamSpecLoad.h"
#include "ZovKVTOdxReader/Sax/ZovSaxParser.h"
#include "ZovKVTOdxReader/ZovHandlerIdRef.h"
#include "ZovKVTOdxReader/ZovODXComparam.h"
#include "ZovKVTOdxReader/ZovODXComparamSpec.h"
#include "ZovKVTOdxReader/ZovODXElementId.h"
#include "ZovKVTOdxReader/ZovODXElementIdNotFoundException.h"
#include "ZovKVTOdxReader/ZovODXElementTable.h"
#include "ZovKVTOdxReader/ZovODXObjectNotFoundException.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace {

struct Platform {
    Platform() { xercesc::XMLPlatformUtils::Initialize(); }
};

// The IDs the seed documents use, wanted.
void FillWanted(CZovHandlerComparamSpecLoad::WantedComparamSpecs& wanted) {
    wanted.SetAt(u"CPS", true);
    wanted.SetAt(u"ISO_15765_3_on_ISO_15765_2", true);
    wanted.SetAt(u"DONE", false);
}

// Reads every comparam of the loaded spec the way the engine does.
size_t Walk(const CZovODXComparamSpec& spec) {
    size_t total = spec.GetUnitSpec() ? 1 : 0;
    for (uint32_t i = 0; i < spec.GetComparamCount(); ++i) {
        const CZovODXComparam* comparam = spec.GetComparamByIndex(i).Get();
        if (!comparam) continue;
        total += spec.GetComparamById(comparam->GetID()) ? 1 : 0;
        if (comparam->GetValue()) total += comparam->GetValue()->GetValue().size();
        if (comparam->GetDop()) total += comparam->GetDop()->GetShortName().size();
    }
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Platform platform;
    CZovSaxParser parser(std::filesystem::temp_directory_path(), false);
    xercesc::MemBufInputSource source(data, size, u"fuzz");
    CZovHandlerComparamSpecLoad::WantedComparamSpecs wanted(97);
    FillWanted(wanted);

    CZovHandlerComparamCheck check;
    check.setWantedComparamSpecs(&wanted);
    parser.Parse(check, source);

    CZovHandlerIdRef ids;
    CZovHandlerComparamSpecLoad load;
    load.SetIdRef(&ids);
    load.setWantedComparamSpecs(&wanted);
    if (parser.Parse(load, source) != 0) return 0;
    ResolveCreatedObjects(load);
    auto spec = Zov::Pointer::DynamicPtrCast<CZovODXComparamSpec>(load.GetRootObject());
    if (!spec) return 0;  // a document without a wanted spec loads nothing and still answers 0
    volatile size_t sink = Walk(*spec);
    (void)sink;
    return 0;
}
