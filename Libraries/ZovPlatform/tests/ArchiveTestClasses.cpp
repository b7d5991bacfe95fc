/*
 * Gives the archive tests' serial classes their records: a leaf stores and loads one 32-bit value,
 * while the versioned holder stores its child and, on loading, notes the archive's schema before
 * it reads that child back.
 */
#include "ArchiveTestClasses.h"

namespace ArchiveTest {

using Zov::Platform::Archive;

ZOV_IMPLEMENT_SERIAL(CTestLeaf, Zov::Platform::SerialObject, 1, false)
ZOV_IMPLEMENT_SERIAL(CTestDerivedLeaf, CTestLeaf, 1, false)
ZOV_IMPLEMENT_SERIAL(CTestOther, Zov::Platform::SerialObject, 2, false)
ZOV_IMPLEMENT_SERIAL(CTestVersioned, Zov::Platform::SerialObject, 5, true)

void CTestLeaf::Serialize(Archive& ar) {
    if (ar.IsStoring())
        ar.WriteU32(value);
    else
        value = ar.ReadU32();
}

void CTestVersioned::Serialize(Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteObject(child.get());
    } else {
        // The schema is asked for twice in a row and each answer kept apart, so a test can see
        // whether the second query still gives what the first gave.
        firstSchemaQuery = ar.GetObjectSchema();
        secondSchemaQuery = ar.GetObjectSchema();
        child = ar.ReadObject(nullptr);
    }
}

}  // namespace ArchiveTest
