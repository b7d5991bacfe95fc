#pragma once
// Through this interface the loader hands a layer its DATA-OBJECT-PROPS list.

#include "ZovKVTOdxReader/ZovODXDopBase.h"

#include "Zov/Collection/ListSimple.h"
#include "Zov/Pointer/PtrOwn.h"

class IZovODXDopContainer {
public:
    using DopList = Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<CZovODXDopBase>>;
    virtual ~IZovODXDopContainer() = default;
    virtual void setDops(const DopList& dops) = 0;
};
