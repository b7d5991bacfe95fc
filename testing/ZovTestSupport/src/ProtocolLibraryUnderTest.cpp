/*
 * Loads a protocol library, binds its entry points by name and reads its answers while checking
 * them against the interface's rules. Loaded keeps one object per path string and hands it to
 * later callers. ReadAnswer calls ReadPiece and joins the data until a piece has no count or
 * breaks a rule, or the limit is reached. Failures come back as text, in m_loadError or a
 * violation.
 */
#include "Zov/TestSupport/ProtocolLibraryUnderTest.h"

#include "Zov/Platform/ByteCodec.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>

namespace Zov::TestSupport {

const ProtocolLibraryUnderTest& ProtocolLibraryUnderTest::Loaded(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<const ProtocolLibraryUnderTest>> loaded;
    std::lock_guard<std::mutex> lock(mutex);
    auto& entry = loaded[path];
    // A failed load is kept too, so a later call gets the same LoadError without another try.
    // make_unique could not reach the private constructor.
    if (!entry) entry.reset(new ProtocolLibraryUnderTest(path));
    return *entry;
}

ProtocolLibraryUnderTest::ProtocolLibraryUnderTest(const std::string& path) {
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* error = ::dlerror();
        m_loadError = error ? error : "cannot load " + path;
        return;
    }
    auto bind = [&](const char* name) {
        void* symbol = ::dlsym(module, name);
        // Missing names add up, as in "no A, no B", and binding goes on with the rest.
        if (!symbol) m_loadError += std::string(m_loadError.empty() ? "" : ", ") + "no " + name;
        return symbol;
    };
    config = reinterpret_cast<PFN_PConfig>(bind(kPConfigName));
    request = reinterpret_cast<PFN_POnServiceRequest>(bind(kPOnServiceRequestName));
    response = reinterpret_cast<PFN_POnServiceResponse>(bind(kPOnServiceResponseName));
    startFilter = reinterpret_cast<PFN_POnStartMsgFilter>(bind(kPOnStartMsgFilterName));
    stopFilter = reinterpret_cast<PFN_POnStopMsgFilter>(bind(kPOnStopMsgFilterName));
    close = reinterpret_cast<PFN_PClose>(bind(kPCloseName));
}

void ProtocolLibraryUnderTest::CloseHandles(uint32_t lastHandle, IZovCanDrvApi* can) const {
    if (!close) return;
    for (uint32_t handle = 1; handle <= lastHandle; ++handle) close(handle, can);
}

ResponsePiece ProtocolLibraryUnderTest::ReadPiece(uint32_t handle, uint32_t timeoutMs, IZovCanDrvApi* can) const {
    ResponsePiece piece;
    if (!response) {
        piece.violation = "no POnServiceResponse";
        return piece;
    }
    std::vector<uint8_t> area(kProtResponseCapacity, 0xEE);
    piece.rxStatus = 7;  // values the library must overwrite
    piece.timestamp = 7;
    piece.result = response(handle, 0, 0, area.data(), &piece.size, &piece.rxStatus, &piece.extraIndex,
                            &piece.timestamp, timeoutMs, can);
    auto fail = [&](const std::string& what) {
        // Keeps the first broken rule only, so the order of the checks below decides which one is
        // reported.
        if (piece.violation.empty()) piece.violation = what;
    };
    if (piece.result != 0) fail("result " + std::to_string(piece.result));
    if (piece.rxStatus != 0) fail("receive status " + std::to_string(piece.rxStatus));
    if (piece.timestamp != 0) fail("time stamp " + std::to_string(piece.timestamp));
    // Must come before both values serve as offsets: past this check extraIndex <= size <=
    // capacity, so the count and the data are read within area.
    if (piece.size > kProtResponseCapacity || piece.extraIndex > piece.size) {
        fail("size " + std::to_string(piece.size) + " with extra data index " + std::to_string(piece.extraIndex));
        return piece;
    }
    // Size 12 with index 8 means 8 data bytes and a 4-byte count, so more follows; size 8 with
    // index 8 is the last piece.
    piece.hasCount = piece.size != piece.extraIndex;
    if (piece.hasCount) {
        if (piece.size == piece.extraIndex + 4)
            piece.count = Zov::Platform::LoadLE32(area.data() + piece.extraIndex);
        else
            fail("a count of " + std::to_string(piece.size - piece.extraIndex) + " bytes");
    }
    piece.data.assign(area.begin(), area.begin() + piece.extraIndex);
    return piece;
}

ResponseAnswer ProtocolLibraryUnderTest::ReadAnswer(uint32_t handle, size_t maxPieces, IZovCanDrvApi* can) const {
    ResponseAnswer answer;
    while (answer.pieces < maxPieces) {
        ResponsePiece piece = ReadPiece(handle, 100, can);
        ++answer.pieces;
        answer.data.insert(answer.data.end(), piece.data.begin(), piece.data.end());
        if (answer.violation.empty() && !piece.violation.empty())
            answer.violation = "piece " + std::to_string(answer.pieces) + ": " + piece.violation;
        if (!piece.hasCount || !piece.violation.empty()) return answer;
    }
    // With maxPieces 3, a third piece without a count has returned above; a third one with a count
    // ends here.
    if (answer.violation.empty()) answer.violation = "more than " + std::to_string(maxPieces) + " pieces";
    return answer;
}

}  // namespace Zov::TestSupport
