#include <Zov/XmlDom/XmlPlatform.h>

#include <xercesc/util/PanicHandler.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <mutex>
#include <string>

namespace {

std::mutex& Turns() {
    static std::mutex turns;
    return turns;
}

// The library ends the process when it panics, for instance when its static data cannot be built
// for want of memory ("Unknown reason", exit status 255). Here a panic ends only what met it.
class CZovXmlPanicHandler final : public xercesc::PanicHandler {
public:
    void panic(const PanicReasons reason) override {
        throw CZovXmlPanic(std::string("XML parser library: ") + getPanicReasonString(reason));
    }
};

CZovXmlPanicHandler g_panicHandler;

// Under Turns(). The library's first initialisation builds its static data (and character tables
// that take longer than a small load); it is done once and never undone, so that later
// initialisations only count. One that fails half way can be neither undone (the library's
// clean-up trips over what it did not build) nor completed (a second initialisation finds the
// library initialised): the library is then unusable for the rest of the process.
enum class KeptState { kNone, kKept, kBroken };

KeptState& Kept() {
    static KeptState kept = KeptState::kNone;
    return kept;
}

uint32_t KeepInitialised(uint32_t unknownFailureCode) {
    KeptState& kept = Kept();
    if (kept == KeptState::kNone) {
        try {
            xercesc::XMLPlatformUtils::Initialize(xercesc::XMLUni::fgXercescDefaultLocale, nullptr, &g_panicHandler);
            kept = KeptState::kKept;
        } catch (const xercesc::XMLException& e) {
            kept = KeptState::kBroken;
            return e.getCode() != 0 ? uint32_t(e.getCode()) : unknownFailureCode;
        } catch (...) {
            kept = KeptState::kBroken;  // a panic, or exhausted memory
        }
    }
    return kept == KeptState::kKept ? 0 : unknownFailureCode;
}

// Done as the library loads, while memory is plentiful, rather than at the first parse, which may
// come when the process's clients have taken its memory; undone as it unloads (a protocol library
// that links this layer is loaded and unloaded by name, and the parser library's data would
// otherwise be lost with each unload). Later initialisations only count, so the parser library
// ends only once every parse has ended.
class CZovXmlKeptInitialisation {
public:
    CZovXmlKeptInitialisation() {
        std::lock_guard<std::mutex> guard(Turns());
        KeepInitialised(CZovXmlPlatform::kUnknownFailure);
    }
    ~CZovXmlKeptInitialisation() {
        std::lock_guard<std::mutex> guard(Turns());
        if (Kept() != KeptState::kKept) return;
        xercesc::XMLPlatformUtils::Terminate();
        Kept() = KeptState::kNone;
    }
    CZovXmlKeptInitialisation(const CZovXmlKeptInitialisation&) = delete;
    CZovXmlKeptInitialisation& operator=(const CZovXmlKeptInitialisation&) = delete;
};

const CZovXmlKeptInitialisation g_keptInitialisation;

}  // namespace

CZovXmlPlatform::CZovXmlPlatform(uint32_t unknownFailureCode) {
    std::lock_guard<std::mutex> guard(Turns());
    m_code = KeepInitialised(unknownFailureCode);
    if (m_code != 0) return;
    // The library is initialised: this only counts.
    xercesc::XMLPlatformUtils::Initialize();
}

CZovXmlPlatform::~CZovXmlPlatform() {
    if (m_code != 0) return;
    std::lock_guard<std::mutex> guard(Turns());
    xercesc::XMLPlatformUtils::Terminate();
}
