#pragma once
// The mismatch signal: while an answer is decoded against one of a service's responses, a
// constant that does not fit that response ends the decoding by throwing a bool false. Only the
// code that tries the responses one after the other catches it, by this name, and goes on with
// the next response; the coders let it pass. Code that catches everything around a decoder must
// rethrow it.
using KVTMismatchSignal = bool;

// Throws the mismatch signal.
[[noreturn]] inline void fn_ThrowMismatchSignal() { throw KVTMismatchSignal{false}; }
