// Reads an object stream of arbitrary bytes: the first byte picks whether the file tells what
// remains, then each following byte picks the next read, which takes its data from the rest.
#include "../tests/StorableSamples.h"

#include "Zov/Storage/Storage.h"
#include "Zov/Storage/Testing/MemoryFile.h"

#include <cstddef>
#include <cstdint>

using namespace Zov::Storage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool reportRemaining = (data[0] & 1) != 0;
    // Ops are read from the front of the input, data from a file over the whole input, so the
    // fuzzer can steer both.
    Testing::CMemoryFile file(data, size);
    file.SetReportRemaining(reportRemaining);
    Samples::CResolver resolver;
    CStorage storage(&file, (data[0] & 2) ? nullptr : &resolver);
    try {
        for (size_t op = 1; op < size && op < 64; ++op) {
            switch (data[op] % 9) {
                case 0: { int32_t v; storage.Read(v); break; }
                case 1: { double v; storage.Read(v); break; }
                case 2: { bool v; storage.Read(v); break; }
                case 3: { std::u16string v; storage.Read(v); break; }
                case 4: {
                    IStorable* object = nullptr;
                    try {
                        storage.Read(object);
                    } catch (...) {
                        delete object;
                        throw;
                    }
                    delete object;
                    break;
                }
                case 5: { CStorage::StringArray v; storage.Read(v); break; }
                case 6: { CStorage::StringList v; storage.Read(v); break; }
                case 7: {
                    CStorage::ObjectList v;
                    try {
                        storage.Read(v);
                    } catch (...) {
                        for (IStorable* o : v) delete o;
                        throw;
                    }
                    for (IStorable* o : v) delete o;
                    break;
                }
                case 8: {
                    CStorage::ObjectArray v;
                    try {
                        storage.Read(v);
                    } catch (...) {
                        for (IStorable* o : v) delete o;
                        throw;
                    }
                    for (IStorable* o : v) delete o;
                    break;
                }
            }
        }
    } catch (const CArchiveException&) {
        // the expected outcome of short or corrupt data
    }
    return 0;
}
