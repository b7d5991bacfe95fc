// Runs the passes of a layer document over arbitrary documents: the diagnostic-layer-container
// load (with the project's bookkeeping tables and a table of content), the table-of-content pass,
// the diag-layer check and the schema-location pass. Every input must end in a result code, never
// a crash, hang or leak.

#include "ZovKVTOdxReader/Sax/ZovHandlerDiagLayerCheck.h"
#include "ZovKVTOdxReader/Sax/ZovHandlerDlcLoad.h"
#include "ZovKVTOdxReader/Sax/ZovHandlerGetSchema.h"
#include "ZovKVTOdxReader/Sax/ZovHandlerTableOfContent.h"
#include "ZovKVTOdxReader/Sax/ZovSaxParser.h"
#include "ZovKVTOdxReader/Sax/ZovTableOfContent.h"
#include "ZovKVTOdxReader/ZovHandlerIdRef.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace {

struct Platform {
    Platform() { xercesc::XMLPlatformUtils::Initialize(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Platform platform;
    CZovSaxParser parser(std::filesystem::temp_directory_path(), false);
    xercesc::MemBufInputSource source(data, size, u"fuzz");

    CZovTableOfContent table;
    CZovHandlerTableOfContent toc;
    toc.SetTableOfContent(&table);
    parser.Parse(toc, source);

    {
        CZovHandlerIdRef ids;
        CZovHandlerDlcLoad::IdFlags pending(97), loaded(97), specs(97);
        CZovHandlerDlcLoad load;
        load.SetIdRef(&ids);
        load.SetPendingIds(&pending);
        load.SetLoadedIds(&loaded);
        load.SetComparamSpecIds(&specs);
        load.SetTableOfContent(&table);
        parser.Parse(load, source);
    }

    CZovHandlerDiagLayerCheck check(u"BV");
    parser.Parse(check, source);
    CZovHandlerGetSchema schema;
    parser.Parse(schema, source);
    return 0;
}
