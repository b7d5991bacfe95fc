#pragma once
// A cache object that clients may attach to a diag layer container. The container only stores it
// and hands it out; what it caches is the client's business.

class IZovUnitCache {
public:
    virtual ~IZovUnitCache() = default;
};
