#pragma once
// Keeps the XML parser library initialised while it lives (from the first one on, for the rest of
// the process). The library's count pairs nested initialisations, so users may overlap; the calls
// are not safe against each other, so every user in the process (the ODX reader's loads, the DOM
// users beside it) takes turns for them through this one class, which lives in this one shared
// library for that reason.

#include <cstdint>

class CZovXmlPlatform {
public:
    // `unknownFailureCode` is what GetCode answers when the library fails without a code of its own.
    explicit CZovXmlPlatform(uint32_t unknownFailureCode = kUnknownFailure);
    CZovXmlPlatform(const CZovXmlPlatform&) = delete;
    CZovXmlPlatform& operator=(const CZovXmlPlatform&) = delete;
    ~CZovXmlPlatform();
    // 0, or the code of the library's initialisation failure.
    uint32_t GetCode() const { return m_code; }

    static constexpr uint32_t kUnknownFailure = 0xFFFFFFFFu;

private:
    uint32_t m_code = 0;
};
