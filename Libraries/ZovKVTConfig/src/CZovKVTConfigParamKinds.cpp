/*
 * Defines a family of struct node types that differ in their class but share one implementation. A
 * macro generates the serial registration, copying and cloning for each kind, while children,
 * storage and destruction come from the struct base class.
 */
#include <ZovKVTConfig/CZovKVTConfigParamKinds.h>

// The default base constructor runs first and Clone then copies the content. CloneNode must be
// generated for each kind: a tree is copied through base pointers, and the inherited version would
// turn a kind into a plain struct.
#define ZOV_IMPLEMENT_CONFIG_STRUCT_KIND(KindName)                                                     \
    ZOV_IMPLEMENT_SERIAL(KindName, CZovKVTConfigParamStruct, 1, false)                                 \
    KindName::KindName() = default;                                                                    \
    KindName::KindName(const KindName& other) : CZovKVTConfigParamStruct() { Clone(other); }           \
    KindName::~KindName() = default;                                                                   \
    KindName& KindName::operator=(const KindName& other) {                                             \
        if (&other != this) Clone(other);                                                              \
        return *this;                                                                                  \
    }                                                                                                  \
    std::unique_ptr<KindName> KindName::Clone() const { return std::make_unique<KindName>(*this); }   \
    std::unique_ptr<CZovKVTConfigParamBase> KindName::CloneNode() const { return Clone(); }

// A new kind needs its line here and a class in the header that declares the members the macro
// defines.
ZOV_IMPLEMENT_CONFIG_STRUCT_KIND(CZovKVTConfigParamDTC)
ZOV_IMPLEMENT_CONFIG_STRUCT_KIND(CZovKVTConfigParamDTCDesc)
ZOV_IMPLEMENT_CONFIG_STRUCT_KIND(CZovKVTConfigParamEnvData)
ZOV_IMPLEMENT_CONFIG_STRUCT_KIND(CZovKVTConfigParamEnvDataDesc)
ZOV_IMPLEMENT_CONFIG_STRUCT_KIND(CZovKVTConfigParamMux)
ZOV_IMPLEMENT_CONFIG_STRUCT_KIND(CZovKVTConfigParamMuxDesc)
ZOV_IMPLEMENT_CONFIG_STRUCT_KIND(CZovKVTConfigParamTable)
ZOV_IMPLEMENT_CONFIG_STRUCT_KIND(CZovKVTConfigParamTableRow)
ZOV_IMPLEMENT_CONFIG_STRUCT_KIND(CZovKVTConfigTableRow)
ZOV_IMPLEMENT_CONFIG_STRUCT_KIND(CZovKVTConfigTableStruct)
