#pragma once
// One decoded answer of a service: the response that matched, when it arrived, whether it was
// negative, and the decoded data structures, which the response owns.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CZovKVTDataStructure;

class CZovKVTDataResponse {
public:
    CZovKVTDataResponse();
    CZovKVTDataResponse(const CZovKVTDataResponse& other);
    CZovKVTDataResponse& operator=(const CZovKVTDataResponse& other);
    virtual ~CZovKVTDataResponse();

    void fn_SetResponseId(const std::u16string& id) { m_strResponseId = id; }
    std::u16string fn_GetResponseId() const { return m_strResponseId; }
    void fn_SetTimestamp(uint32_t stamp) { m_ulTimestamp = stamp; }
    uint32_t fn_GetTimestamp() const { return m_ulTimestamp; }
    void fn_SetIsNegResponse(int32_t negative) { m_nIsNegResponse = negative; }
    int32_t fn_GetIsNegResponse() const { return m_nIsNegResponse; }

    // Appends a new empty structure (no name, no links, position 0) and returns it.
    CZovKVTDataStructure* fn_CreateNewDataStructure();
    uint32_t fn_GetDataCount() const { return uint32_t(m_structures.size()); }
    CZovKVTDataStructure* fn_GetDataByIndex(uint32_t index) const;
    // Deletes the structures and empties the response id; time stamp and flag stay.
    void fn_ClearResponseData();

protected:
    // Replaces this response's contents by a deep copy of the source.
    void Copy(const CZovKVTDataResponse& source);

private:
    std::vector<std::unique_ptr<CZovKVTDataStructure>> m_structures;
    std::u16string m_strResponseId;
    uint32_t m_ulTimestamp = 0;
    int32_t m_nIsNegResponse = 0;
};
