// Static list expansion: PARAMs that point at a list become one PARAM per structure of the list,
// references to a list inside other lists become its references, and the lists go.
#include "Convert201InMemory.h"

#include <ZovODXConvert/ZovODXConvert_2_0_to_2_0_1.h>

#include <Zov/Platform/Text.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ConvertTest::BodyCase;
using ConvertTest::ConvertedBody;
using InMemoryLists = ConvertTest::InMemory201;

// Builds one list as input. The order of refs matters, because it decides the order and the
// numbers of the copies a PARAM is expanded into. The id serves as SHORT-NAME too.
std::string List(const std::string& id, const std::vector<std::string>& refs) {
    // An empty id leaves the attribute out altogether instead of writing an empty one, which gives
    // the case of a list that nothing can point at. The parentheses are needed because + binds
    // tighter than the conditional.
    std::string text = "<STATIC-LIST" + (id.empty() ? std::string() : " ID=\"" + id + "\"") + "><SHORT-NAME>" + id +
                       "</SHORT-NAME>";
    // The container stays even without references, so the case is an empty list and not a list
    // lacking its COMPLEX-DOP-REFS.
    if (refs.empty()) return text + "<COMPLEX-DOP-REFS/></STATIC-LIST>";
    text += "<COMPLEX-DOP-REFS>";
    for (const std::string& ref : refs) text += "<COMPLEX-DOP-REF ID-REF=\"" + ref + "\"/>";
    return text + "</COMPLEX-DOP-REFS></STATIC-LIST>";
}
// With an empty argument STATIC-LISTS is left out, which makes Dictionary("") the expected form
// after a conversion: the container goes along with its lists, and the STRUCTURES beside it stays.
std::string Dictionary(const std::string& lists) {
    return "<DIAG-DATA-DICTIONARY-SPEC>" + (lists.empty() ? std::string() : "<STATIC-LISTS>" + lists + "</STATIC-LISTS>") +
           "<STRUCTURES/></DIAG-DATA-DICTIONARY-SPEC>";
}
// Used for the input and for the expected output, so its text must match what the DOM writes.
// Without a position no BYTE-POSITION appears; that is how copies after the first are expected, as
// only the first copy keeps the position.
std::string Param(const std::string& name, const std::string& ref, const std::string& position = "") {
    return "<PARAM><SHORT-NAME>" + name + "</SHORT-NAME>" +
           (position.empty() ? std::string() : "<BYTE-POSITION>" + position + "</BYTE-POSITION>") + "<DOP-REF ID-REF=\"" +
           ref + "\"/></PARAM>";
}
// Expansion is expected for a PARAM directly inside PARAMS. The last row nests a PARAM in another
// PARAM without this wrapper, and there the reference to the list stays.
std::string Params(const std::string& params) { return "<REQUEST><PARAMS>" + params + "</PARAMS></REQUEST>"; }

