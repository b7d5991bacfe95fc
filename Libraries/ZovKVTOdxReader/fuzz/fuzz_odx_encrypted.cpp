// Feeds arbitrary files to the dynamic-key and the static-key streams: every input must end
// in plain bytes, a stream that does not open, or CZovODXDecryptError; never a crash or hang.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Zov/Platform/Text.h"
#include "Zov/TestSupport/TempFolder.h"
#include "ZovKVTOdxReader/ZovODXDecryptError.h"
#include "ZovKVTOdxReader/ZovODXEncryptedInputStream.h"
#include "ZovKVTOdxReader/ZovODXKeySettings.h"

namespace {

// The fixed test keys (test-keys/reader.keys, never used for real files), so that seeds can hold
// key blocks that unwrap and reach the counter-mode and signed-piece paths. Inputs are written to
// the process's scratch folder.
class FuzzSetup {
public:
    FuzzSetup() {
        ::setenv(ZovOdxKeys::kKeyFileVariable, ZOV_ODX_FUZZ_KEY_FILE, 1);
        m_input = (Zov::TestSupport::ProcessScratchFolder() / "input").string();
        m_input16 = Zov::Platform::Utf8ToUtf16(m_input);
    }
    const std::string& Input() const { return m_input; }
    const std::u16string& Input16() const { return m_input16; }

private:
    std::string m_input;
    std::u16string m_input16;
};

void Drain(CZovODXEncryptedInputStream& stream) {
    std::vector<XMLByte> buffer(5000);
    try {
        while (stream.readBytes(buffer.data(), buffer.size()) != 0) {
        }
    } catch (const CZovODXDecryptError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzSetup setup;
    {
        std::ofstream out(setup.Input(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    CZovODXEncryptedInputStreamDynamic dynamicStream(setup.Input16().c_str());
    Drain(dynamicStream);

    static const unsigned char kKey[16] = {0x5a, 0x6f, 0x76, 0x20, 0x66, 0x75, 0x7a, 0x7a,
                                           0x20, 0x6b, 0x65, 0x79, 0x00, 0x01, 0x02, 0x03};
    CZovODXEncryptedInputStreamStatic staticStream(setup.Input16().c_str(), kKey, sizeof kKey);
    Drain(staticStream);
    return 0;
}
