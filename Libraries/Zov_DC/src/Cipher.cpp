// The encryptor object.
#include <Zov_DC/Cipher.h>
#include <Zov_DC/OdxEncryptor.h>

#include <Zov/Platform/Paths.h>

#include <optional>

namespace Zov::DC {

CCipher* CreateCipherObject() { return ComObject<CCipher>::CreatePlain(); }

template <class I>
HRESULT ICipherImpl<I>::EncryptOdx(BSTR fileName, BSTR, IError** ppError) {
    if (!ppError) return E_POINTER;
    // Every failure is told by its code alone.
    std::optional<EErrorCode> failure;
    const std::u16string input(BstrView(fileName));
    // The public key comes from the encryptor's key file; without it nothing is written.
    const std::optional<std::vector<uint8_t>> key = EncryptorPublicKey();
    if (!key) {
        failure = E_ENCRYPT_FILE_OPEN_FAILED_OUT;
    } else if (input.empty()) {
        failure = E_ENCRYPT_FILE_OPEN_FAILED_IN;
    } else {
        switch (EncryptOdxFile(Zov::Platform::ToNativePath(input),
                               Zov::Platform::ToNativePath(EncryptedOdxFileName(input)), OdxEncryptionKind::AesKey3,
                               *key)) {
            case OdxEncryptStatus::Ok: break;
            // A read failing after both files were open counts as the input's, a write's as the
            // output's; a key that is no RSA-2048 public key as a missing one.
            case OdxEncryptStatus::InputOpenFailed:
            case OdxEncryptStatus::ReadFailed: failure = E_ENCRYPT_FILE_OPEN_FAILED_IN; break;
            case OdxEncryptStatus::OutputOpenFailed:
            case OdxEncryptStatus::KeyUnfit:
            case OdxEncryptStatus::WriteFailed: failure = E_ENCRYPT_FILE_OPEN_FAILED_OUT; break;
        }
    }
    if (failure) {
        IError* error = nullptr;
        RaiseError(&error, *failure);
        *ppError = error;
    }
    return S_OK;
}

template class ICipherImpl<ICipher>;

}  // namespace Zov::DC
