// Zov15765QueuePeer <suffix> <net> <request id hex> <ready event>: takes a ticket in the shared
// request queue, sets the ready event and holds the ticket until killed (at most a minute).

#include "SharedRequestQueue.h"

#include "Zov/J2534/ZovCanDrvApi.h"
#include "Zov/Platform/NamedSync.h"

#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    CZovCanDrvApi can;  // makes the queue's table when it is missing
    if (can.LoadDriver() != 0) return 1;
    uint32_t refused = 0;
    auto queue = Zov::Iso15765::SharedRequestQueue::Open(&can, argv[1], refused);
    if (!queue) return 1;
    const uint32_t index = queue->Claim();
    if (!index) return 1;
    queue->SetNet(index, uint32_t(std::stoul(argv[2])));
    queue->SetKey(index, uint32_t(std::stoul(argv[3], nullptr, 16)), 0, false);
    if (queue->TakeTicket(index) == 0) return 1;
    std::error_code error;
    auto ready = Zov::Platform::NamedEvent::Open(argv[4], true, false, error);
    if (!ready) return 1;
    ready->Set();
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return 0;
}
