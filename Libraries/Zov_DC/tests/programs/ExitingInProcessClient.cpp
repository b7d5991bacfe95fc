// A client with the runtime in its own process (connected with base port 0, as any client of the
// library does) that ends with std::exit while its objects live: its channel runs a service of
// the sample database cyclically on the sample ECU.
//
//   ZovDcExitingClient running   calls std::exit(0) with the cyclic run going
//   ZovDcExitingClient stopped   calls std::exit(0) right after StopCyclic
//
// Prints "exiting <pid>" just before it exits. Exit code 1 (with the reason) when the run could
// not be set going, 2 for an argument it does not take.

#include <Zov_DC/DataCollection.h>
#include <Zov_DC/ParamStruct.h>
#include <Zov_DC/Service.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using namespace Zov::DC;
using namespace std::chrono_literals;

namespace {

// Takes over an error object; its code, or "" when there is none.
std::string Failure(IError*& error) {
    if (!error) return {};
    EErrorCode code{};
    error->GetErrorCode(&code);
    error->Release();
    error = nullptr;
    return "error " + std::to_string(int(code));
}

int Fail(const std::string& what) {
    std::printf("%s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool stopFirst = argc == 2 && std::strcmp(argv[1], "stopped") == 0;
    if (argc != 2 || (!stopFirst && std::strcmp(argv[1], "running") != 0)) {
        std::fprintf(stderr, "usage: %s running|stopped\n", argv[0]);
        return 2;
    }
    auto collection = ComPtr<CDataCollection>::Attach(CreateDataCollectionObject());
    collection->SetTimeout(20);
    IError* error = nullptr;
    collection->ConnectEx(Bstr(u"localhost").Get(), 7, Bstr(u"").Get(), 0, &error);
    if (error) return Fail("connect: " + Failure(error));
    ComPtr<IDataCollectionChannel> channel;
    collection->GetNewDataCollectionChannel(channel.Out());
    if (!channel) return Fail("no data collection channel");
    channel->SetTimeout(20);

    // The sample's status read (service 4), by its database id in the runtime's ODX folder.
    auto request = ComPtr<CParamStruct>::Attach(CreateParamStructObject());
    request->SetShortName(Bstr(u"Request").Get());
    auto service = ComPtr<CServiceConfigured>::Attach(CreateServiceConfiguredObject());
    service->SetID(Bstr(u"BV_DemoEcu.DS_ReadEcuStatus").Get());
    service->SetParamRequest(request.Get());
    service->SetOdxFileName(Bstr(u"DemoEcu.odx").Get());
    service->SetNet(1);
    IServiceConfigured* cyclic = service.Get();
    channel->ExecuteServiceCyclic(&cyclic, 4, 20, 0, VARIANT_FALSE, &error);
    if (error) return Fail("cyclic execution: " + Failure(error));

    // The run goes once the ECU has answered it: its answers come into the buffer.
    ULONG answers = 0;
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         answers == 0 && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(20ms);
        channel->GetCyclicResponse(&cyclic, -1, &error);
        if (error) return Fail("cyclic response: " + Failure(error));
        service->GetResponseCount(&answers);
    }
    if (answers == 0) return Fail("the cyclic run brought no answer");
    if (stopFirst) {
        channel->StopCyclic(&error);
        if (error) return Fail("stop: " + Failure(error));
    }
    std::printf("exiting %d\n", int(::getpid()));
    std::fflush(stdout);
    std::exit(0);
}
