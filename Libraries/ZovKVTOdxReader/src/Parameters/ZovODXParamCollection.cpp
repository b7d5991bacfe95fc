/*
 * Defines the destructor of the base that CZovODXParamContainer builds on.
 */
#include "ZovKVTOdxReader/ZovODXParamCollection.h"

CZovODXParamCollection::~CZovODXParamCollection() = default;
