#pragma once
// Raised by the object stream when a read cannot be completed.

#include <stdexcept>
#include <string>

namespace Zov::Storage {

class CArchiveException : public std::runtime_error {
public:
    enum ECause {
        endOfFile = 3,  // fewer bytes than the data needs, also when the file refused the read
    };
    CArchiveException(ECause cause, const std::string& what) : std::runtime_error(what), m_cause(cause) {}
    ECause GetCause() const noexcept { return m_cause; }

private:
    ECause m_cause;
};

}  // namespace Zov::Storage
