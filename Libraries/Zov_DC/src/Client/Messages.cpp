/*
 * Holds the out-of-line destructors of message and exception classes and fills a response's lists
 * together with their id indexes.
 */
#include <Zov_DC/Client/Exceptions.h>
#include <Zov_DC/Client/Messages.h>

namespace Zov::DC {

CMessage::~CMessage() = default;
CMessageRequestKVT_DC::~CMessageRequestKVT_DC() = default;
CMessageResponseKVT_DC::~CMessageResponseKVT_DC() = default;
CExceptionGeneric::~CExceptionGeneric() = default;

void CMessageStdResponse::AddUnit(const CMessageDataUnit& unit) {
    units.push_back(unit);
    // A repeated id points to the newest unit; the earlier one stays in the list.
    unitIndex[unit.id] = units.size() - 1;
}

void CMessageStdResponse::AddNested(const CMessageStdResponse& response) {
    nested.push_back(response);
    nestedIndex[response.responseId] = nested.size() - 1;
}

}  // namespace Zov::DC
