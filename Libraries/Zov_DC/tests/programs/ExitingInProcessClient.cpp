// A client with the runtime in its own process (connected with base port 0, as any client of the
// library does) that ends while its objects live: its channel runs a service of the sample
// database cyclically on the sample ECU's net (1, or the net given: 102 is a D-PDU API's, 150 an
// RP1210 library's, 71 a J2534 interface library's in the device map beside this program; with a
// database of a K-Line protocol in the ODX folder, a K-Line's).
//
//   ZovDcExitingClient running [net]   calls std::exit(0) with the cyclic run going
//   ZovDcExitingClient stopped [net]   calls std::exit(0) right after StopCyclic
//   ZovDcExitingClient return [net]    returns 0 from main with the cyclic run going
//   ZovDcExitingClient thread [net]    another thread calls std::exit(0) while this one waits for
//                                      the answer of a service executed on a second channel
//
// Prints "exiting <pid>" just before it exits. Exit code 1 (with the reason) when the run could
// not be set going, 2 for an argument it does not take.

#include "InProcessClientProgram.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using namespace Zov::DC;
using namespace std::chrono_literals;
using ClientProgram::Fail;
using ClientProgram::Failure;
using ClientProgram::StatusRead;

namespace {

enum class Ending { kRunning, kStopped, kReturn, kThread };

bool ParseEnding(const char* text, Ending& ending) {
    const struct {
        const char* name;
        Ending ending;
    } endings[] = {{"running", Ending::kRunning}, {"stopped", Ending::kStopped}, {"return", Ending::kReturn},
                   {"thread", Ending::kThread}};
    for (const auto& e : endings)
        if (std::strcmp(text, e.name) == 0) {
            ending = e.ending;
            return true;
        }
    return false;
}

void SayExiting() {
    std::printf("exiting %d\n", int(::getpid()));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Ending ending{};
    char* netEnd = nullptr;
    const long net = argc == 3 ? std::strtol(argv[2], &netEnd, 10) : 1;
    if (argc < 2 || argc > 3 || !ParseEnding(argv[1], ending) || (argc == 3 && (*netEnd || net <= 0))) {
        std::fprintf(stderr, "usage: %s running|stopped|return|thread [net]\n", argv[0]);
        return 2;
    }
    auto [collection, channel, failure] = ClientProgram::ConnectInProcess();
    if (!channel) return Fail(failure);
    IError* error = nullptr;

    auto service = StatusRead(net);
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

    switch (ending) {
        case Ending::kRunning: break;
        case Ending::kStopped:
            channel->StopCyclic(&error);
            if (error) return Fail("stop: " + Failure(error));
            break;
        case Ending::kReturn: SayExiting(); return 0;
        case Ending::kThread: {
            ComPtr<IDataCollectionChannel> second;
            collection->GetNewDataCollectionChannel(second.Out());
            if (!second) return Fail("no second data collection channel");
            second->SetTimeout(20);
            auto once = StatusRead(net);
            IServiceConfigured* executed = once.Get();
            std::atomic<bool> executing{false};
            std::thread exiting([&executing] {
                executing.wait(false);
                SayExiting();
                std::exit(0);
            });
            executing = true;
            executing.notify_one();
            // Ended by the exit: whatever it returns, the process ends by that thread's exit alone.
            second->ExecuteService(&executed, 2, 0, -1, &error);
            exiting.join();
            return Fail("the exiting thread returned");
        }
    }
    SayExiting();
    std::exit(0);
}
