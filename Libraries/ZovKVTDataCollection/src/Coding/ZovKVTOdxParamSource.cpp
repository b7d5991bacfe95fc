#include <Zov/KVTDataCollection/Coding/ZovKVTOdxParamSource.h>

#include <ZovKVTOdxReader/ZovODXCodedConst.h>
#include <ZovKVTOdxReader/ZovODXDataObjectProp.h>
#include <ZovKVTOdxReader/ZovODXLengthKey.h>
#include <ZovKVTOdxReader/ZovODXMatchingRequestParam.h>
#include <ZovKVTOdxReader/ZovODXPhysConst.h>
#include <ZovKVTOdxReader/ZovODXReserved.h>
#include <ZovKVTOdxReader/ZovODXTable.h>
#include <ZovKVTOdxReader/ZovODXTableKey.h>
#include <ZovKVTOdxReader/ZovODXTableRow.h>
#include <ZovKVTOdxReader/ZovODXTableStruct.h>
#include <ZovKVTOdxReader/ZovODXValue.h>

namespace {

// TABLE-KEY: the key DOP of the referenced table, or of the table that holds the fixed row.
void DescribeTableKey(const CZovODXTableKey& key, CZovKVTParamSource& source) {
    if (const auto table = key.GetTable()) {
        source.tableKeyForm = EZovKVTTableKeyForm::Table;
        source.dop = table->GetKeyDop().Get();
    } else if (const auto row = key.GetTableRow()) {
        source.tableKeyForm = EZovKVTTableKeyForm::Row;
        source.text = row->GetKey();
        if (const auto rowTable = row->GetTable()) source.dop = rowTable->GetKeyDop().Get();
    }
}

}  // namespace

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
    } else if (auto* codedConst = dynamic_cast<const CZovODXCodedConst*>(positionable)) {
        source.kind = EZovKVTParamKind::CodedConst;
        source.codedType = codedConst->GetDiagCodedType().Get();
        source.text = codedConst->GetCodedValue();
    } else if (auto* physConst = dynamic_cast<const CZovODXPhysConst*>(positionable)) {
        source.kind = EZovKVTParamKind::PhysConst;
        source.dop = physConst->GetDop(diagLayer).Get();
        source.text = physConst->GetPhysConstantValue();
    } else if (auto* tableKey = dynamic_cast<const CZovODXTableKey*>(positionable)) {
        source.kind = EZovKVTParamKind::TableKey;
        DescribeTableKey(*tableKey, source);
    } else if (dynamic_cast<const CZovODXTableStruct*>(positionable)) {
        source.kind = EZovKVTParamKind::TableStruct;
    } else if (auto* lengthKey = dynamic_cast<const CZovODXLengthKey*>(positionable)) {
        source.kind = EZovKVTParamKind::LengthKey;
        source.dop = lengthKey->GetDop(diagLayer).Get();
    } else if (auto* reserved = dynamic_cast<const CZovODXReserved*>(positionable)) {
        source.kind = EZovKVTParamKind::Reserved;
        source.codedType = reserved->GetDiagCodedType().Get();
        source.text = reserved->GetCodedValue();
        source.bitLength = reserved->GetBitLength();
    } else if (auto* matching = dynamic_cast<const CZovODXMatchingRequestParam*>(positionable)) {
        source.kind = EZovKVTParamKind::MatchingRequestParam;
        source.byteLength = matching->GetByteLength();
    }
    return source;
}
