#pragma once
// The exception every failing DOM call of the XML tools raises (a node of another document, a
// child that is not there, an invalid name, a document that cannot be saved, ...). It carries
// the DOM's error code; kNullNode is used when an operation meets a node that is unexpectedly
// missing, kNotSaved when a document cannot be written to its file.

#include <stdexcept>
#include <string>

class CXmlDomError : public std::runtime_error {
  public:
    static constexpr int kNullNode = -1;
    // A document could not be written to its file.
    static constexpr int kNotSaved = -2;
    // The DOM's own codes (DOMException::ExceptionCode) that callers may want to tell apart.
    static constexpr int kNotFound = 8;
    static constexpr int kNotSupported = 9;
    static constexpr int kWrongDocument = 4;
    static constexpr int kHierarchyRequest = 3;

    CXmlDomError(int code, const std::string& message) : std::runtime_error(message), m_code(code) {}
    int GetCode() const { return m_code; }

  private:
    int m_code;
};
