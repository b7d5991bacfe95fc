#pragma once
// Chooses the decryptor of a dynamic-key file from the key kind at its start.

#include <cstdint>
#include <memory>

#include "ZovODXDecryptor.h"

// Key kinds of the dynamic-key form (first 4 bytes, little-endian).
inline constexpr uint32_t kOdxKeyKindSigned = 0;
inline constexpr uint32_t kOdxKeyKindAesKey1 = 1;
inline constexpr uint32_t kOdxKeyKindAesKey3 = 3;

// Reads the header at the file's current position (its start) and returns the decryptor for
// the rest of the file. None for an unknown kind, a missing or unfit key, or a key block that
// is short or does not decode; the file is then closed. Always takes ownership of `file`.
std::unique_ptr<CZovODXDecryptor> CreateDynamicDecryptor(int file);