// Lists take effect in document order, and the generated names show it. With L1 = S1, L2 and L2 =
// S3, S4, param D first becomes D_1 and D_2, then D_2, now pointing at L2, becomes D_2_1 and
// D_2_2. If the list referred to comes first, its references are already merged into the later
// list, and the copies are numbered straight through from D_1 to D_4.
TEST(Convert201StaticLists, ParamsAndListsAreExpanded) {
    // A single remaining reference keeps the name; several add _1, _2 and so on. A taken name gets
    // a further number: beside D_1, D_2 and D_2_2, the copies of D become D_1_2 and D_2_3. IDs
    // must be free in the whole document, so an LK_2 on an unrelated element turns the second
    // copy's ID into LK_2_2. A reference to an unknown target such as L9 is kept like one to a
    // structure.
    const BodyCase cases[] = {
        {"two references",
         Dictionary(List("L1", {"S1", "S2"})) + Params(Param("Data", "L1", "3")),
         Dictionary("") + Params(Param("Data_1", "S1", "3") + Param("Data_2", "S2"))},
        {"one reference keeps name and position",
         Dictionary(List("L1", {"S1"})) + Params(Param("Data", "L1", "3")),
         Dictionary("") + Params(Param("Data", "S1", "3"))},
        {"two consecutive params, the first a first child, before the list in the document",
         Params(Param("A", "L1", "1") + Param("B", "L1", "5")) + Dictionary(List("L1", {"S1", "S2"})),
         Params(Param("A_1", "S1", "1") + Param("A_2", "S2") + Param("B_1", "S1", "5") + Param("B_2", "S2")) +
             Dictionary("")},
        {"a later list's reference to the list becomes its references",
         Dictionary(List("L1", {"S1", "S2"}) + List("L2", {"S7", "L1", "S8"})) + Params(Param("D", "L2")),
         Dictionary("") + Params(Param("D_1", "S7") + Param("D_2", "S1") + Param("D_3", "S2") + Param("D_4", "S8"))},
        {"a param copy pointing at a later list is expanded again",
         Dictionary(List("L1", {"S1", "L2"}) + List("L2", {"S3", "S4"})) + Params(Param("D", "L1", "0")),
         Dictionary("") + Params(Param("D_1", "S1", "0") + Param("D_2_1", "S3") + Param("D_2_2", "S4"))},
        {"references to itself are left out",
         Dictionary(List("L1", {"L1", "S1", "L1", "S2"})) + Params(Param("D", "L1")),
         Dictionary("") + Params(Param("D_1", "S1") + Param("D_2", "S2"))},
        {"lists of several dictionaries, each expanded over the whole document",
         Dictionary(List("L1", {"S1", "S2"})) + Params(Param("D", "L2")) + Dictionary(List("L2", {"L9", "S3"})) +
             Params(Param("E", "L1")),
         Dictionary("") + Params(Param("D_1", "L9") + Param("D_2", "S3")) + Dictionary("") +
             Params(Param("E_1", "S1") + Param("E_2", "S2"))},
        {"a param pointing at a structure is left alone", Dictionary(List("L1", {"S1", "S2"})) + Params(Param("D", "S1", "2")),
         Dictionary("") + Params(Param("D", "S1", "2"))},
        {"generated names avoid the names of siblings",
         Dictionary(List("L1", {"S1", "S2"})) + Params(Param("D_1", "S5") + Param("D", "L1") + Param("D_2_2", "S6") + Param("D_2", "S7")),
         Dictionary("") + Params(Param("D_1", "S5") + Param("D_1_2", "S1") + Param("D_2_3", "S2") + Param("D_2_2", "S6") +
                                 Param("D_2", "S7"))},
        {"params of a list without references, or only with references to itself, go",
         Dictionary(List("L0", {}) + List("L1", {"S1", "S2"}) + List("L2", {"L2"})) +
             Params(Param("A", "L0", "1") + Param("B", "L1") + Param("C", "L2") + Param("D", "L0")),
         Dictionary("") + Params(Param("B_1", "S1") + Param("B_2", "S2"))},
        {"two consecutive params of an empty list, the first a first child, both go",
         Dictionary(List("L0", {})) + Params(Param("A", "L0", "1") + Param("B", "L0") + Param("C", "S9")),
         Dictionary("") + Params(Param("C", "S9"))},
        {"a reference to an empty list inside another list goes",
         Dictionary(List("L0", {}) + List("L1", {"S7", "L0", "S8"})) + Params(Param("D", "L1")),
         Dictionary("") + Params(Param("D_1", "S7") + Param("D_2", "S8"))},
        {"a list without ID rewrites nothing and goes with its lists",
         Dictionary(List("", {"S1"}) + List("L1", {"S2"})) + Params(Param("D", "") + Param("E", "L1")),
         Dictionary("") + Params(Param("D", "") + Param("E", "S2"))},
        {"a param with an ID keeps it on the first copy, the others get unique ones",
         Dictionary(List("L1", {"S1", "S2", "S3"})) + "<X ID=\"LK_2\"/>" +
             Params("<PARAM ID=\"LK\"><SHORT-NAME>K</SHORT-NAME><DOP-REF ID-REF=\"L1\"/></PARAM>"),
         Dictionary("") + "<X ID=\"LK_2\"/>" +
             Params("<PARAM ID=\"LK\"><SHORT-NAME>K_1</SHORT-NAME><DOP-REF ID-REF=\"S1\"/></PARAM>"
                    "<PARAM ID=\"LK_2_2\"><SHORT-NAME>K_2</SHORT-NAME><DOP-REF ID-REF=\"S2\"/></PARAM>"
                    "<PARAM ID=\"LK_3\"><SHORT-NAME>K_3</SHORT-NAME><DOP-REF ID-REF=\"S3\"/></PARAM>")},
        {"params below params and inside lists are not touched",
         Dictionary(List("L1", {"S1", "S2"})) + "<PARAM><SHORT-NAME>P</SHORT-NAME>" + Param("Q", "L1") + "</PARAM>",
         Dictionary("") + "<PARAM><SHORT-NAME>P</SHORT-NAME>" + Param("Q", "L1") + "</PARAM>"},
    };
    for (const BodyCase& c : cases) {
        // A converter of its own for each row, so no list or warning of an earlier row can reach
        // this one.
        InMemoryLists converter;
        EXPECT_EQ(ConvertedBody(c.before, converter), c.after) << c.what;
        // The warnings field of the row is not read: no expansion here may warn, not even one that
        // removes the params of an empty list.
        EXPECT_TRUE(converter.GetWarnings().empty()) << c.what;
    }
}

}  // namespace
