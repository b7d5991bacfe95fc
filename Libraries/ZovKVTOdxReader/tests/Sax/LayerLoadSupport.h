#pragma once
// Loading one base variant "BV" whose content is the fragment under test, the way the
// diagnostic-layer-container pass reads it, then numbering and resolving what it created as the
// load driver does afterwards, so the tests read resolved model values.

#include "SaxTestSupport.h"

#include "ZovKVTOdxReader/Sax/ZovHandlerDlcLoad.h"
#include "ZovKVTOdxReader/ZovHandlerIdRef.h"
#include "ZovKVTOdxReader/ZovODXBaseVariant.h"
#include "ZovKVTOdxReader/ZovODXDiagLayerContainer.h"
#include "ZovKVTOdxReader/ZovODXParam.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace LayerTest {

using Zov::Pointer::CPtrOwn;

// A data dictionary entry every fragment may use: the DOP "DOP_U8" (short name U8, 8-bit
// unsigned).
extern const char* const kDopU8;

struct Loaded {
    CZovHandlerIdRef ids;
    std::unique_ptr<CZovHandlerDlcLoad> handler;
    uint32_t code = 0;

    template <class T>
    std::vector<CPtrOwn<T>> Created() const {
        return SaxTest::CreatedOf<T>(*handler);
    }
    // The one created object of class T (empty, and a test failure, when there is not exactly one).
    template <class T>
    CPtrOwn<T> Only() const;
    CZovODXBaseVariant* Layer() const;
    // Finishes the load as the driver does (FinishLoad); the failure's text, or "".
    std::string Resolve() const;
};

// What the load driver does after the passes: numbers every created element, resolves the
// references, builds the layers' inheritance kind by kind, finalizes and lets the container
// collect its indexes. "" or the first failure as text.
std::string FinishLoad(CZovHandlerIdRef& ids, CZovODXDiagLayer::CreatedObjects& created,
                       const CPtrOwn<CZovODXDiagLayerContainer>& container);
// Stands in for the comparam-spec pass: a spec `id` with comparams of the given IDs and default
// values, numbered through `ids` and appended to `created` as that pass would leave them.
void AddComparamSpec(CZovHandlerIdRef& ids, CZovODXDiagLayer::CreatedObjects& created, const std::u16string& id,
                     const std::vector<std::pair<std::u16string, std::u16string>>& comparams);

// The parent reference every base variant of these documents carries: the protocol "PR", whose
// comparam spec "CPS" the load stands in for (services need exactly one protocol with a spec).
extern const char* const kProtocolParent;

// A document holding the protocol PR and BV with `dictionary` inside its DIAG-DATA-DICTIONARY-SPEC (after the DOP
// above) and `content` after the dictionary; `otherLayers` are further BASE-VARIANT elements.
std::string Document(const std::string& content, const std::string& dictionary = "",
                     const std::string& otherLayers = "");
std::unique_ptr<Loaded> Load(const std::string& content, const std::string& dictionary = "",
                             const std::string& otherLayers = "");

// One line per parameter: kind, short name, position, then what its kind carries; references by
// the target's short name ("-" when none).
std::string Describe(const CZovODXParam& param, const CZovODXDiagLayer* layer);
// The parameters of a request, response, structure or environment data block, joined by " | ".
std::string DescribeParams(const CZovODXBase& container, const CZovODXDiagLayer* layer);
std::string Narrow(const std::u16string& text);

}  // namespace LayerTest

template <class T>
Zov::Pointer::CPtrOwn<T> LayerTest::Loaded::Only() const {
    std::vector<CPtrOwn<T>> found = Created<T>();
    if (found.size() != 1) {
        ADD_FAILURE() << "expected one object, found " << found.size();
        return {};
    }
    return found.front();
}
