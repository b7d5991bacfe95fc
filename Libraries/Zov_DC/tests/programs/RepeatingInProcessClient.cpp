// A client with the runtime in its own process (connected with base port 0, as any client of the
// library does) that runs the sample's status read on the sample ECU many times, one execution
// after the other: what a busy client in a container does.
//
//   ZovDcRepeatingClient <count>
//
// Exit code 0 when every execution brought the ECU's answer, 1 (with what went wrong first) when
// one did not, 2 for arguments it does not take.

#include "InProcessClientProgram.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Zov::DC;
using ClientProgram::Fail;
using ClientProgram::Failure;

int main(int argc, char** argv) {
    char* end = nullptr;
    errno = 0;
    const long count = argc == 2 ? std::strtol(argv[1], &end, 10) : 0;
    if (argc != 2 || errno != 0 || end == argv[1] || *end != '\0' || count < 1) {
        std::fprintf(stderr, "usage: %s <count>\n", argv[0]);
        return 2;
    }
    auto [collection, channel, failure] = ClientProgram::ConnectInProcess();
    if (!channel) return Fail(failure);
    IError* error = nullptr;

    for (long i = 0; i < count; ++i) {
        auto service = ClientProgram::StatusRead(1);
        IServiceConfigured* executed = service.Get();
        channel->ExecuteService(&executed, 2, 0, VARIANT_TRUE, &error);
        if (error) return Fail("execution " + std::to_string(i + 1) + ": " + Failure(error));
        ULONG answers = 0;
        service->GetResponseCount(&answers);
        ComPtr<IResponse> response;
        if (answers == 1) service->GetResponseByIndex(0, response.Out());
        BSTR id = nullptr;
        if (response) response->GetID(&id);
        const bool answered = id && BstrView(id) == u"BV_DemoEcu.PR_ReadEcuStatus";
        SysFreeString(id);
        if (!answered)
            return Fail("execution " + std::to_string(i + 1) + ": " + std::to_string(answers) +
                        " responses, not the status");
    }
    channel->Disconnect();
    channel.Reset();
    collection->Disconnect();
    std::printf("%ld executions answered\n", count);
    return 0;
}
