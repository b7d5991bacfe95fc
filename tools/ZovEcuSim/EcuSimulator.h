#pragma once
// The ECU simulator: an ISO 15765-2 node on a virtual CAN net (or a KWP 2000 node on its
// virtual K-Line) that answers requests from its table (EcuTable.h). It receives single and segmented requests (sending its own flow
// control), and sends single or segmented answers under the tester's flow control. Runs on a
// thread of its own until stopped or destroyed. The ISO-TP rules are those of the shared receiver
// and sender (Zov/IsoTp/IsoTpTransfer.h); the faults a table asks for are made here.

#include "EcuTable.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace Zov::EcuSim {

class Simulator {
public:
    explicit Simulator(Table table);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens the node on its net and starts answering; false with `error` when the net cannot
    // be opened.
    bool Start(std::string& error);
    void Stop();
    // Requests received completely so far.
    uint64_t Requests() const { return requests_.load(); }

private:
    void Run();
    // The next frame from the tester as on the bus (address byte included); false once
    // `deadline` passed or the node is stopped.
    bool ReadFrame(Bytes& frame, std::chrono::steady_clock::time_point deadline);
    bool SendFrame(const uint8_t* data, size_t length);
    // Sends `payload` behind the address byte, padded as the table says.
    bool Send(const Bytes& payload);
    // Sends the wait frames and the flow control frame `frame`, each after the table's delay.
    bool SendFlowControl(const uint8_t* frame, size_t length);
    void Answer(const Answer& answer);
    bool Pause(uint32_t ms);
    // The K-Line node (KLineNode.cpp).
    void RunKLine();
    bool ReadKLineFrame(Bytes& frame);
    void AnswerKLine(const EcuSim::Answer& answer, uint8_t tester);

    Table table_;
    int32_t handle_ = 0;
    int32_t timeoutMs_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> requests_{0};
    bool woken_ = false;   // K-Line: a wake-up pattern came since the last StartCommunication
    bool started_ = false; // K-Line: the communication was started
    std::thread thread_;
};

}  // namespace Zov::EcuSim
