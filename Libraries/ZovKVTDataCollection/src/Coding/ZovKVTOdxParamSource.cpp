/*
 * Flattens a parameter of the ODX model into a CZovKVTParamSource record of its place, kind, DOP,
 * coded type, text and lengths, and checks whether an existing record still matches a parameter.
 * Describing reads the place first, then picks a Describe overload by class id, with run-time
 * casts as the fallback for other ids. Checking follows the same dispatch but compares the
 * frequent kinds field by field without building a new record. Both directions must therefore
 * agree on which fields a kind fills and which stay at their defaults. DOPs and coded types are
 * compared by pointer, not by content.
 */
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
    // A direct table reference wins over a row. With neither, the form stays None and no DOP is
    // set.
    if (const auto table = key.GetTable()) {
        source.tableKeyForm = EZovKVTTableKeyForm::Table;
        source.dop = table->GetKeyDop().Get();
    } else if (const auto row = key.GetTableRow()) {
        source.tableKeyForm = EZovKVTTableKeyForm::Row;
        // The row's key is the fixed text of the parameter; it is kept even if the row names no
        // table, in which case the DOP stays unset.
        source.text = row->GetKey();
        if (const auto rowTable = row->GetTable()) source.dop = rowTable->GetKeyDop().Get();
    }
}

// The kinds the model classes are; each fills what the layout reads of it.
// ownClass: value is exactly the model's class, whose default value text is read without a copy.
void Describe(const CZovODXDiagLayer* diagLayer, const CZovODXValue& value, CZovKVTParamSource& source,
              bool ownClass) {
    source.kind = EZovKVTParamKind::Value;
    source.dop = value.GetDop(diagLayer).Get();
    // Both branches leave the text empty when there is no default value; the own-class branch
    // simply skips the assignment then.
    if (!ownClass)
        source.text = value.GetPhysicalDefaultValue();
    else if (!value.GetOwnPhysicalDefaultValue().empty())
        source.text = value.GetOwnPhysicalDefaultValue();
}
// No DOP is involved: the coded type is given directly and the text is already the coded value,
// not a physical one.
void Describe(const CZovODXCodedConst& codedConst, CZovKVTParamSource& source) {
    source.kind = EZovKVTParamKind::CodedConst;
    source.codedType = codedConst.GetDiagCodedType().Get();
    source.text = codedConst.GetCodedValue();
}
// Unlike a coded constant, the text here is a physical value, so the DOP is needed to turn it into
// a coded one.
void Describe(const CZovODXDiagLayer* diagLayer, const CZovODXPhysConst& physConst, CZovKVTParamSource& source) {
    source.kind = EZovKVTParamKind::PhysConst;
    source.dop = physConst.GetDop(diagLayer).Get();
    source.text = physConst.GetPhysConstantValue();
}
void Describe(const CZovODXTableKey& tableKey, CZovKVTParamSource& source) {
    source.kind = EZovKVTParamKind::TableKey;
    DescribeTableKey(tableKey, source);
}
// Only the DOP is filled; the text stays empty because the model's length key supplies none here.
void Describe(const CZovODXDiagLayer* diagLayer, const CZovODXLengthKey& lengthKey, CZovKVTParamSource& source) {
    source.kind = EZovKVTParamKind::LengthKey;
    source.dop = lengthKey.GetDop(diagLayer).Get();
}
void Describe(const CZovODXReserved& reserved, CZovKVTParamSource& source) {
    source.kind = EZovKVTParamKind::Reserved;
    source.codedType = reserved.GetDiagCodedType().Get();
    source.text = reserved.GetCodedValue();
    source.bitLength = reserved.GetBitLength();
}
// Has neither DOP, coded type nor text; the byte length is all that is read besides the place.
void Describe(const CZovODXMatchingRequestParam& matching, CZovKVTParamSource& source) {
    source.kind = EZovKVTParamKind::MatchingRequestParam;
    source.byteLength = matching.GetByteLength();
}

