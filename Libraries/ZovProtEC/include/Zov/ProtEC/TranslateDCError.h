#pragma once
// Readable texts for the error answers of the runtime (error message 400: a 64-bit error
// type and a 64-bit error code).

#include <cstdint>
#include <string>

#define ZOV_PROTEC_API __attribute__((visibility("default")))

// errorType 0: a runtime error number; the text is "RT_ERROR_<name> (0x%X)", or
//   "RT_ERROR_UNDEFINED (0x%X)" for anything but 1 to 24 (upper 32 bits 0).
// errorType -1: a 32-bit family code (family in the upper, number in the lower 16 bits); the
//   text is "<name>(0x%08X)", or "DC_ERROR_UNDEFINED (0x%08X)" for any other 64-bit value,
//   sign-extended 32-bit codes included.
// Both print the low 32 bits of errorCode and store them through pCode (when not null).
// Any other errorType: an empty text, and pCode is left alone.
// The library exports it under its plain name "TranslateDCError", for callers that bind it by
// name; the text comes back as the platform returns a class object (in storage the caller
// passes), and the caller frees it with the same standard library.
ZOV_PROTEC_API std::u16string TranslateDCError(int64_t errorType, int64_t errorCode, uint32_t* pCode)
    __asm__("TranslateDCError");
