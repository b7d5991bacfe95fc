/*
 * Copies a Java string's UTF-16 units into a native buffer, leaving nothing to release to the VM,
 * then converts them to wide text.
 */
#include "JavaText.h"

#include "Zov/Platform/Text.h"

namespace Zov::KvtJni {

std::wstring ToWide(JNIEnv* env, jstring text) {
    if (!text) return {};
    const jsize length = env->GetStringLength(text);
    std::u16string units(size_t(length), u'\0');
    static_assert(sizeof(jchar) == sizeof(char16_t));
    env->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(units.data()));
    return Zov::Platform::Utf16ToWide(units);
}

}  // namespace Zov::KvtJni