// A class the ids do not name (one derived from a model class) is told by its type.
void DescribeByType(const CZovODXDiagLayer* diagLayer, const CZovODXPositionableParam* positionable,
                    CZovKVTParamSource& source) {
    // The first matching cast wins. A class that matches none leaves the kind at Unsupported, with
    // the place that the caller has already filled in.
    if (auto* value = dynamic_cast<const CZovODXValue*>(positionable))
        Describe(diagLayer, *value, source, false);
    else if (auto* codedConst = dynamic_cast<const CZovODXCodedConst*>(positionable))
        Describe(*codedConst, source);
    else if (auto* physConst = dynamic_cast<const CZovODXPhysConst*>(positionable))
        Describe(diagLayer, *physConst, source);
    else if (auto* tableKey = dynamic_cast<const CZovODXTableKey*>(positionable))
        Describe(*tableKey, source);
    else if (dynamic_cast<const CZovODXTableStruct*>(positionable))
        source.kind = EZovKVTParamKind::TableStruct;
    else if (auto* lengthKey = dynamic_cast<const CZovODXLengthKey*>(positionable))
        Describe(diagLayer, *lengthKey, source);
    else if (auto* reserved = dynamic_cast<const CZovODXReserved*>(positionable))
        Describe(*reserved, source);
    else if (auto* matching = dynamic_cast<const CZovODXMatchingRequestParam*>(positionable))
        Describe(*matching, source);
}

}  // namespace

// Every parameter of every coded PDU is described, so the kind is told by the class id; a
// run-time cast across the libraries would cost more than the coding.
CZovKVTParamSource fn_DescribeOdxParam(const CZovODXDiagLayer* diagLayer, const CZovODXParam* param) {
    CZovKVTParamSource source;
    const CZovODXPositionableParam* positionable = param ? param->GetPositionable() : nullptr;
    // The untouched default record stands for a null parameter or one that is not positionable;
    // fn_IsOdxParamDescribedAs tests for the same defaults.
    if (!positionable) return source;
    // The place is common to all kinds, so it is read before the dispatch and is present even in a
    // record whose kind ends up Unsupported.
    source.hasBytePosition = positionable->GetHasBytePosition();
    source.bytePosition = positionable->GetBytePosition();
    source.bitPosition = positionable->GetBitPosition();
    // The static casts below rely on a class id naming exactly one model class. A derived class
    // that reported its base's id would be read as the base.
    switch (positionable->GetClassId()) {
        case CZovODXValue::CLASS_ID:
            Describe(diagLayer, *static_cast<const CZovODXValue*>(positionable), source, true);
            break;
        case CZovODXCodedConst::CLASS_ID: Describe(*static_cast<const CZovODXCodedConst*>(positionable), source); break;
        case CZovODXPhysConst::CLASS_ID:
            Describe(diagLayer, *static_cast<const CZovODXPhysConst*>(positionable), source);
            break;
        case CZovODXTableKey::CLASS_ID: Describe(*static_cast<const CZovODXTableKey*>(positionable), source); break;
        // Nothing beyond the place and the kind is recorded for a table structure.
        case CZovODXTableStruct::CLASS_ID: source.kind = EZovKVTParamKind::TableStruct; break;
        case CZovODXLengthKey::CLASS_ID:
            Describe(diagLayer, *static_cast<const CZovODXLengthKey*>(positionable), source);
            break;
        case CZovODXReserved::CLASS_ID: Describe(*static_cast<const CZovODXReserved*>(positionable), source); break;
        case CZovODXMatchingRequestParam::CLASS_ID:
            Describe(*static_cast<const CZovODXMatchingRequestParam*>(positionable), source);
            break;
        default: DescribeByType(diagLayer, positionable, source); break;
    }
    return source;
}

