#pragma once
// What the test programs that are clients with the runtime in their own process share: their
// connection (made as any client of the library connects in process), the sample's status read,
// and how they say what went wrong.

#include <Zov_DC/DataCollection.h>
#include <Zov_DC/ParamStruct.h>
#include <Zov_DC/Service.h>

#include <cstdio>
#include <string>

namespace ClientProgram {

using namespace Zov::DC;

// Takes over an error object: its code and extended code ("" when there is none).
inline std::string Failure(IError*& error) {
    if (!error) return {};
    EErrorCode code{};
    error->GetErrorCode(&code);
    ULONG extended = 0;
    error->GetExtendedCode(&extended);
    error->Release();
    error = nullptr;
    char text[64];
    std::snprintf(text, sizeof text, "error %d, extended code 0x%lX", int(code), static_cast<unsigned long>(extended));
    return text;
}

// Says what went wrong; the exit code of a program that failed.
inline int Fail(const std::string& what) {
    std::printf("%s\n", what.c_str());
    return 1;
}

// The sample's status read (service 4), by its database id in the runtime's ODX folder.
inline ComPtr<CServiceConfigured> StatusRead(long net) {
    auto request = ComPtr<CParamStruct>::Attach(CreateParamStructObject());
    request->SetShortName(Bstr(u"Request").Get());
    auto service = ComPtr<CServiceConfigured>::Attach(CreateServiceConfiguredObject());
    service->SetID(Bstr(u"BV_DemoEcu.DS_ReadEcuStatus").Get());
    service->SetParamRequest(request.Get());
    service->SetOdxFileName(Bstr(u"DemoEcu.odx").Get());
    service->SetNet(net);
    return service;
}

// The runtime started in this process and a data collection channel of it, each with a time-out
// of 20 s; without the channel, `failure` says why.
struct InProcessConnection {
    ComPtr<CDataCollection> collection;
    ComPtr<IDataCollectionChannel> channel;
    std::string failure;
};

inline InProcessConnection ConnectInProcess() {
    InProcessConnection c;
    c.collection = ComPtr<CDataCollection>::Attach(CreateDataCollectionObject());
    c.collection->SetTimeout(20);
    IError* error = nullptr;
    c.collection->ConnectEx(Bstr(u"localhost").Get(), 7, Bstr(u"").Get(), 0, &error);
    if (error) {
        c.failure = "connect: " + Failure(error);
        return c;
    }
    c.collection->GetNewDataCollectionChannel(c.channel.Out());
    if (!c.channel) {
        c.failure = "no data collection channel";
        return c;
    }
    c.channel->SetTimeout(20);
    return c;
}

}  // namespace ClientProgram
