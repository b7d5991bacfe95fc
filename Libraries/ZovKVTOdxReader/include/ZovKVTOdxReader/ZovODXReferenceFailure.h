#pragma once
// The detail text that the XML loading driver records (CZovODXReaderErrorInfo::SetErrorInfo) for a
// reference that PostProcess could not resolve. The reference is named by the ID string that the
// load's ID registry holds for its number; a number the registry never gave names nothing.
//
//   element with identity:  "REF-ID: <ID>\r\n" (only when known) "Element Id: <ID>\r\nElement name: <name>"
//   other referrer:         "REF-ID: <ID>" (empty when unknown)

#include "ZovKVTOdxReader/ZovODXElementIdNotFoundException.h"
#include "ZovKVTOdxReader/ZovODXObjectNotFoundException.h"

#include <string>

class CZovHandlerIdRef;

std::u16string FormatReferenceFailure(const CZovODXElementIdNotFoundException& failure, const CZovHandlerIdRef& ids);
std::u16string FormatReferenceFailure(const CZovODXObjectNotFoundException& failure, const CZovHandlerIdRef& ids);