// Answers whether fn_DescribeOdxParam would give this same record now, so a caller can tell if one
// made earlier still holds. A field added to a Describe overload must be compared here too, or a
// change in it goes unnoticed.
bool fn_IsOdxParamDescribedAs(const CZovODXDiagLayer* diagLayer, const CZovODXParam* param,
                              const CZovKVTParamSource& source) {
    const CZovODXPositionableParam* positionable = param ? param->GetPositionable() : nullptr;
    if (!positionable) return source.kind == EZovKVTParamKind::Unsupported && !source.hasBytePosition &&
                              source.bytePosition == 0 && source.bitPosition == 0;
    // Compared once for all kinds, before the dispatch; the cases below, the default one included,
    // leave the place out and depend on this test.
    if (source.hasBytePosition != positionable->GetHasBytePosition() ||
        source.bytePosition != positionable->GetBytePosition() || source.bitPosition != positionable->GetBitPosition())
        return false;
    // The fields a kind does not describe stay at their defaults.
    const auto onlyDopAndText = [&source] {
        // Shared by Value and PhysConst, which fill only the DOP and the text besides the kind.
        return source.codedType == nullptr && source.tableKeyForm == EZovKVTTableKeyForm::None &&
               source.bitLength == 0 && source.byteLength == 0;
    };
    switch (positionable->GetClassId()) {
        case CZovODXValue::CLASS_ID: {
            const auto& value = *static_cast<const CZovODXValue*>(positionable);
            // Matches the own-class branch of Describe: an empty default there leaves the record's
            // text empty, and the two empty texts compare equal here.
            return source.kind == EZovKVTParamKind::Value && onlyDopAndText() &&
                   source.dop == value.GetDop(diagLayer).Get() && source.text == value.GetOwnPhysicalDefaultValue();
        }
        case CZovODXCodedConst::CLASS_ID: {
            const auto& codedConst = *static_cast<const CZovODXCodedConst*>(positionable);
            // The DOP must be null, because describing a coded constant never sets one.
            return source.kind == EZovKVTParamKind::CodedConst && source.dop == nullptr &&
                   source.tableKeyForm == EZovKVTTableKeyForm::None && source.bitLength == 0 &&
                   source.byteLength == 0 && source.codedType == codedConst.GetDiagCodedType().Get() &&
                   source.text == codedConst.GetCodedValue();
        }
        case CZovODXPhysConst::CLASS_ID: {
            const auto& physConst = *static_cast<const CZovODXPhysConst*>(positionable);
            return source.kind == EZovKVTParamKind::PhysConst && onlyDopAndText() &&
                   source.dop == physConst.GetDop(diagLayer).Get() && source.text == physConst.GetPhysConstantValue();
        }
        case CZovODXMatchingRequestParam::CLASS_ID: {
            const auto& matching = *static_cast<const CZovODXMatchingRequestParam*>(positionable);
            // The text has to be empty and both pointers null, since only the byte length is
            // filled for this kind.
            return source.kind == EZovKVTParamKind::MatchingRequestParam && source.dop == nullptr &&
                   source.codedType == nullptr && source.text.empty() &&
                   source.tableKeyForm == EZovKVTTableKeyForm::None && source.bitLength == 0 &&
                   source.byteLength == matching.GetByteLength();
        }
        default: {
            // The rarer kinds are described in full and compared.
            const CZovKVTParamSource now = fn_DescribeOdxParam(diagLayer, param);
            // Table keys, table structures, length keys and reserved parameters arrive here, as do
            // classes with ids of their own, for example one derived from CZovODXValue. Describing
            // them again goes through DescribeByType where needed, so their text comes from the
            // same getter as in the earlier record.
            return now.kind == source.kind && now.dop == source.dop && now.codedType == source.codedType &&
                   now.text == source.text && now.tableKeyForm == source.tableKeyForm &&
                   now.bitLength == source.bitLength && now.byteLength == source.byteLength;
        }
    }
}
