/*
 * Owns the structures of one response along with its id, timestamp and negative flag. Copies are
 * deep: the copy constructor and the assignment both go through Copy, which clones each structure
 * and chains the clones to each other.
 */
#include <Zov/KVTDataCollection/Data/ZovKVTDataResponse.h>

#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>

CZovKVTDataResponse::CZovKVTDataResponse() = default;

CZovKVTDataResponse::CZovKVTDataResponse(const CZovKVTDataResponse& other) { Copy(other); }

CZovKVTDataResponse& CZovKVTDataResponse::operator=(const CZovKVTDataResponse& other) {
    Copy(other);
    return *this;
}

CZovKVTDataResponse::~CZovKVTDataResponse() = default;

void CZovKVTDataResponse::Copy(const CZovKVTDataResponse& source) {
    if (&source == this) return;
    // Built aside and swapped in, so a throw while cloning leaves this response unchanged. After a
    // copy, pointers to the former structures are invalid.
    std::vector<std::unique_ptr<CZovKVTDataStructure>> copies;
    for (const auto& structure : source.m_structures) {
        copies.emplace_back(static_cast<CZovKVTDataStructure*>(structure->Clone().release()));
        if (copies.size() > 1) {
            CZovKVTDataStructure* previous = copies[copies.size() - 2].get();
            previous->fn_SetNextData(copies.back().get());
            copies.back()->fn_SetPreviousData(previous);
        }
    }
    m_structures.swap(copies);
    m_strResponseId = source.m_strResponseId;
    m_ulTimestamp = source.m_ulTimestamp;
    m_nIsNegResponse = source.m_nIsNegResponse;
}

CZovKVTDataStructure* CZovKVTDataResponse::fn_CreateNewDataStructure() {
    m_structures.push_back(std::make_unique<CZovKVTDataStructure>());
    // Stays valid while further structures are added, since the vector holds pointers; clearing or
    // copying over the response ends it.
    return m_structures.back().get();
}

CZovKVTDataStructure* CZovKVTDataResponse::fn_GetDataByIndex(uint32_t index) const {
    return index < m_structures.size() ? m_structures[index].get() : nullptr;
}

// The timestamp and the negative flag keep their values.
void CZovKVTDataResponse::fn_ClearResponseData() {
    m_structures.clear();
    m_strResponseId.clear();
}
