#pragma once
// The project's id maps: 64-bit id -> object of the tree, not owning. Their iteration order is
// the framework's (17 buckets), which users can see.

#include <Zov/Platform/ArchiveHashMap.h>

class CZovKVTConfigServiceEx;
class CZovKVTConfigRequestEx;
class CZovKVTConfigResponseEx;
class CZovKVTConfigParamBase;
class CZovKVTConfigTempData;

using CZovKVTConfigServiceMap = Zov::Platform::Int64Map<CZovKVTConfigServiceEx*>;
using CZovKVTConfigRequestMap = Zov::Platform::Int64Map<CZovKVTConfigRequestEx*>;
using CZovKVTConfigResponseMap = Zov::Platform::Int64Map<CZovKVTConfigResponseEx*>;
using CZovKVTConfigParamMap = Zov::Platform::Int64Map<CZovKVTConfigParamBase*>;
using CZovKVTConfigTempDataMap = Zov::Platform::Int64Map<CZovKVTConfigTempData*>;
