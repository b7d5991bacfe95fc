#pragma once
// Entity resolver of every SAX pass: the XML layer's folder-confined resolver (schema locations
// only inside the folder being loaded; external entities and DTDs refused), whose refusal ends
// the pass with ODX_E_SAX_PARSE.

#include <Zov/XmlDom/FolderEntityResolver.h>

class CZovSaxEntityResolver : public Zov::XmlDom::FolderEntityResolver {
public:
    using FolderEntityResolver::FolderEntityResolver;

protected:
    [[noreturn]] void Refuse() const override;
};
