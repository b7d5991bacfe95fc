// The dispatch tables of services, responses, layers, the layer container, the ODX file object
// and the encryptor: names and dispatch ids in slot order.
#include <Zov_DC/ServiceInterfaces.h>

namespace Zov::DC {

// A table holds the interface's own members and a link to the table of its base. It is a local
// static, built on the first call, and building it calls the base's function, so the base table
// exists first whatever order the source files are initialised in.
const DispTable& IResponse::DispatchTable() {
    using I = IResponse;
    // Static, so the array outlives the call that builds the table. The ids are part of the
    // interface: automation clients may have stored them, so an existing number must not change or
    // be given to another method.
    static constexpr DispMember members[] = {
        DispEntry<&I::GetParamResponse>(u"GetParamResponse", 2001),
        DispEntry<&I::SetParamResponse>(u"SetParamResponse", 2002),
        DispEntry<&I::GetTimestamp>(u"GetTimestamp", 2003),
        DispEntry<&I::SetTimestamp>(u"SetTimestamp", 2004),
    };
    static const DispTable table{&IElementID::DispatchTable(), members};
    return table;
}

const DispTable& IResponsePos::DispatchTable() {
    // Adds no members of its own; the link to the IResponse table supplies ids 2001 to 2004.
    static const DispTable table{&IResponse::DispatchTable(), {}};
    return table;
}

const DispTable& IResponseNeg::DispatchTable() {
    // Also without members, yet a table of its own rather than a reference to the IResponse one.
    static const DispTable table{&IResponse::DispatchTable(), {}};
    return table;
}

const DispTable& IService::DispatchTable() {
    using I = IService;
    // These ids overlap with those of IResponse, which does no harm: both tables hang from
    // IElementID side by side, and neither is in the other's chain. Within one chain the ids have
    // to differ.
    static constexpr DispMember members[] = {
        DispEntry<&I::GetNet>(u"GetNet", 2001),
        DispEntry<&I::SetNet>(u"SetNet", 2002),
        DispEntry<&I::GetParamRequest>(u"GetParamRequest", 2003),
        DispEntry<&I::SetParamRequest>(u"SetParamRequest", 2004),
        DispEntry<&I::AddResponse>(u"AddResponse", 2005),
        DispEntry<&I::GetResponseCount>(u"GetResponseCount", 2006),
        DispEntry<&I::GetResponseByIndex>(u"GetResponseByIndex", 2007),
        DispEntry<&I::GetResponseByID>(u"GetResponseByID", 2008),
        DispEntry<&I::GetIsMultiResponse>(u"GetIsMultiResponse", 2009),
    };
    static const DispTable table{&IElementID::DispatchTable(), members};
    return table;
}

const DispTable& IServiceConfigured::DispatchTable() {
    using I = IServiceConfigured;
    // Starts at 3001 because this chain already contains 2001 to 2009 from IService. A member
    // added to IService must likewise stay clear of this range.
    static constexpr DispMember members[] = {
        DispEntry<&I::GetOdxPath>(u"GetOdxPath", 3001),
        DispEntry<&I::SetOdxPath>(u"SetOdxPath", 3002),
        DispEntry<&I::GetOdxFileName>(u"GetOdxFileName", 3003),
        DispEntry<&I::SetOdxFileName>(u"SetOdxFileName", 3004),
        DispEntry<&I::GetType>(u"GetType", 3005),
        DispEntry<&I::SetType>(u"SetType", 3006),
    };
    static const DispTable table{&IService::DispatchTable(), members};
    return table;
}

const DispTable& IDiagLayer::DispatchTable() {
    using I = IDiagLayer;
    // A branch of its own below IElementID, so it can count from 2001 again. The five layer
    // interfaces below build on this table.
    static constexpr DispMember members[] = {
        DispEntry<&I::AddService>(u"AddService", 2001),
        DispEntry<&I::GetServiceCount>(u"GetServiceCount", 2002),
        DispEntry<&I::GetServiceByIndex>(u"GetServiceByIndex", 2003),
        DispEntry<&I::GetServiceByID>(u"GetServiceByID", 2004),
        DispEntry<&I::IsServiceAvailable>(u"IsServiceAvailable", 2005),
        DispEntry<&I::GetInheritedService>(u"GetInheritedService", 2006),
        DispEntry<&I::GetParentCount>(u"GetParentCount", 2007),
        DispEntry<&I::GetParentByIndex>(u"GetParentByIndex", 2008),
        DispEntry<&I::GetDataTypeByShortName>(u"GetDataTypeByShortName", 2009),
    };
    static const DispTable table{&IElementID::DispatchTable(), members};
    return table;
}

// Each expansion defines a separate function with a separate static table, linked to IDiagLayer
// and without members. A layer interface that gains a method of its own can no longer use the
// macro and needs a member list written out as above.
#define ZOV_DC_LAYER_TABLE(Name)                                        \
    const DispTable& Name::DispatchTable() {                            \
        static const DispTable table{&IDiagLayer::DispatchTable(), {}}; \
        return table;                                                   \
    }
ZOV_DC_LAYER_TABLE(IProtocol)
ZOV_DC_LAYER_TABLE(IEcuSharedData)
ZOV_DC_LAYER_TABLE(IFunctionalGroup)
ZOV_DC_LAYER_TABLE(IBaseVariant)
ZOV_DC_LAYER_TABLE(IEcuVariant)
#undef ZOV_DC_LAYER_TABLE

const DispTable& IDiagLayerContainer::DispatchTable() {
    using I = IDiagLayerContainer;
    // Holds only the container's own three methods; the identification members come through the
    // link to IElementID.
    static constexpr DispMember members[] = {
        DispEntry<&I::AddDiagLayer>(u"AddDiagLayer", 2001),
        DispEntry<&I::GetDiagLayerCount>(u"GetDiagLayerCount", 2002),
        DispEntry<&I::GetDiagLayerByIndex>(u"GetDiagLayerByIndex", 2003),
    };
    static const DispTable table{&IElementID::DispatchTable(), members};
    return table;
}

const DispTable& IOdxFile::DispatchTable() {
    using I = IOdxFile;
    // LoadFileEncrypted's key comes by reference (VT_UI1 | VT_BYREF): the method reads its bytes.
    static constexpr DispMember members[] = {
        DispEntry<&I::GetDiagLayerContainer>(u"GetDiagLayerContainer", 1001),
        DispEntry<&I::GetFileName>(u"GetFileName", 1002),
        DispEntry<&I::LoadFile>(u"LoadFile", 1003),
        DispEntry<&I::LoadFileEncrypted>(u"LoadFileEncrypted", 1004),
        DispEntry<&I::SetGenerateTexttableMapping>(u"SetGenerateTexttableMapping", 1005),
    };
    // Linked to IOdxLoader and not to IElementID, so the ids from 1001 must differ from those in
    // the loader's chain.
    static const DispTable table{&IOdxLoader::DispatchTable(), members};
    return table;
}

const DispTable& ICipher::DispatchTable() {
    using I = ICipher;
    static constexpr DispMember members[] = {
        DispEntry<&I::EncryptOdx>(u"EncryptOdx", 1),
    };
    // No base table: the chain ends here, and EncryptOdx with id 1 is all this table offers.
    static const DispTable table{nullptr, members};
    return table;
}

}  // namespace Zov::DC
