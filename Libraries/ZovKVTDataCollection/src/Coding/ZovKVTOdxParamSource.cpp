#include <Zov/KVTDataCollection/Coding/ZovKVTOdxParamSource.h>

#include <ZovKVTOdxReader/ZovODXValue.h>

CZovKVTParamSource fn_DescribeOdxParam(const CZovODXDiagLayer* diagLayer, const CZovODXParam* param) {
    CZovKVTParamSource source;
    auto* positionable = dynamic_cast<const CZovODXPositionableParam*>(param);
    if (!positionable) return source;
    source.hasBytePosition = positionable->GetHasBytePosition();
    source.bytePosition = positionable->GetBytePosition();
    source.bitPosition = positionable->GetBitPosition();
    if (auto* value = dynamic_cast<const CZovODXValue*>(positionable)) {
        source.kind = EZovKVTParamKind::Value;
        source.dop = value->GetDop(diagLayer).Get();
        source.text = value->GetPhysicalDefaultValue();
    }
    // The constant, reserved, key and matching-request kinds join here as the model gains them.
    return source;
}
