#pragma once
// Pass that reads only the head of a document: the "xsi:noNamespaceSchemaLocation" of its ODX
// element. It ends as a success at the ODX start tag; a document whose root is not ODX ends it
// with ODX_E_FILE_OPEN.

#include "ZovKVTOdxReader/Sax/ZovHandlerCheck.h"

#include <string>

class CZovHandlerGetSchema : public CZovHandlerCheck {
public:
    CZovHandlerGetSchema();
    ~CZovHandlerGetSchema() override;

    // The location named by the last document read; empty when it names none.
    const std::u16string& GetSchemaLocation() const { return m_strSchemaLocation; }

private:
    static void OdxStart(CZovHandlerXml& handler, const xercesc::Attributes& attributes);

    CZovHandlerElement m_elemRoot;
    CZovHandlerElement m_elemOdx;
    std::u16string m_strSchemaLocation;
};
