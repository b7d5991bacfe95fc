// Writing DOM trees back out: whole documents to bytes and files, single nodes to text.
#include <Zov/XmlDom/XmlDom.h>

#include <Zov/Platform/Files.h>

#include <algorithm>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

namespace Zov::XmlDom {

namespace {

// Records the first error the serialiser reports and stops it there.
class FirstError : public xercesc::DOMErrorHandler {
  public:
    bool handleError(const xercesc::DOMError& error) override {
        if (error.getSeverity() == xercesc::DOMError::DOM_SEVERITY_WARNING) return true;
        if (!failed) {
            failed = true;
            if (const XMLCh* text = error.getMessage()) {
                char* narrow = xercesc::XMLString::transcode(text);
                if (narrow) message = narrow;
                xercesc::XMLString::release(&narrow);
            }
        }
        return false;
    }
    bool failed = false;
    std::string message;
};

struct Serializer {
    xercesc::DOMImplementationLS* implementation = nullptr;
    xercesc::DOMLSSerializer* serializer = nullptr;
    FirstError errors;

    explicit Serializer(bool declaration) {
        static const XMLCh kLs[] = {u'L', u'S', 0};
        implementation = xercesc::DOMImplementationRegistry::getDOMImplementation(kLs);
        if (!implementation) return;
        serializer = implementation->createLSSerializer();
        xercesc::DOMConfiguration* config = serializer->getDomConfig();
        config->setParameter(xercesc::XMLUni::fgDOMXMLDeclaration, declaration);
        config->setParameter(xercesc::XMLUni::fgDOMErrorHandler, &errors);
    }
    ~Serializer() {
        if (serializer) serializer->release();
    }
    Serializer(const Serializer&) = delete;
    Serializer& operator=(const Serializer&) = delete;
};

}  // namespace

std::optional<std::string> Document::Serialize(std::string* error) const {
    const auto fail = [&](std::string text) -> std::optional<std::string> {
        if (error) *error = std::move(text);
        return std::nullopt;
    };
    try {
        Serializer writer(true);
        if (!writer.serializer) return fail("XML writer unavailable");
        xercesc::MemBufFormatTarget target;
        xercesc::DOMLSOutput* output = writer.implementation->createLSOutput();
        output->setByteStream(&target);
        // No encoding given: the writer keeps the one the document was read in.
        const bool written = writer.serializer->write(Native(), output);
        output->release();
        if (!written || writer.errors.failed)
            return fail(writer.errors.message.empty() ? "cannot be written" : writer.errors.message);
        return std::string(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
    } catch (const xercesc::OutOfMemoryException&) {
        return fail("out of memory");
    } catch (const xercesc::XMLException&) {
        return fail("cannot be written");
    } catch (const xercesc::DOMException&) {
        return fail("cannot be written");
    }
}

bool Document::Save(const std::filesystem::path& file, std::string* error) const {
    const std::optional<std::string> bytes = Serialize(error);
    if (!bytes) return false;
    if (const std::error_code ec = Zov::Platform::WriteFileAtomically(file, *bytes)) {
        if (error) *error = ec.message();
        return false;
    }
    return true;
}

std::optional<std::u16string> NodeToText(const xercesc::DOMNode* node) {
    if (!node) return std::nullopt;
    try {
        Serializer writer(false);
        if (!writer.serializer) return std::nullopt;
        XMLCh* text = writer.serializer->writeToString(node);
        if (!text) return std::nullopt;
        std::u16string result(text);
        xercesc::XMLString::release(&text);
        if (writer.errors.failed) return std::nullopt;
        return result;
    } catch (const xercesc::OutOfMemoryException&) {
        return std::nullopt;
    } catch (const xercesc::XMLException&) {
        return std::nullopt;
    } catch (const xercesc::DOMException&) {
        return std::nullopt;
    }
}

std::size_t ElementDepth(const xercesc::DOMNode* node) {
    if (!node) return 0;
    // Pre-order walk by parent and sibling links, counting the element levels on the way down.
    const auto isElement = [](const xercesc::DOMNode* n) { return n->getNodeType() == xercesc::DOMNode::ELEMENT_NODE; };
    std::size_t depth = isElement(node) ? 1 : 0, deepest = depth;
    const xercesc::DOMNode* current = node;
    while (true) {
        if (const xercesc::DOMNode* child = current->getFirstChild()) {
            current = child;
            if (isElement(current)) deepest = std::max(deepest, ++depth);
            continue;
        }
        while (current != node && !current->getNextSibling()) {
            if (isElement(current)) --depth;
            current = current->getParentNode();
        }
        if (current == node) return deepest;
        if (isElement(current)) --depth;
        current = current->getNextSibling();
        if (isElement(current)) deepest = std::max(deepest, ++depth);
    }
}

}  // namespace Zov::XmlDom
