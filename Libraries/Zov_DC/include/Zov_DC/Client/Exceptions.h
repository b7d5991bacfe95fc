#pragma once
// What the protocol client throws. Every COM method that runs an exchange turns them into an
// error object (ErrorFromException).

#include <cstdint>

namespace Zov::DC {

class CExceptionGeneric {
public:
    virtual ~CExceptionGeneric();
};

// No socket, a failed send, or a receive that failed, timed out or found the connection closed.
class CExceptionTimeout : public CExceptionGeneric {};

// A message argument was null.
class CExceptionNullPointer : public CExceptionGeneric {};

// An answer began with another id than the one awaited, or carried a count that cannot be true.
class CExceptionCommunicationProtocol : public CExceptionGeneric {
public:
    explicit CExceptionCommunicationProtocol(int64_t id) : id_(id) {}
    virtual int64_t GetId() const { return id_; }

private:
    int64_t id_;
};

// The runtime answered with an error (400).
class CExceptionDCError : public CExceptionGeneric {
public:
    CExceptionDCError(int64_t errorType, int64_t errorCode) : type_(errorType), code_(errorCode) {}
    virtual int64_t GetErrorType() const { return type_; }
    virtual int64_t GetErrorCode() const { return code_; }

private:
    int64_t type_;
    int64_t code_;
};

}  // namespace Zov::DC
