#pragma once
// Keeps the XML parser library initialised while it lives. The library is initialised once for
// the whole process as this library loads (see XmlPlatform.cpp); the library's count pairs the
// further, nested initialisations, so users may overlap; the calls are not safe against each
// other, so every user in the process (the ODX reader's loads, the DOM users beside it) takes
// turns for them through this one class, which lives in this one shared library for that reason.

#include <cstdint>
#include <stdexcept>

// What the library's panics throw in this process (in place of ending it): the initialisation or
// the pass under way fails.
class CZovXmlPanic : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CZovXmlPlatform {
public:
    // `unknownFailureCode` is what GetCode answers when the library fails without a code of its own.
    explicit CZovXmlPlatform(uint32_t unknownFailureCode = kUnknownFailure);
    CZovXmlPlatform(const CZovXmlPlatform&) = delete;
    CZovXmlPlatform& operator=(const CZovXmlPlatform&) = delete;
    ~CZovXmlPlatform();
    // 0, or the code of the library's initialisation failure (`unknownFailureCode` for a panic or
    // exhausted memory). A library whose first initialisation failed stays unusable: every later
    // user gets the failure too.
    uint32_t GetCode() const { return m_code; }

    static constexpr uint32_t kUnknownFailure = 0xFFFFFFFFu;

private:
    uint32_t m_code = 0;
};
