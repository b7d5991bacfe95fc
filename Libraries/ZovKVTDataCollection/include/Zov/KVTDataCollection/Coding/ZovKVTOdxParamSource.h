#pragma once
// Describes an ODX parameter of the model for the parameter layout: its kind by class, its
// positions, its DOP as the diag layer resolves it, and its fixed texts.

#include <Zov/KVTDataCollection/Coding/ZovKVTParamSource.h>

class CZovODXDiagLayer;
class CZovODXParam;

// A parameter that is not positionable, or of a kind the layout does not know, is
// EZovKVTParamKind::Unsupported (the layout refuses it). diagLayer resolves DOPs given by short
// name and may be null.
CZovKVTParamSource fn_DescribeOdxParam(const CZovODXDiagLayer* diagLayer, const CZovODXParam* param);

// Whether fn_DescribeOdxParam would describe the parameter as `source` now; compared field by
// field where it is read, without building a description. A kept TABLE-KEY plan is checked so on
// every use: it reads objects beside the parameter, which may be set without the parameter.
bool fn_IsOdxParamDescribedAs(const CZovODXDiagLayer* diagLayer, const CZovODXParam* param,
                              const CZovKVTParamSource& source);
