#ifndef ZOV_KVTDATACOLLECTION_PROTOCOL_ZOVPASSTHRU_H
#define ZOV_KVTDATACOLLECTION_PROTOCOL_ZOVPASSTHRU_H
/* The pass-through library's interface is defined once, beside the library. */
#include <Zov/J2534/ZovPassThru.h>
#endif
