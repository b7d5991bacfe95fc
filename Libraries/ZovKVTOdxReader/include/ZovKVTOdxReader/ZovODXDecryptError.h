#pragma once
// Raised while encrypted ODX input is read: damaged or tampered cipher text, a key the cipher
// refuses, or a read failure of the file. The reader's loading ends with its fatal error code.
// The text never carries key material.

#include <stdexcept>
#include <string>

class CZovODXDecryptError : public std::runtime_error {
public:
    explicit CZovODXDecryptError(const std::string& what) : std::runtime_error(what) {}
};
