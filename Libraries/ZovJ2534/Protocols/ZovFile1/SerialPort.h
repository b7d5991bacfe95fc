#pragma once
// A serial COM port opened with the client's five settings words, over termios. COM<n> is the
// device that the setting ZOV_COM<n> names, else /dev/ttyS<n>.

#include "Zov/J2534/ProtocolLibrary.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Zov::File1 {

// The five u32 words (20 bytes, little-endian) of a serial port's settings.
struct SerialSettings {
    static constexpr size_t kSize = 20;
    uint32_t port = 0;       // 0 to 255
    uint32_t baudRate = 0;   // 110 to 115200 (the platform's list)
    uint32_t parityWord = 0; // bit 0: parity checking on
    uint8_t lineControl = 0; // 0: DTR on, RTS off; 1: DTR off, RTS on; else both off
    uint8_t dataBits = 8;
    uint8_t parity = 0;      // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t stopBits = 0;    // 0 one, 1 one and a half (two here), 2 two
    uint32_t last = 0;       // only its low byte is kept; not compared

    static SerialSettings Read(const uint8_t* bytes);
    // Equal in everything but the last word.
    bool SamePort(const SerialSettings& other) const;
};

// The device of COM<port>.
std::string SerialDevice(uint32_t port);

// One system read of a port: up to `capacity` bytes into `buffer`, their number in `got`; false
// when the read failed.
using SerialReadOnce = std::function<bool(uint8_t* buffer, size_t capacity, size_t& got)>;

// Gathers an answer from reads of `readOnce`: a read that failed or got nothing counts as an
// empty one; the answer ends when a read ends with CR LF, when a read would overfill `capacity`
// (its bytes are not kept), after ten empty reads in a row, or when the retrigger event is set.
// kNegResponse when the last read succeeded and nothing came; 0 otherwise.
uint32_t GatherSerialAnswer(const SerialReadOnce& readOnce, std::vector<uint8_t>& out, size_t capacity,
                            ZovRetriggerEvent* retrigger);

class SerialPort {
public:
    explicit SerialPort(const SerialSettings& settings) : settings_(settings), rtsRaised_(uint8_t(settings.last)) {}
    ~SerialPort() { Close(); }
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // False for a port number above 255, a baud rate outside the list, settings the line cannot
    // take, or a device that does not open.
    bool Open();
    bool IsOpen() const { return fd_ >= 0; }
    // Raises RTS for the time of the transmission; true when every byte went out.
    bool Write(const uint8_t* bytes, size_t count);
    // Gathers an answer (GatherSerialAnswer) from reads with the given total time-out and the
    // port's interval time-out, then discards what the port still holds.
    uint32_t Read(std::vector<uint8_t>& out, size_t capacity, uint32_t totalTimeoutMs, ZovRetriggerEvent* retrigger);
    void SetIntervalTimeout(uint32_t ms) { intervalMs_ = ms; }
    void Close();

    const SerialSettings& Settings() const { return settings_; }

private:
    // One system read: waits up to `totalMs` for the first byte, then takes bytes while each
    // follows the one before within the interval time-out.
    bool ReadOnce(uint8_t* buffer, size_t capacity, uint32_t totalMs, size_t& got);
    void SetModemLine(int line, bool on);

    SerialSettings settings_;
    int fd_ = -1;
    uint8_t rtsRaised_ = 0;
    uint32_t intervalMs_ = 100;
};

}  // namespace Zov::File1
