#pragma once
// Every call of a data collection channel that needs the channel's connection, by name: each
// tests the channel's state (lost, then not connected) before it exchanges anything.

#include <Zov_DC/ClientInterfaces.h>

#include <functional>
#include <vector>

namespace DcTest {

using namespace Zov::DC;

struct ChannelCall {
    const char* name;
    std::function<HRESULT(IDataCollectionChannel*, IError**)> call;
};

// The calls with `service` as their service; the finished flag and the layer they return land in
// the caller's variables, which must outlive the calls.
inline std::vector<ChannelCall> StateTestingCalls(IServiceConfigured*& service, VARIANT_BOOL& finished,
                                                  IDiagLayer*& layer) {
    IServiceConfigured** s = &service;
    return {
        {"ExecuteService", [s](IDataCollectionChannel* c, IError** e) { return c->ExecuteService(s, 2, 0, -1, e); }},
        {"ExecuteServiceCyclic",
         [s](IDataCollectionChannel* c, IError** e) { return c->ExecuteServiceCyclic(s, 1, 100, 0, -1, e); }},
        {"StopCyclic", [](IDataCollectionChannel* c, IError** e) { return c->StopCyclic(e); }},
        {"GetCyclicResponse", [s](IDataCollectionChannel* c, IError** e) { return c->GetCyclicResponse(s, -1, e); }},
        {"ExecuteServiceMultiResponse",
         [s, &finished](IDataCollectionChannel* c, IError** e) {
             return c->ExecuteServiceMultiResponse(s, &finished, 2, 0, -1, e);
         }},
        {"GetMultiResponse",
         [s, &finished](IDataCollectionChannel* c, IError** e) { return c->GetMultiResponse(s, &finished, -1, e); }},
        {"GetCurrentEcuVariant",
         [s, &layer](IDataCollectionChannel* c, IError** e) { return c->GetCurrentEcuVariant(*s, &layer, 0, e); }},
        {"SetGenerateTexttableMapping",
         [](IDataCollectionChannel* c, IError** e) { return c->SetGenerateTexttableMapping(-1, e); }},
    };
}

}  // namespace DcTest
