/*
 * Drives the pass-through library as an application would, through function pointers, with byte
 * vectors in place of raw message records. PassThru loads the library and binds every pointer in
 * its constructor; PassThruTest owns one for each test and adds the usual sequence on top. Channel
 * connects, attaches a protocol library and then hands it a script; Write sends one request on the
 * id it returns. The ids gather in channels_, which TearDown uses to disconnect them before the
 * bus fixture cleans up.
 */
#pragma once
// The pass-through library loaded by name, its entry points bound by ordinal, over the
// virtual bus of the test process.

#include "VirtualBusFixture.h"

#include "Zov/J2534/ProtocolLibrary.h"
#include "Zov/J2534/ZovPassThru.h"
#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/SharedLibrary.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// Only its address matters: LoadBeside takes it as the reference point for "beside".
inline void PassThruAnchor() {}

struct PassThru {
    // The pointers below lead into this library's code, so they are valid only while lib lives.
    Zov::Platform::SharedLibrary lib;
    PFN_PassThruConnect connect;
    PFN_PassThruDisconnect disconnect;
    PFN_PassThruReadMsgs read;
    PFN_PassThruWriteMsgs write;
    PFN_PassThruStartPeriodicMsg startPeriodic;
    PFN_PassThruStopPeriodicMsg stopPeriodic;
    PFN_PassThruStartMsgFilter startFilter;
    PFN_PassThruStopMsgFilter stopFilter;
    PFN_PassThruSetProgrammingVoltage voltage;
    PFN_PassThruReadVersion version;
    PFN_PassThruGetLastError lastError;
    PFN_PassThruIoctl ioctl;
    PFN_PassThruStartMsgFilter startFilterPreConfig;
    PFN_PassThruWriteMsgs writeLarge;

    PassThru() { Bind(lib.LoadBeside("ZOV00132.dll", reinterpret_cast<const void*>(&PassThruAnchor))); }
    // The library's copy in `folder`: an instance of its own, which loads what it loads by name
    // from that folder first.
    explicit PassThru(const std::filesystem::path& folder) { Bind(lib.Load("ZOV00132.dll", folder)); }
    void Bind(Zov::Platform::LibraryStatus loaded) {
        EXPECT_EQ(loaded, Zov::Platform::LibraryStatus::Success) << lib.LastError();
        connect = lib.FunctionByOrdinal<PFN_PassThruConnect>(1);
        disconnect = lib.FunctionByOrdinal<PFN_PassThruDisconnect>(2);
        read = lib.FunctionByOrdinal<PFN_PassThruReadMsgs>(3);
        write = lib.FunctionByOrdinal<PFN_PassThruWriteMsgs>(4);
        startPeriodic = lib.FunctionByOrdinal<PFN_PassThruStartPeriodicMsg>(5);
        stopPeriodic = lib.FunctionByOrdinal<PFN_PassThruStopPeriodicMsg>(6);
        startFilter = lib.FunctionByOrdinal<PFN_PassThruStartMsgFilter>(7);
        stopFilter = lib.FunctionByOrdinal<PFN_PassThruStopMsgFilter>(8);
        voltage = lib.FunctionByOrdinal<PFN_PassThruSetProgrammingVoltage>(9);
        version = lib.FunctionByOrdinal<PFN_PassThruReadVersion>(10);
        lastError = lib.FunctionByOrdinal<PFN_PassThruGetLastError>(11);
        ioctl = lib.FunctionByOrdinal<PFN_PassThruIoctl>(12);
        // Ordinal 13 is left out because the library exports nothing there.
        startFilterPreConfig = lib.FunctionByOrdinal<PFN_PassThruStartMsgFilter>(14);
        writeLarge = lib.FunctionByOrdinal<PFN_PassThruWriteMsgs>(15);
    }
    std::string LastError() {
        // Zero-filled, so a call that writes no text yields an empty string. Fetching also empties
        // the library's text, so a second call returns "".
        char text[80] = {};
        lastError(text);
        return text;
    }
};

// The copy is unchecked: data must fit the record's Data array. Fields not set here are 0, and the
// default protocol 6 matches the one Channel connects with.
inline PASSTHRU_MSG Msg(const std::vector<uint8_t>& data, uint32_t protocolId = 6) {
    PASSTHRU_MSG m{};
    m.ProtocolID = protocolId;
    m.DataSize = uint32_t(data.size());
    std::memcpy(m.Data, data.data(), data.size());
    return m;
}

inline std::vector<uint8_t> DataOf(const PASSTHRU_MSG& m) { return {m.Data, m.Data + m.DataSize}; }

inline std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) {
        // High half first: 0x3E gives "3E", the form in which scripts spell requests.
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

class PassThruTest : public VirtualBusTest {
protected:
    void TearDown() override {
        // Ids a test has closed itself are refused here, which is harmless as results are ignored;
        // LastError then clears the text that leaves.
        for (uint32_t c : channels_) pt.disconnect(c);
        pt.LastError();
        VirtualBusTest::TearDown();
    }
    // A generic channel (internal codes) on `library` with `script`.
    uint32_t Channel(const char* library = "ZovTestProt", const std::string& script = "") {
        uint32_t id = 0;
        // Flag 0x200 selects internal codes: a read that finds nothing answers 9 here, but 7 on a
        // channel without the flag.
        EXPECT_EQ(pt.connect(6, 0x200, &id), 0u);
        // Recorded before the library is attached, so TearDown closes the channel even if a later
        // step fails.
        channels_.push_back(id);
        // The attach must precede the script, which is addressed to the attached library.
        EXPECT_EQ(pt.ioctl(id, 0x20000, const_cast<char*>(library), nullptr), 0u);
        if (!script.empty()) {
            EXPECT_EQ(pt.ioctl(id, kProtConfigProtocolSetup, const_cast<char*>(script.c_str()), nullptr), 0u);
        }
        return id;
    }
    // The default time-out is far beyond any answer the tests script: a loaded machine may hold
    // the layer's worker, and only tests of time-outs name theirs.
    uint32_t Write(uint32_t channel, const std::vector<uint8_t>& data, uint32_t timeoutMs = 10000) {
        PASSTHRU_MSG m = Msg(data);
        uint32_t n = 1;
        // The result is returned unchecked, because many tests expect a particular failure code.
        return pt.write(channel, &m, &n, timeoutMs);
    }

    PassThru pt;
    std::vector<uint32_t> channels_;
};
