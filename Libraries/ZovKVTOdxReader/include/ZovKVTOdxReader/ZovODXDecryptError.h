#pragma once
// Raised while encrypted ODX input is read: damaged or tampered cipher text, or a key the cipher
// refuses (a read that fails only ends the cipher text, as the end of the file does). The reader's
// loading ends with its fatal error code.
// The text never carries key material.

#include <stdexcept>
#include <string>

class CZovODXDecryptError : public std::runtime_error {
public:
    explicit CZovODXDecryptError(const std::string& what) : std::runtime_error(what) {}
};
