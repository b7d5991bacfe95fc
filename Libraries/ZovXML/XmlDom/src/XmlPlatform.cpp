#include <Zov/XmlDom/XmlPlatform.h>

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

#include <mutex>

namespace {

std::mutex& Turns() {
    static std::mutex turns;
    return turns;
}

}  // namespace

CZovXmlPlatform::CZovXmlPlatform(uint32_t unknownFailureCode) {
    std::lock_guard<std::mutex> guard(Turns());
    try {
        xercesc::XMLPlatformUtils::Initialize();
        // The library's first initialisation builds character tables that take longer than a
        // small load; one initialisation more, never undone, keeps them for the process's life.
        static bool kept = false;
        if (!kept) {
            xercesc::XMLPlatformUtils::Initialize();
            kept = true;
        }
    } catch (const xercesc::XMLException& e) {
        m_code = e.getCode() != 0 ? uint32_t(e.getCode()) : unknownFailureCode;
    }
}

CZovXmlPlatform::~CZovXmlPlatform() {
    if (m_code != 0) return;
    std::lock_guard<std::mutex> guard(Turns());
    xercesc::XMLPlatformUtils::Terminate();
}
