#pragma once
// A minimal per-thread message loop for socket tests: it is the notification route, queues each
// posted notification for its thread and delivers it when that thread runs the loop.

#include <Zov/Socket/NotificationRoute.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

class TestMessageLoop : public Zov::Socket::INotificationRoute {
public:
    TestMessageLoop() { Zov::Socket::SetNotificationRoute(this); }
    ~TestMessageLoop() override { Zov::Socket::SetNotificationRoute(nullptr); }

    uint64_t CurrentThread() override {
        static std::atomic<uint64_t> next{1};
        thread_local uint64_t token = next++;
        return token;
    }

    bool Post(uint64_t thread, uint64_t socketId, uint32_t lParam) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            queues_[thread].push_back({socketId, lParam});
            ++posted_;
        }
        wake_.notify_all();
        return true;
    }

    // Delivers this thread's notifications until done() holds or the time-out passes.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        const uint64_t me = CurrentThread();
        for (;;) {
            if (done()) return true;
            Entry entry{};
            {
                std::unique_lock<std::mutex> lock(mutex_);
                auto& queue = queues_[me];
                if (!wake_.wait_until(lock, deadline, [&] { return !queue.empty(); })) return done();
                entry = queue.front();
                queue.pop_front();
            }
            Zov::Socket::DeliverSocketNotification(entry.socketId, entry.lParam);
        }
    }

    // Delivers what is queued for this thread now and what arrives within the time-out.
    void RunFor(std::chrono::milliseconds time) {
        RunUntil([] { return false; }, time);
    }

    size_t Posted() {
        std::lock_guard<std::mutex> guard(mutex_);
        return posted_;
    }

private:
    struct Entry {
        uint64_t socketId;
        uint32_t lParam;
    };
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<uint64_t, std::deque<Entry>> queues_;
    size_t posted_ = 0;
};
