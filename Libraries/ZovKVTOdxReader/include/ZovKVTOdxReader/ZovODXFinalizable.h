#pragma once
// Implemented by classes that keep loading-only data after their references are resolved. The XML
// loading driver calls Finalize on every object it created once the inheritance step is done.

class IZovODXFinalizable {
public:
    virtual ~IZovODXFinalizable() = default;
    virtual void Finalize() = 0;
};
