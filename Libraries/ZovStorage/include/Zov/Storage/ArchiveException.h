#pragma once
// Raised by the object stream when a read cannot be completed.

#include <stdexcept>
#include <string>

namespace Zov::Storage {

class CArchiveException : public std::runtime_error {
public:
    enum ECause {
        genericException = 1,  // the file refused the transfer
        endOfFile = 3,  // fewer bytes than the data needs
    };
    CArchiveException(ECause cause, const std::string& what) : std::runtime_error(what), m_cause(cause) {}
    ECause GetCause() const noexcept { return m_cause; }

private:
    ECause m_cause;
};

}  // namespace Zov::Storage
