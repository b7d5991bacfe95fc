// The encryptor object.
#include <Zov_DC/Cipher.h>
#include <Zov_DC/OdxEncryptor.h>

#include <Zov/Platform/Paths.h>

namespace Zov::DC {

CCipher* CreateCipherObject() { return ComObject<CCipher>::CreatePlain(); }

template <class I>
HRESULT ICipherImpl<I>::EncryptOdx(BSTR fileName, BSTR, IError** ppError) {
    if (!ppError) return E_POINTER;
    IError* error = nullptr;
    const std::u16string input(BstrView(fileName));
    // The public key comes from the encryptor's key file; without it nothing is written.
    const std::optional<std::vector<uint8_t>> key = EncryptorPublicKey();
    if (!key) {
        RaiseError(&error, E_ENCRYPT_FILE_OPEN_FAILED_OUT, u"no usable encryptor key (ZOV_ODX_ENCRYPTOR_KEY_FILE)");
    } else if (input.empty()) {
        RaiseError(&error, E_ENCRYPT_FILE_OPEN_FAILED_IN);
    } else {
        switch (EncryptOdxFile(Zov::Platform::ToNativePath(input),
                               Zov::Platform::ToNativePath(EncryptedOdxFileName(input)), OdxEncryptionKind::AesKey3,
                               *key)) {
            case OdxEncryptStatus::Ok: break;
            case OdxEncryptStatus::InputOpenFailed: RaiseError(&error, E_ENCRYPT_FILE_OPEN_FAILED_IN); break;
            case OdxEncryptStatus::OutputOpenFailed: RaiseError(&error, E_ENCRYPT_FILE_OPEN_FAILED_OUT); break;
            case OdxEncryptStatus::KeyUnfit:
                RaiseError(&error, E_ENCRYPT_FILE_OPEN_FAILED_OUT, u"the encryptor key is not an RSA-2048 public key");
                break;
            // After both files were open: reported as the output's failure; nothing is left of it.
            case OdxEncryptStatus::ReadFailed:
                RaiseError(&error, E_ENCRYPT_FILE_OPEN_FAILED_IN, u"reading the input failed");
                break;
            case OdxEncryptStatus::WriteFailed:
                RaiseError(&error, E_ENCRYPT_FILE_OPEN_FAILED_OUT, u"writing the output failed");
                break;
        }
    }
    if (error) *ppError = error;
    return S_OK;
}

template class ICipherImpl<ICipher>;

}  // namespace Zov::DC
