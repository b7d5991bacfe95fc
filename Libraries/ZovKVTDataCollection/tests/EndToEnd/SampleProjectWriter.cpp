// ZovSampleProjectWriter <file>: writes the sample project (samples/projects/DemoEcu.dcp) as
// SampleProject builds it. Run after changing the sample services; the end-to-end tests check
// that the committed file is up to date.

#include "EndToEnd/SampleProject.h"

#include <Zov/Platform/Files.h>

#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: ZovSampleProjectWriter <file>\n";
        return 2;
    }
    const std::vector<uint8_t> bytes = SampleProject::Bytes();
    if (std::error_code ec = Zov::Platform::WriteFileAtomically(argv[1], bytes)) {
        std::cerr << "ZovSampleProjectWriter: " << argv[1] << ": " << ec.message() << "\n";
        return 1;
    }
    return 0;
}
