#pragma once
// Copy policy of the collections: copying an element is plain assignment (for owners: sharing).

namespace Zov::Collection {

template <class T>
struct CCopyProviderAssign {
    template <class A>
    static void Copy(T& target, A&& source) {
        target = static_cast<A&&>(source);
    }
};

}  // namespace Zov::Collection
