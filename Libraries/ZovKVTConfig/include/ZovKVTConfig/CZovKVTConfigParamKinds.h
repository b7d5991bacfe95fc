/*
 * Stamps out a family of sibling node classes from one macro, so that a node's class alone tells
 * its kind. Children, lookup and the record layout all come from the shared base. Copying through
 * a base pointer runs the public Clone into the virtual CloneNode, which each kind overrides to
 * keep its class.
 */
#pragma once
// The kinds of structured node. Each behaves exactly as CZovKVTConfigParamStruct, but creates,
// copies and stores objects of its own class.

#include <ZovKVTConfig/CZovKVTConfigParamStruct.h>

// CloneNode is the virtual step because unique_ptr return types cannot be covariant; the public
// Clone merely hides the base one to return the exact type. The protected Clone forwards unchanged
// since a kind adds no fields; a field added here must be copied there too.
#define ZOV_CONFIG_STRUCT_KIND(KindName)                                                  \
    class KindName : public CZovKVTConfigParamStruct {                                     \
        ZOV_DECLARE_SERIAL(KindName)                                                       \
    public:                                                                                \
        KindName();                                                                        \
        KindName(const KindName& other);                                                   \
        ~KindName() override;                                                              \
        KindName& operator=(const KindName& other);                                        \
        std::unique_ptr<KindName> Clone() const;                                           \
                                                                                           \
    protected:                                                                             \
        void Clone(const KindName& source) { CZovKVTConfigParamStruct::Clone(source); }    \
        std::unique_ptr<CZovKVTConfigParamBase> CloneNode() const override;                \
    };

// The kinds do not derive from each other, so a dynamic_cast to CZovKVTConfigParamTable yields
// null for a CZovKVTConfigParamTableRow.
ZOV_CONFIG_STRUCT_KIND(CZovKVTConfigParamDTC)
ZOV_CONFIG_STRUCT_KIND(CZovKVTConfigParamDTCDesc)
ZOV_CONFIG_STRUCT_KIND(CZovKVTConfigParamEnvData)
ZOV_CONFIG_STRUCT_KIND(CZovKVTConfigParamEnvDataDesc)
ZOV_CONFIG_STRUCT_KIND(CZovKVTConfigParamMux)
ZOV_CONFIG_STRUCT_KIND(CZovKVTConfigParamMuxDesc)
ZOV_CONFIG_STRUCT_KIND(CZovKVTConfigParamTable)
ZOV_CONFIG_STRUCT_KIND(CZovKVTConfigParamTableRow)
ZOV_CONFIG_STRUCT_KIND(CZovKVTConfigTableRow)
ZOV_CONFIG_STRUCT_KIND(CZovKVTConfigTableStruct)

#undef ZOV_CONFIG_STRUCT_KIND
