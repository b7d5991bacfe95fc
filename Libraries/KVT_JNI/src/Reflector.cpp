// The property reflector: a Java VM of the process, the property classes of the Java
// application, and the conversion of their objects into PropertyInfo descriptions.
#include <Zov/KVT_JNI/Reflector.h>

#include "JavaText.h"
#include "MissingMember.h"

#include <Zov/Platform/Registry.h>
#include <Zov/Platform/Text.h>

#include <dlfcn.h>
#include <jni.h>

#include <memory>
#include <mutex>
#include <string>

namespace {

using Zov::KvtJni::ToWide;
using Zov::Platform::Utf16ToWide;
using Zov::Platform::WideToUtf16;

// Used both to start the VM and to ask it for a thread's JNIEnv, so the two requests cannot
// disagree.
constexpr jint kJniVersion = JNI_VERSION_1_6;
// Struct descriptions nest; a Java array that contains itself must not recurse without end.
constexpr int kMaxNesting = 64;

using CreateJavaVmFn = jint (*)(JavaVM**, void**, void*);

// Handles that FindClassesAndFields fills and Convert reads. The classes are global references,
// which stay valid across calls and threads and keep the classes loaded; the field IDs are valid
// only as long as that holds.
struct ClassRefs {
    jclass type{}, info{}, boolInfo{}, intInfo{}, doubleInfo{}, stringInfo{}, listInfo{}, structInfo{};
    jfieldID typeValue{};
    jfieldID infoType{}, infoKey{}, infoName{}, infoDesignTime{}, infoRuntime{};
    jfieldID boolDefault{}, intDefault{}, intHex{}, intEnumValues{}, doubleDefault{}, stringDefault{},
        listDefault{}, structElements{};
};

// The one state behind all Reflector calls. `lock` guards every other member, and `refs` may be
// used for conversion only once `initialised` is true, because a failed lookup can leave it partly
// filled.
struct ReflectorState {
    std::mutex lock;
    JavaVM* vm = nullptr;  // kept for the life of the process
    bool initialised = false;
    ClassRefs refs;
    std::wstring error;
};

// Built by the first call; the language makes that construction safe when several threads arrive
// together.
ReflectorState& TheReflectorState() {
    static ReflectorState state;
    return state;
}

// Cuts blanks at both ends and keeps inner ones: for "  12 " the first kept index is 2 and the
// last 3, so 3 - 2 + 1 = 2 characters remain. Text of blanks alone gives an empty string.
std::wstring Trim(const std::wstring& text) {
    const wchar_t* blanks = L" \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::wstring::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Expects both parts trimmed already, since a blank would become part of the key name. Customer
// "12" and version "3.4" give a path ending in "\12\3.4".
std::u16string KeyPath(const std::wstring& id, const std::wstring& version) {
    return WideToUtf16(L"SOFTWARE\\Javasoft\\Prefs\\brennack\\kvt\\" + id + L"\\" + version);
}

// The class path and the Java home are read into 512 bytes: a value of more than 255 characters
// (and its terminator) does not fit, and is not read.
constexpr size_t kValueBytes = 512;

// Reads one text value of an open key; `value` is left untouched on failure. The size check counts
// the terminator: 255 characters need 256 * 2 = 512 bytes and pass, 256 need 514 and are refused
// just like a missing value.
bool ReadText(const Zov::Platform::RegistryKey& key, std::u16string_view name, std::wstring& value) {
    std::u16string text;
    if (key.QueryString(name, text) != Zov::Platform::RegistryStatus::Success) return false;
    if ((text.size() + 1) * sizeof(char16_t) > kValueBytes) return false;
    value = Utf16ToWide(text);
    return true;
}

// Called with the lock held. Sets the error text on failure.
bool CreateVm(ReflectorState& state, const std::wstring& customer, const std::wstring& version) {
    // Works in a fixed order: the class path from the registry, the Java home, the VM library
    // under that home, then the VM itself. `state.vm` is set only at the end, so a failure at any
    // step leaves it as it was.
    Zov::Platform::RegistryKey key;
    if (key.Open(KeyPath(customer, version)) != Zov::Platform::RegistryStatus::Success) {
        state.error = L"Failed to open JavaSoft Prefs configuration key. ";
        return false;
    }
    std::wstring classPath;
    if (!ReadText(key, u"kvt_rt", classPath)) {
        state.error = L"Failed to open kvt_rt configuration key. ";
        return false;
    }
    // The VM takes its options as narrow strings, so the class path is passed as UTF-8. The string
    // must outlive the create call below, because the option holds only a pointer into it.
    std::string option = "-Djava.class.path=" + Zov::Platform::Utf16ToUtf8(WideToUtf16(classPath));

    std::wstring home, homeError;
    if (!GetJavaHome(customer, version, home, homeError)) {
        // GetJavaHome's text already names the ID and version; the prefix tells which step asked
        // for them.
        state.error = L"[CreateJavaVM]: " + homeError;
        return false;
    }
    // A home of "/opt/jre" gives "/opt/jre/lib/server/libjvm.so".
    const std::string library = Zov::Platform::Utf16ToUtf8(WideToUtf16(home)) + "/lib/server/libjvm.so";
    // Never unloaded: the VM lives as long as the process. A library that cannot be loaded or
    // lacks the entry sets no text of its own.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_GLOBAL);
    // A failed load and a missing entry both end up as a null `create`. The error text is still
    // empty then, which is how Initialize knows to supply its general message.
    auto create = handle ? reinterpret_cast<CreateJavaVmFn>(dlsym(handle, "JNI_CreateJavaVM")) : nullptr;
    if (!create) return false;
    JavaVMOption vmOption{};
    vmOption.optionString = option.data();
    JavaVMInitArgs args{};
    args.version = kJniVersion;
    args.nOptions = 1;
    args.options = &vmOption;
    // With JNI_FALSE the VM refuses to start on an option it does not recognise instead of
    // skipping it.
    args.ignoreUnrecognized = JNI_FALSE;
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    const jint result = create(&vm, reinterpret_cast<void**>(&env), &args);
    // JNI reports success as 0 and errors as negative numbers; the number goes into the text, for
    // example "(-1)".
    if (result < 0) {
        state.error = L"Unable to Launch JVM  (" + std::to_wstring(result) + L").";
        return false;
    }
    // Only the VM is kept. A JNIEnv belongs to a single thread, so Env fetches the right one for
    // each call instead of storing this one.
    state.vm = vm;
    return true;
}

// The calling thread's JNIEnv, or null when no VM was started or the thread is not attached to it.
// The thread that created the VM is attached already; this function attaches no other.
JNIEnv* Env(const ReflectorState& state) {
    if (!state.vm) return nullptr;
    JNIEnv* env = nullptr;
    if (state.vm->GetEnv(reinterpret_cast<void**>(&env), kJniVersion) != JNI_OK) return nullptr;
    return env;
}

// Called with the lock held.
bool FindClassesAndFields(JNIEnv* env, ReflectorState& state) {
    // Resolves all classes first and then all fields, stopping at the first one missing with an
    // error that names it. Slots already filled are skipped.
    ClassRefs& r = state.refs;
    struct ClassEntry {
        jclass* slot;
        const char* name;
    };
    const ClassEntry classes[] = {
        {&r.type, "KVT/Reflection/PropertyType"},           {&r.info, "KVT/Reflection/PropertyInfo"},
        {&r.boolInfo, "KVT/Reflection/PropertyInfoBool"},     {&r.intInfo, "KVT/Reflection/PropertyInfoInt"},
        {&r.doubleInfo, "KVT/Reflection/PropertyInfoDouble"}, {&r.stringInfo, "KVT/Reflection/PropertyInfoString"},
        {&r.listInfo, "KVT/Reflection/PropertyInfoList"},     {&r.structInfo, "KVT/Reflection/PropertyInfoStruct"},
    };
    for (const ClassEntry& entry : classes) {
        if (*entry.slot) continue;
        jclass local = env->FindClass(entry.name);
        // A failed FindClass leaves a Java exception pending, and most JNI calls are not allowed
        // until it is cleared. The check therefore clears first and looks at the result second.
        if (Zov::KvtJni::ClearPendingException(env) || !local) {
            state.error = L"Failed to find class " + Utf16ToWide(Zov::Platform::Utf8ToUtf16(entry.name));
            return false;
        }
        *entry.slot = static_cast<jclass>(env->NewGlobalRef(local));
        // FindClass returns a local reference, which would not outlive its frame; the global one
        // made above takes its place.
        env->DeleteLocalRef(local);
    }
    struct FieldEntry {
        jfieldID* slot;
        jclass cls;
        const char* owner;
        const char* name;
        const char* signature;
    };
    // The table copies the class handles as it is built, so it must stay below the class loop:
    // built earlier, it would hand null classes to GetFieldID. A signature must match the Java
    // declaration exactly ("J" is long, "Z" boolean, "[" an array), or the lookup fails although
    // the name exists.
    const FieldEntry fields[] = {
        {&r.typeValue, r.type, "PropertyType", "Value", "I"},
        {&r.infoType, r.info, "PropertyInfo", "Type", "LKVT/Reflection/PropertyType;"},
        {&r.infoKey, r.info, "PropertyInfo", "Key", "Ljava/lang/String;"},
        {&r.infoName, r.info, "PropertyInfo", "Name", "Ljava/lang/String;"},
        {&r.infoDesignTime, r.info, "PropertyInfo", "IsDesignTimeVisible", "Z"},
        {&r.infoRuntime, r.info, "PropertyInfo", "IsRuntimeVisible", "Z"},
        {&r.boolDefault, r.boolInfo, "PropertyInfoBool", "DefaultValue", "Z"},
        {&r.intDefault, r.intInfo, "PropertyInfoInt", "DefaultValue", "J"},
        {&r.intHex, r.intInfo, "PropertyInfoInt", "IsDisplayedInHex", "Z"},
        {&r.intEnumValues, r.intInfo, "PropertyInfoInt", "EnumValues", "[Ljava/lang/String;"},
        {&r.doubleDefault, r.doubleInfo, "PropertyInfoDouble", "DefaultValue", "D"},
        {&r.stringDefault, r.stringInfo, "PropertyInfoString", "DefaultValue", "Ljava/lang/String;"},
        {&r.listDefault, r.listInfo, "PropertyInfoList", "DefaultValue", "Ljava/lang/String;"},
        {&r.structElements, r.structInfo, "PropertyInfoStruct", "Elements", "[LKVT/Reflection/PropertyInfo;"},
    };
    for (const FieldEntry& entry : fields) {
        if (*entry.slot) continue;
        *entry.slot = env->GetFieldID(entry.cls, entry.name, entry.signature);
        if (Zov::KvtJni::ClearPendingException(env) || !*entry.slot) {
            *entry.slot = nullptr;
            // A missing `Value` of PropertyType, for example, reads "Failed to find field Value
            // for class ref jClass_PropertyType".
            state.error = L"Failed to find field " + Utf16ToWide(Zov::Platform::Utf8ToUtf16(entry.name)) +
                          L" for class ref jClass_" + Utf16ToWide(Zov::Platform::Utf8ToUtf16(entry.owner));
            return false;
        }
    }
    return true;
}

// Reads a String field as wide text; a null field gives an empty string, so callers cannot tell
// the two apart. The local reference is dropped at once to keep the caller's frame small.
std::wstring StringField(JNIEnv* env, jobject object, jfieldID field) {
    auto text = static_cast<jstring>(env->GetObjectField(object, field));
    std::wstring result = ToWide(env, text);
    if (text) env->DeleteLocalRef(text);
    return result;
}

// Declared ahead because Convert and ConvertArray call each other for nested structs.
std::unique_ptr<Runtime::PropertyInfo> Convert(JNIEnv* env, const ClassRefs& r, jobject object, int depth);

// Appends the descriptions of the non-null elements of a PropertyInfo[] array.
void ConvertArray(JNIEnv* env, const ClassRefs& r, jobjectArray array, std::vector<Runtime::PropertyInfo*>& out,
                  int depth) {
    if (!array) return;
    const jsize length = env->GetArrayLength(array);
    for (jsize i = 0; i < length; ++i) {
        // Each element gets a local frame of its own, so references that Convert leaves behind on
        // its early returns are freed per element and do not pile up over a long array. If no
        // frame can be had, the conversion ends with the elements appended so far.
        if (env->PushLocalFrame(16) != JNI_OK) {
            Zov::KvtJni::ClearPendingException(env);
            return;
        }
        jobject element = env->GetObjectArrayElement(array, i);
        std::unique_ptr<Runtime::PropertyInfo> info;
        if (element) info = Convert(env, r, element, depth);
        // The description holds no Java references, so it outlives the frame.
        env->PopLocalFrame(nullptr);
        // Ownership passes to `out` here. Elements without a description leave no gap: an array of
        // three with a null in the middle appends two entries.
        if (info) out.push_back(info.release());
    }
}

// A description of one Java PropertyInfo object; none for an unknown type, or when the object
// is not of the class its type names (its fields could not be read).
std::unique_ptr<Runtime::PropertyInfo> Convert(JNIEnv* env, const ClassRefs& r, jobject object, int depth) {
    // Elements of the static array have depth 0 and each enclosing struct adds one, so depths 0 to
    // 64 are converted and 65 is dropped. This ends the recursion for an array that contains
    // itself.
    if (depth > kMaxNesting || !env->IsInstanceOf(object, r.info)) return nullptr;
    jobject typeObject = env->GetObjectField(object, r.infoType);
    // The null test is needed on its own, because IsInstanceOf answers true for a null object.
    if (!typeObject || !env->IsInstanceOf(typeObject, r.type)) return nullptr;
    const int type = env->GetIntField(typeObject, r.typeValue);
    env->DeleteLocalRef(typeObject);

    // Reading a field through an ID of a class the object does not belong to is undefined in JNI,
    // so each case below tests the class before it touches its fields.
    auto is = [&](jclass cls) { return env->IsInstanceOf(object, cls) == JNI_TRUE; };
    std::unique_ptr<Runtime::PropertyInfo> result;
    switch (type) {
        case 1: {
            if (!is(r.boolInfo)) return nullptr;
            auto info = std::make_unique<Runtime::PropertyInfoBool>();
            info->DefaultValue = env->GetBooleanField(object, r.boolDefault) != JNI_FALSE;
            result = std::move(info);
            break;
        }
        case 2:
        case 9: {
            if (!is(r.intInfo)) return nullptr;
            auto info = std::make_unique<Runtime::PropertyInfoInt>();
            info->DefaultValue = env->GetLongField(object, r.intDefault);
            info->DisplayedInHex = env->GetBooleanField(object, r.intHex) != JNI_FALSE;
            // Both types share the Java class, but the value names are read for type 9 alone; type
            // 2 leaves EnumValues empty.
            if (type == 9) {
                auto values = static_cast<jobjectArray>(env->GetObjectField(object, r.intEnumValues));
                const jsize length = values ? env->GetArrayLength(values) : 0;
                for (jsize i = 0; i < length; ++i) {
                    auto text = static_cast<jstring>(env->GetObjectArrayElement(values, i));
                    // Null names are skipped, so {"A", null, "B"} gives two entries.
                    if (!text) continue;
                    info->EnumValues.push_back(ToWide(env, text));
                    env->DeleteLocalRef(text);
                }
                if (values) env->DeleteLocalRef(values);
            }
            result = std::move(info);
            break;
        }
        case 3: {
            if (!is(r.doubleInfo)) return nullptr;
            auto info = std::make_unique<Runtime::PropertyInfoDouble>();
            info->DefaultValue = env->GetDoubleField(object, r.doubleDefault);
            result = std::move(info);
            break;
        }
        // These three share one class and one conversion; only `Type` in the result tells them
        // apart.
        case 4:
        case 7:
        case 8: {
            if (!is(r.stringInfo)) return nullptr;
            auto info = std::make_unique<Runtime::PropertyInfoString>();
            info->DefaultValue = StringField(env, object, r.stringDefault);
            result = std::move(info);
            break;
        }
        case 5: {
            if (!is(r.listInfo)) return nullptr;
            auto info = std::make_unique<Runtime::PropertyInfoList>();
            info->DefaultValue = StringField(env, object, r.listDefault);
            result = std::move(info);
            break;
        }
        case 6: {
            if (!is(r.structInfo)) return nullptr;
            auto info = std::make_unique<Runtime::PropertyInfoStruct>();
            auto elements = static_cast<jobjectArray>(env->GetObjectField(object, r.structElements));
            // The elements go straight into the new struct, which owns them from then on and
            // deletes them if a later step throws. A null array leaves it empty.
            ConvertArray(env, r, elements, info->Elements, depth + 1);
            if (elements) env->DeleteLocalRef(elements);
            result = std::move(info);
            break;
        }
        default:
            return nullptr;
    }
    // These fields belong to the base class, which the check at the top established, so they are
    // read once here for every kind.
    result->Type = type;
    result->Key = StringField(env, object, r.infoKey);
    result->Name = StringField(env, object, r.infoName);
    result->DesignTimeVisible = env->GetBooleanField(object, r.infoDesignTime) != JNI_FALSE;
    result->RuntimeVisible = env->GetBooleanField(object, r.infoRuntime) != JNI_FALSE;
    return result;
}

}  // namespace

// Opens the key on its own rather than sharing CreateVm's, so it works without a VM and takes no
// lock. `home` is written only on success and `error` only on failure.
bool GetJavaHome(const std::wstring& id, const std::wstring& version, std::wstring& home, std::wstring& error) {
    const std::wstring trimmedId = Trim(id), trimmedVersion = Trim(version);
    // Ends both error texts, for example: ID="12", Version="3.4".
    const std::wstring which = L"ID=\"" + trimmedId + L"\", Version=\"" + trimmedVersion + L"\"";
    Zov::Platform::RegistryKey key;
    if (key.Open(KeyPath(trimmedId, trimmedVersion)) != Zov::Platform::RegistryStatus::Success) {
        error = L"Failed to open JavaSoft Prefs configuration key. " + which;
        return false;
    }
    std::wstring value;
    if (!ReadText(key, u"JREHome", value)) {
        error = L"Failed to open JREHome key for Java Runtime Environment. " + which;
        return false;
    }
    // "/opt/jre/" becomes "/opt/jre", since CreateVm appends a path that starts with a separator.
    // The emptiness test guards back(), which is undefined on an empty string.
    if (!value.empty() && (value.back() == L'/' || value.back() == L'\\')) value.pop_back();
    home = value;
    return true;
}

namespace Runtime {

// Holds the lock during the whole start, so a second thread waits and then sees the outcome of the
// first. After a success the arguments no longer matter: another customer or version also gets
// true, with the VM already running.
bool Reflector::Initialize(int customer, const wchar_t* version) {
    ReflectorState& state = TheReflectorState();
    std::lock_guard guard(state.lock);
    if (state.initialised) return true;
    const std::wstring customerText = std::to_wstring(customer);
    const std::wstring versionText = Trim(version ? version : L"");
    // Every attempt starts a VM of its own; after one that started the VM but failed later, the
    // process's VM runs already and a new one cannot start.
    state.error.clear();
    if (!CreateVm(state, customerText, versionText)) {
        // An empty text means the VM library or its entry could not be had; otherwise CreateVm's
        // own text is kept. Both forms end with the customer and version.
        if (state.error.empty())
            state.error = L"Failed to create Java VM. \r\nCustomerID=";
        else
            state.error += L" \r\nCustomerID=";
        state.error += customerText + L", Version=" + versionText;
        return false;
    }
    JNIEnv* env = Env(state);
    if (!env) {
        state.error = L"Failed to get Java VM Environment.";
        return false;
    }
    if (!FindClassesAndFields(env, state)) return false;
    // Set last, so that GetProperties never works with incomplete class or field handles.
    state.initialised = true;
    return true;
}

// Holds the lock while it converts, so calls from several threads run one after another. Failures
// give false without changing GetError's text, and entries already in `properties` stay in place.
bool Reflector::GetProperties(const char* className, std::vector<PropertyInfo*>& properties) {
    ReflectorState& state = TheReflectorState();
    std::lock_guard guard(state.lock);
    if (!state.initialised || !className) return false;
    JNIEnv* env = Env(state);
    if (!env) return false;
    // The frame frees the class and array references at the end. A native thread attached to the
    // VM may never return to Java, which would otherwise free them.
    if (env->PushLocalFrame(16) != JNI_OK) {
        Zov::KvtJni::ClearPendingException(env);
        return false;
    }
    bool found = false;
    jclass cls = env->FindClass(className);
    if (!Zov::KvtJni::ClearPendingException(env) && cls) {
        // This lookup also initialises the class if needed, so an exception from its static
        // initialiser shows up here and counts as not found.
        jfieldID field = env->GetStaticFieldID(cls, "RuntimeProperties", "[LKVT/Reflection/PropertyInfo;");
        if (!Zov::KvtJni::ClearPendingException(env) && field) {
            auto array = static_cast<jobjectArray>(env->GetStaticObjectField(cls, field));
            if (array) {
                ConvertArray(env, state.refs, array, properties, 0);
                // An empty array counts as found too, with nothing appended; only a null one gives
                // false. Elements that could not be converted do not change the result.
                found = true;
            }
        }
    }
    // Clears whatever the conversion left pending, so that the thread's next JNI call starts
    // without an old exception.
    Zov::KvtJni::ClearPendingException(env);
    env->PopLocalFrame(nullptr);
    return found;
}

// Returns a copy made under the lock, so a later Initialize cannot change it in the caller's
// hands. The text is that of the latest attempt and is empty after a successful one.
std::wstring Reflector::GetError() {
    ReflectorState& state = TheReflectorState();
    std::lock_guard guard(state.lock);
    return state.error;
}

}  // namespace Runtime
