#pragma once
// The sample project samples/projects/DemoEcu.dcp, built in code: every service of the sample
// ECU with its request and response parameter trees under fixed ids, so that clients (and the
// tests) name services and parameters by the same 64-bit ids as samples/README.md lists them.
//
// Ids: service n (1-based, in the order of kSampleServices) is 1000000 + 1000 n; its request
// entry is the service id + 100, the request's root structure + 101 and the request's
// parameters + 102 on; response entry k (0 positive, 1 negative) is the service id + 200 + 100 k,
// its root structure + 1 more and its parameter nodes + 2 on, in tree order.

#include <ZovKVTConfig/CZovKVTConfigFileEx.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace SampleProject {

// A node of a parameter tree: a plain parameter, a structure with children, or a field whose
// children are the members of its one configured item.
struct Node {
    enum class Kind { Parameter, Structure, Field };
    std::u16string name;
    Kind kind = Kind::Parameter;
    std::vector<Node> children;
};

struct Response {
    std::u16string odxId;
    bool negative = false;
    std::vector<Node> params;
};

struct Service {
    std::u16string odxId;
    std::u16string requestOdxId;
    std::vector<Node> requestParams;
    std::vector<Response> responses;
};

inline constexpr const char16_t* kProjectName = u"DemoEcu";
inline constexpr const char16_t* kOdxFile = u"DemoEcu.odx";
inline constexpr uint32_t kNet = 1;

// The sample services, in id order.
const std::vector<Service>& Services();

int64_t ServiceId(size_t index);
int64_t RequestId(size_t index);
int64_t ResponseId(size_t index, size_t response);

// The project as the sample file holds it.
std::unique_ptr<CZovKVTConfigFileEx> Build();
// The bytes of the sample file: the project's bare record.
std::vector<uint8_t> Bytes();

}  // namespace SampleProject
