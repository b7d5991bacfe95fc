#pragma once
// Entity resolver of every SAX pass. Documents are outside input, so nothing they name may reach
// the network or files outside the folder being loaded: schema locations (and the includes and
// imports of those schemas) resolve only to files inside that folder; external entities and DTDs
// are refused altogether. A refusal ends the pass with ODX_E_SAX_PARSE.

#include <xercesc/util/XMLEntityResolver.hpp>

#include <filesystem>
#include <optional>
#include <string_view>

class CZovSaxEntityResolver : public xercesc::XMLEntityResolver {
public:
    explicit CZovSaxEntityResolver(const std::filesystem::path& folder);
    ~CZovSaxEntityResolver() override;

    xercesc::InputSource* resolveEntity(xercesc::XMLResourceIdentifier* resource) override;

    // The file inside the folder that `systemId` names, relative ones taken from the folder of
    // `baseUri` when that lies inside the folder, else from the folder; none when it is not a
    // local file inside the folder.
    std::optional<std::filesystem::path> ResolveInFolder(std::u16string_view systemId, std::u16string_view baseUri) const;

    const std::filesystem::path& GetFolder() const { return m_folder; }

private:
    bool IsInside(const std::filesystem::path& canonical) const;

    std::filesystem::path m_folder;  // canonical
};
