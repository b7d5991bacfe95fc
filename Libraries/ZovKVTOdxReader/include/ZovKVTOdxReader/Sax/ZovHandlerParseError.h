#pragma once
// The two ways a callback ends a SAX pass from inside the parser: with a reader error code, or
// early as a success. Both are thrown by value through the parse call and caught by the pass driver.

#include <xercesc/sax/SAXException.hpp>

#include <cstdint>

class CZovHandlerParseError : public xercesc::SAXException {
public:
    explicit CZovHandlerParseError(uint32_t errorCode) : m_nErrorCode(errorCode) {}
    uint32_t GetErrorCode() const noexcept { return m_nErrorCode; }

private:
    uint32_t m_nErrorCode;
};

class CZovHandlerParseFinish : public xercesc::SAXException {
public:
    CZovHandlerParseFinish() = default;
};
