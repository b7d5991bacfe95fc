#pragma once
// The trace library of the bus stack. One function takes one zero-terminated 8-bit text and
// appends it as one line to the file that the environment variable ZOV_TRACE_FILE names; with
// the variable unset or empty the text is dropped. The function is exported under the name
// below and as ordinal 3 (symbol "ZovOrdinal_3", see Zov/Platform/SharedLibrary.h).
//
// Each text becomes exactly one line: line ends (CR, LF) at its start and end are removed, as
// the callers begin their texts with "\n", and one "\n" is appended; an empty text writes
// nothing. Every line is written with one append-mode write, so lines of several threads or
// processes never mix. The file is opened on first use and again when the variable changes.

extern "C" {

void QuillogTrace(const char* text);

}  // extern "C"
