#pragma once
// The safe entity resolver of every XML parse of outside documents. Nothing a document names may
// reach the network or files outside the folder being read: schema locations (and the includes
// and imports of those schemas) resolve only to files inside that folder; external entities and
// DTDs are refused altogether. A refusal calls Refuse, which throws; a parser user that needs its
// own exception (the ODX reader's SAX passes) overrides it.

#include <xercesc/util/XMLEntityResolver.hpp>

#include <filesystem>
#include <optional>
#include <string_view>

namespace Zov::XmlDom {

// What the default Refuse throws.
struct EntityRefused {};

class FolderEntityResolver : public xercesc::XMLEntityResolver {
public:
    explicit FolderEntityResolver(const std::filesystem::path& folder);
    ~FolderEntityResolver() override;

    xercesc::InputSource* resolveEntity(xercesc::XMLResourceIdentifier* resource) override;

    // The file inside the folder that `systemId` names, relative ones taken from the folder of
    // `baseUri` when that lies inside the folder, else from the folder; none when it is not a
    // local file inside the folder.
    std::optional<std::filesystem::path> ResolveInFolder(std::u16string_view systemId, std::u16string_view baseUri) const;

    const std::filesystem::path& GetFolder() const { return m_folder; }

protected:
    // Ends the parse: throws, never returns.
    [[noreturn]] virtual void Refuse() const;

private:
    bool IsInside(const std::filesystem::path& canonical) const;

    std::filesystem::path m_folder;  // canonical
};

}  // namespace Zov::XmlDom
