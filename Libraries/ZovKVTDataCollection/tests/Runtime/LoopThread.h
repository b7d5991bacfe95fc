#pragma once
// A thread with a message loop on which a test runs code, as a host runs the runtime on its
// main thread: the runtime's listening sockets notify the thread that started it.

#include <Zov/Platform/ThreadMessage.h>

#include <functional>
#include <future>
#include <thread>

namespace KVTTest {

class LoopThread {
public:
    LoopThread() {
        std::promise<void> ready;
        auto started = ready.get_future();
        m_thread = std::thread([this, &ready] {
            Zov::Platform::MessageLoop loop;
            loop.OnMessage(kRun, [](const Zov::Platform::Message& m) {
                (*reinterpret_cast<std::function<void()>*>(m.wParam))();
                return Zov::Platform::LResult(0);
            });
            m_id = loop.Id();
            ready.set_value();
            loop.Run();
        });
        started.wait();
    }
    ~LoopThread() {
        Zov::Platform::PostQuitMessage(m_id, 0);
        m_thread.join();
    }

    // Runs the function on the thread and waits for it.
    void Run(std::function<void()> function) {
        std::promise<void> done;
        std::function<void()> call = [&] {
            function();
            done.set_value();
        };
        Zov::Platform::PostThreadMessage(m_id, kRun, reinterpret_cast<Zov::Platform::WParam>(&call), 0);
        done.get_future().wait();
    }

private:
    static constexpr Zov::Platform::MessageId kRun = Zov::Platform::kWmUser + 100;
    std::thread m_thread;
    Zov::Platform::ThreadId m_id = 0;
};

}  // namespace KVTTest
