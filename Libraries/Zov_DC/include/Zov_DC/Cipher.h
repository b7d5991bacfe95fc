#pragma once
// The encryptor object: turns a plain ODX file into an encrypted one (key kind 3) beside it,
// which the ODX reader opens with its kind-3 private key.

#include <Zov_DC/Error.h>
#include <Zov_DC/ServiceInterfaces.h>

namespace Zov::DC {

template <class I>
class ICipherImpl : public DcObjectRoot, public I {
  public:
    using DefaultInterface = I;

    // The pass phrase is accepted and not used: every file gets a fresh random key and counter,
    // which it carries in its key block, so the reader needs neither.
    HRESULT EncryptOdx(BSTR fileName, BSTR passPhrase, IError** ppError) override;
    virtual ~ICipherImpl() = default;
};

class CCipher : public ICipherImpl<ICipher> {
  public:
    ZOV_COM_DISPATCH_METHODS(ICipher)
};

CCipher* CreateCipherObject();

}  // namespace Zov::DC
