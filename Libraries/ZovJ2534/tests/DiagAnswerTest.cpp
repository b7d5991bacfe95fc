#include "Zov/J2534/DiagAnswer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

using Zov::J2534::ClassifyAnswer;
using Zov::J2534::DiagAnswer;
using Zov::J2534::DiagAnswerKind;
using enum DiagAnswerKind;

// One answer against the request's service id: what it is, and what it means for that request.
struct AnswerCase {
    const char* name;
    std::vector<uint8_t> bytes;
    uint8_t request;  // the request's service id
    DiagAnswerKind kind;
    bool hasService;
    uint8_t service;
    uint8_t code;
    bool answers;   // names the request's service
    bool negative;  // a whole negative response to the request (pending included)
    bool pending;   // response pending for the request
};

const AnswerCase kAnswerCases[] = {
    // name, bytes, request, kind, hasService, service, code, answers, negative, pending
    {"empty", {}, 0x22, kEmpty, false, 0x00, 0x00, false, false, false},
    {"positive", {0x62, 0xF1, 0x90, 0x31}, 0x22, kPositive, true, 0x22, 0x00, true, false, false},
    {"positive one byte", {0x50}, 0x10, kPositive, true, 0x10, 0x00, true, false, false},
    {"positive other service", {0x6E, 0xF1, 0x90}, 0x22, kPositive, true, 0x2E, 0x00, false, false, false},
    {"positive high service", {0xC5, 0x01}, 0x85, kPositive, true, 0x85, 0x00, true, false, false},
    {"negative", {0x7F, 0x22, 0x31}, 0x22, kNegative, true, 0x22, 0x31, true, true, false},
    {"negative code zero", {0x7F, 0x27, 0x00}, 0x27, kNegative, true, 0x27, 0x00, true, true, false},
    {"negative with extra", {0x7F, 0x31, 0x22, 0xAA}, 0x31, kNegative, true, 0x31, 0x22, true, true, false},
    {"negative other service", {0x7F, 0x2E, 0x31}, 0x22, kNegative, true, 0x2E, 0x31, false, false, false},
    {"pending", {0x7F, 0x31, 0x78}, 0x31, kPending, true, 0x31, 0x78, true, true, true},
    {"pending with extra", {0x7F, 0x31, 0x78, 0x00}, 0x31, kPending, true, 0x31, 0x78, true, true, true},
    {"pending other request", {0x7F, 0x2E, 0x78}, 0x22, kPending, true, 0x2E, 0x78, false, false, false},
    {"code 0x78 positive", {0x71, 0x01, 0x78}, 0x31, kPositive, true, 0x31, 0x00, true, false, false},
    {"cut after service", {0x7F, 0x22}, 0x22, kCutNegative, true, 0x22, 0x00, true, false, false},
    {"cut after service other", {0x7F, 0x2E}, 0x22, kCutNegative, true, 0x2E, 0x00, false, false, false},
    {"lone 0x7F", {0x7F}, 0x22, kCutNegative, false, 0x00, 0x00, false, false, false},
    // 0x3F + 0x40 is 0x7F: a request of that id has no positive answer to tell from a refusal.
    {"0x7F never positive", {0x7F, 0x3F, 0x78}, 0x3F, kPending, true, 0x3F, 0x78, true, true, true},
    {"lone 0x7F for 0x3F", {0x7F}, 0x3F, kCutNegative, false, 0x00, 0x00, false, false, false},
};

class DiagAnswerTable : public testing::TestWithParam<AnswerCase> {};

TEST_P(DiagAnswerTable, KindServiceCodeAndMeaningForTheRequest) {
    const AnswerCase& c = GetParam();
    const DiagAnswer a = ClassifyAnswer(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(a.kind, c.kind);
    EXPECT_EQ(a.hasService, c.hasService);
    EXPECT_EQ(int(a.service), int(c.service));
    EXPECT_EQ(int(a.code), int(c.code));
    EXPECT_EQ(a.Answers(c.request), c.answers);
    EXPECT_EQ(a.NegativeFor(c.request), c.negative);
    EXPECT_EQ(a.PendingFor(c.request), c.pending);
    EXPECT_EQ(a.StartsNegative(), !c.bytes.empty() && c.bytes[0] == 0x7F);
    EXPECT_EQ(ClassifyAnswer(c.bytes), a);  // the span form reads the same
}

INSTANTIATE_TEST_SUITE_P(Answers, DiagAnswerTable, testing::ValuesIn(kAnswerCases),
                         [](const testing::TestParamInfo<AnswerCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
