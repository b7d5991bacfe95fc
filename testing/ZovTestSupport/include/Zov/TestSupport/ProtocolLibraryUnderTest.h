#pragma once
// A protocol library loaded by its full path as the generic protocol layer loads it (its entry
// points bound by name), for the tests that call it directly. Needs the bus stack's headers:
// a test program that includes this links ZovPassThruHeaders or ZovCanDrvApi.

#include "Zov/J2534/ProtocolLibrary.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zov::TestSupport {

// One message read through POnServiceResponse.
struct ResponsePiece {
    uint32_t result = 0;
    std::vector<uint8_t> data;  // the bytes before the extra data index
    uint32_t size = 0;
    uint32_t rxStatus = 0;
    uint32_t extraIndex = 0;
    uint32_t timestamp = 0;
    bool hasCount = false;  // a piece followed by more carries the bytes that remained before it
    uint32_t count = 0;
    // What breaks the interface's rules for an answer of a host-side library (result 0, receive
    // status and time stamp 0, size within the capacity, a count of exactly 4 bytes behind the
    // data); empty when nothing does.
    std::string violation;
};

// An answer read piece by piece until one without a count.
struct ResponseAnswer {
    std::vector<uint8_t> data;
    size_t pieces = 0;
    std::string violation;  // the first piece's that broke a rule, or that the pieces never ended
};

class ProtocolLibraryUnderTest {
  public:
    // The library at `path`, loaded once per process and never unloaded (its threads and
    // shared objects may outlive a test). Entry points it lacks stay null; LoadError says why.
    static const ProtocolLibraryUnderTest& Loaded(const std::string& path);

    PFN_PConfig config = nullptr;
    PFN_POnServiceRequest request = nullptr;
    PFN_POnServiceResponse response = nullptr;
    PFN_POnStartMsgFilter startFilter = nullptr;
    PFN_POnStopMsgFilter stopFilter = nullptr;
    PFN_PClose close = nullptr;

    const std::string& LoadError() const { return m_loadError; }

    // PClose of handles 1 to `lastHandle`, so that the next test finds the library clean.
    void CloseHandles(uint32_t lastHandle, IZovCanDrvApi* can = nullptr) const;
    ResponsePiece ReadPiece(uint32_t handle, uint32_t timeoutMs = 100, IZovCanDrvApi* can = nullptr) const;
    ResponseAnswer ReadAnswer(uint32_t handle, size_t maxPieces = 200, IZovCanDrvApi* can = nullptr) const;

  private:
    explicit ProtocolLibraryUnderTest(const std::string& path);
    std::string m_loadError;
};

}  // namespace Zov::TestSupport
