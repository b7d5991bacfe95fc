#pragma once
// How notifications of event-driven TCP sockets reach the thread that owns the socket.
//
// A background poller watches every socket; when an event is due it posts it through the route to
// the owner thread's message queue, and that thread's message loop hands it back to
// DeliverSocketNotification, which calls the socket's event handler there. The route is the one
// seam between the socket layer and the platform's per-thread message queue.

#include <cstdint>

namespace Zov::Socket {

// Message number under which socket notifications travel through a thread's queue.
inline constexpr uint32_t kSocketNotificationMessage = 0x373;

class INotificationRoute {
public:
    virtual ~INotificationRoute();
    // A nonzero token naming the calling thread.
    virtual uint64_t CurrentThread() = 0;
    // Queues the notification (socket id, event in the low 16 bits and the Winsock error in the high
    // 16 bits of lParam) for the thread; false when the thread takes no more messages.
    virtual bool Post(uint64_t thread, uint64_t socketId, uint32_t lParam) = 0;
};

// Installs the route (null: notifications are dropped). The route must outlive every socket that
// posts through it.
void SetNotificationRoute(INotificationRoute* route);
INotificationRoute* GetNotificationRoute();

// Called by the owner thread's message loop for each socket notification it takes off its queue.
// Notifications of sockets closed, detached or destroyed since they were posted are dropped.
void DeliverSocketNotification(uint64_t socketId, uint32_t lParam);

}  // namespace Zov::Socket
