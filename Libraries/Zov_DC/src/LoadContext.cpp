/*
 * Keeps, per mode, two tables of referenced objects by key: those still being loaded and those
 * finished. AddLoading enters an object before its content is ready, AddLoaded moves it to the
 * finished table, and Lookup asks the loading table first, so a cyclic reference gets the object
 * already under way.
 */
#include <Zov_DC/ObjectPattern.h>

namespace Zov::DC {

COdxLoadContext::~COdxLoadContext() {
    // References first, then the auxiliary model objects the loaded objects were copied from.
    for (auto& loading : m_loading) loading.clear();
    for (auto& loaded : m_loaded) loaded.clear();
    m_auxiliary.clear();
}

bool COdxLoadContext::Lookup(const void* key, ContextValue value, int mode, IUnknown** object) const {
    if (!object || mode < 0 || mode >= kModes) return false;
    *object = nullptr;
    if (auto it = m_loading[mode].find(key); it != m_loading[mode].end()) {
        it->second.CopyTo(object);
        return true;
    }
    auto it = m_loaded[mode].find(key);
    if (it == m_loaded[mode].end()) return false;
    auto hit = it->second.find(value);
    // Falls back to value 0, where AddLoaded files independent objects: one added with value 7 and
    // dependent false is also found for 9.
    if (hit == it->second.end()) hit = it->second.find(0);
    if (hit == it->second.end()) return false;
    hit->second.CopyTo(object);
    return true;
}

bool COdxLoadContext::AddLoading(const void* key, IUnknown* object, int mode) {
    if (mode < 0 || mode >= kModes) return false;
    return m_loading[mode].emplace(key, ComPtr<IUnknown>(object)).second;
}

void COdxLoadContext::RemoveLoading(const void* key, int mode) {
    if (mode >= 0 && mode < kModes) m_loading[mode].erase(key);
}

void COdxLoadContext::AddLoaded(const void* key, ContextValue value, IUnknown* object, bool dependent, int mode) {
    if (mode < 0 || mode >= kModes) return;
    m_loading[mode].erase(key);
    m_loaded[mode][key].emplace(dependent ? value : 0, ComPtr<IUnknown>(object));
}

}  // namespace Zov::DC
