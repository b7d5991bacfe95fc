#pragma once
// The one call through which a logical channel turns the decoded responses of an execution into
// StdResponse (200) messages and the structure announcements (702) that go with them.

#include <Zov/KVTDataCollection/Service/ZovKVTService.h>

#include <Zov/KVT/CommLayer/MessageRecords.h>

#include <vector>

class CZovKVTControlChannel;
class CZovKVTConfigFileEx;
class CZovKVTConfigServiceEx;
class CZovODXService;
class CZovODXDiagLayerContainer;

struct ZovKVTConversionInput {
    const StdServiceExMessage& request;
    CZovKVTControlChannel* control;  // its project lock guards ids of new project nodes
    CZovKVTConfigFileEx* project;
    CZovKVTConfigServiceEx* serviceEntry;
    CZovODXService* odxService;
    CZovODXDiagLayerContainer* container;  // its reader/writer lock guards reading the ODX model
};

// Appends one message per converted response, in list order, each with isLast set; decoded
// responses that match no response of the service are dropped. Announcements of project nodes
// made on the way go to `announcements` (one entry per response that made any).
void fn_ConvertResponses(const ZovKVTConversionInput& input, const KVTDataResponseList& responses,
                         std::vector<StdResponseMessage>& messages,
                         std::vector<OdxStructureCountMessage>& announcements);
