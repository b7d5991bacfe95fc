#pragma once
// Thread-safe ring buffer of an in-process connection end. Two manual-reset events follow its
// state so that any number of threads can wait on it: write-ready while it has room, read-ready
// while it holds bytes. The fill level is also kept in an atomic, so that a reader polling for
// bytes does not take the lock the writer needs (a polling reader would otherwise put the writer
// to sleep on the lock and need a second wake-up to let it go on).

#include <Zov/Platform/Event.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Zov::Socket {

class CBuffer {
public:
    static constexpr uint32_t kDefaultSize = 8192;

    CBuffer();
    virtual ~CBuffer();
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

    // Moves the stored bytes into storage of the new size; refused when they would not fit.
    virtual bool SetSize(uint32_t size);
    virtual uint32_t GetSize();
    virtual uint32_t GetUsed();
    virtual bool GetCanWrite();
    virtual bool GetCanRead();
    // Stores as many of the bytes as fit; returns how many (0 when full).
    virtual int Write(const void* data, int length);
    // Copies out up to length stored bytes; unless peek, they leave the buffer. Returns how many.
    virtual int Read(void* buffer, int length, bool peek);
    // Adds the bytes in front of (front) or behind the stored ones, growing the buffer when they
    // would not fit; returns the buffer's size.
    virtual int Merge(void* data, int length, bool front);
    virtual Zov::Platform::Event* GetWriteReadyEvent();
    virtual Zov::Platform::Event* GetReadReadyEvent();

private:
    int WriteLocked(const uint8_t* data, uint32_t length);
    int ReadLocked(uint8_t* out, uint32_t length, bool peek);
    int MergeLocked(void* data, int length, bool front);
    // Publishes the fill level for the lock-free queries.
    void PublishLocked();
    // Brings the events in line with the published state; called without the lock.
    void UpdateEvents();
    void ResizeLocked(uint32_t size);

    // Set from the start: a buffer of size 0 has no room, but no one looks before the constructor
    // gives it its size.
    Zov::Platform::Event m_writeReady{Zov::Platform::Event::ResetMode::Manual, true};
    Zov::Platform::Event m_readReady{Zov::Platform::Event::ResetMode::Manual};
    std::mutex m_lock;
    // m_size (high half) and m_used (low half) for the lock-free queries; written under the lock,
    // in one piece so that a query never sees a resize half done.
    std::atomic<uint64_t> m_state{0};
    uint32_t m_size = 0;
    uint32_t m_readPosition = 0;
    uint32_t m_writePosition = 0;
    uint32_t m_used = 0;
    std::vector<uint8_t> m_storage;
    // True once write-ready has been reset (the buffer was full): from then on every update sets
    // or resets it; before, it is set and left alone.
    std::atomic<bool> m_writeReadyReset{false};
};

}  // namespace Zov::Socket
