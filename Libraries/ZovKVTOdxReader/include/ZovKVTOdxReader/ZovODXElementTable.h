#pragma once
// The element table of a load: numeric element id -> element. The loading drivers own it, fill it
// through CZovODXElementId::ResolveNumericId and hand it to every PostProcess.

#include "Zov/Collection/HashTable.h"

#include <cstdint>

class CZovODXElementId;

using CZovODXElementTable = Zov::Collection::CHashTable<uint32_t, uint32_t, CZovODXElementId*, CZovODXElementId*, 5>;

// Bucket count of the element tables that the loading drivers build.
inline constexpr uint32_t ZOV_ODX_ELEMENT_TABLE_BUCKETS = 50021;
