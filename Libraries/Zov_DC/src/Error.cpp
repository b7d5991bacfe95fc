/*
 * Creates error and element ID objects, and hands a filled-in error to the caller through an out
 * pointer.
 */
#include <Zov_DC/Error.h>
#include <Zov_DC/ObjectPattern.h>

namespace Zov::DC {

CError* CreateErrorObject() { return ComObject<CError>::CreatePlain(); }

void RaiseError(IError** ppError, EErrorCode code, std::u16string_view info, uint32_t extendedCode) {
    if (!ppError) return;
    CError* error = CreateErrorObject();
    if (!error) return;
    error->SetErrorCode(code);
    error->SetExtendedInformation(info);
    error->SetExtendedCode(extendedCode);
    // The earlier error is released only once its successor is complete, so a failed creation
    // leaves it in place.
    if (*ppError) (*ppError)->Release();
    *ppError = error;
}

CElementID* CreateElementIDObject() { return ComObject<CElementID>::CreatePlain(); }

}  // namespace Zov::DC
