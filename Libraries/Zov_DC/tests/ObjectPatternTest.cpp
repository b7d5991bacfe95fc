// Error objects, element identity, loading and the per-load object cache.
#include <Zov_DC/Error.h>
#include <Zov_DC/ObjectPattern.h>

#include <ZovKVTOdxReader/Testing/ZovODXModelSetters.h>

#include <gtest/gtest.h>

using namespace Zov::DC;

namespace {

// Takes the getter as a pointer to member, so one helper reads the ID, the short name and the
// name. A getter that fails marks the test as failed but does not stop it.
Bstr PatternText(HRESULT (IElementID::*get)(BSTR*), IElementID* object) {
    Bstr out;
    EXPECT_EQ((object->*get)(out.Out()), S_OK);
    return out;
}

// A second class over the same model class, to meet a cache entry of another class.
class CTestElement : public IElementIDImpl<IElementID, CZovODXElementId> {
  public:
    ZOV_COM_DISPATCH_METHODS(IElementID)
};
// Has the shape CreateFromOdx expects of its factory argument: no parameters, and a new object as
// the result.
CTestElement* CreateTestElementObject() { return ComObject<CTestElement>::CreatePlain(); }

}  // namespace

TEST(ErrorObject, ExtendedCodeCarriesTheErrorCodeInItsTopByte) {
    struct Case {
        EErrorCode code;
        uint32_t extended;
        uint32_t expected;
    };
    // The code is shifted into bits 24 to 31 and ORed in. E_KVT_DC puts 0x03 there, so 5 becomes
    // 0x03000005, and 0x90 in that byte becomes 0x93. E_COMM_TIMEOUT adds nothing, so 100 stays
    // 100. With 0xFF in the top byte, each bit is set already and the code can no longer be read
    // back.
    const Case cases[] = {
        {E_COMM_TIMEOUT, 100, 100},
        {E_KVT_DC, 5, 0x03000005u},
        {E_ODX_LOAD_ERROR, 0x00FFFFFFu, 0x04FFFFFFu},
        {E_KVT_DC, 0x90100001u, 0x93100001u},  // bits of its own up there are ORed with the code
        {E_ODX_LOAD_NO_SOURCE, 0xFF000000u, 0xFF000000u},
    };
    for (const Case& c : cases) {
        ComPtr<CError> error = ComPtr<CError>::Attach(CreateErrorObject());
        error->SetErrorCode(c.code);
        error->SetExtendedCode(c.extended);
        ULONG got = 0;
        ASSERT_EQ(error->GetExtendedCode(&got), S_OK);
        EXPECT_EQ(got, c.expected) << c.code << " " << c.extended;
    }
}

TEST(ErrorObject, RaisedErrorHasCodeAndTextAndNullPointersAreRefused) {
    IError* error = nullptr;
    // Makes the error object and puts it into the caller's slot, with code, text and extended code
    // in one call.
    RaiseError(&error, E_COMM_TIMEOUT, u"Connect", 0x1234);
    ASSERT_NE(error, nullptr);
    // Starts as a different code, so that reading E_COMM_TIMEOUT proves the getter wrote it.
    EErrorCode code = E_SERVICE_ABORT;
    EXPECT_EQ(error->GetErrorCode(&code), S_OK);
    EXPECT_EQ(code, E_COMM_TIMEOUT);
    Bstr info;
    EXPECT_EQ(error->GetExtendedInformation(info.Out()), S_OK);
    EXPECT_EQ(info.View(), u"Connect");
    EXPECT_EQ(error->GetErrorCode(nullptr), E_POINTER);
    EXPECT_EQ(error->GetExtendedInformation(nullptr), E_POINTER);
    EXPECT_EQ(error->GetExtendedCode(nullptr), E_POINTER);
    // A count of 0 shows that the caller held the only reference: RaiseError keeps none for
    // itself.
    EXPECT_EQ(error->Release(), 0u);
}

TEST(ElementIdentity, NameFallsBackFromLongToShortToId) {
    ComPtr<CElementID> object = ComPtr<CElementID>::Attach(CreateElementIDObject());
    // A new object has no texts at all; the name is then the empty text with S_OK, not an error.
    EXPECT_EQ(PatternText(&IElementID::GetName, object.Get()).View(), u"");
    Bstr id(u"ID_1"), shortName(u"SN"), longName(u"Long");
    // The texts are set from the weakest to the strongest, and the name changes with each one:
    // ID_1, then SN, then Long. Clearing the long name afterwards brings SN back, so the choice is
    // made anew at each call and not stored.
    object->SetID(id.Get());
    EXPECT_EQ(PatternText(&IElementID::GetName, object.Get()).View(), u"ID_1");
    object->SetShortName(shortName.Get());
    EXPECT_EQ(PatternText(&IElementID::GetName, object.Get()).View(), u"SN");
    object->SetLongName(longName.Get());
    EXPECT_EQ(PatternText(&IElementID::GetName, object.Get()).View(), u"Long");
    object->SetLongName(nullptr);  // null is the empty text
    EXPECT_EQ(PatternText(&IElementID::GetName, object.Get()).View(), u"SN");
    EXPECT_EQ(object->GetID(nullptr), E_POINTER);

    // A marker address that is only compared, never dereferenced. Load on this class succeeds
    // without writing to the error slot, so a caller has to set the slot to null beforehand.
    IError* error = reinterpret_cast<IError*>(0x10);
    EXPECT_EQ(object->Load(&error), S_OK);
    EXPECT_EQ(error, reinterpret_cast<IError*>(0x10));  // untouched
    EXPECT_EQ(object->Load(nullptr), E_POINTER);
}

TEST(ElementIdentity, LoadCopiesTheModelsIdentityOrReportsNoSource) {
    ZovODXTesting::TableRow row;
    row.Identify(u"ROW", u"ID_ROW", 7);
    row.setLongName(u"A row");
    ComPtr<CElementID> object = ComPtr<CElementID>::Attach(CreateElementIDObject());
    IError* error = nullptr;
    bool dependent = false;
    ASSERT_EQ(object->LoadFromOdx(&row, 0, nullptr, &error, &dependent), S_OK);
    ASSERT_EQ(error, nullptr);
    EXPECT_EQ(PatternText(&IElementID::GetID, object.Get()).View(), u"ID_ROW");
    EXPECT_EQ(PatternText(&IElementID::GetShortName, object.Get()).View(), u"ROW");
    EXPECT_EQ(PatternText(&IElementID::GetName, object.Get()).View(), u"A row");

    // The same object is loaded again, now without a source. The result stays S_OK and the failure
    // is in the error object.
    ASSERT_EQ(object->LoadFromOdx(nullptr, 0, nullptr, &error, &dependent), S_OK);
    ASSERT_NE(error, nullptr);
    EErrorCode code{};
    error->GetErrorCode(&code);
    EXPECT_EQ(code, E_ODX_LOAD_NO_SOURCE);
    error->Release();
    // Without an error slot the failure could not be reported, so the call is refused even though
    // the source is valid.
    EXPECT_EQ(object->LoadFromOdx(&row, 0, nullptr, nullptr, &dependent), E_POINTER);
}

// The ODX file object loads its container without a flag slot: the loading step of the root
// then answers E_POINTER and makes no error object, and the identity is loaded all the same.
TEST(ElementIdentity, ALoadWithoutFlagSlotLeavesOutTheSourceCheck) {
    ComPtr<COdxLoader> loader = ComPtr<COdxLoader>::Attach(ComObject<COdxLoader>::CreatePlain());
    IError* error = nullptr;
    // Both the source and the flag slot are null here. The missing slot decides: E_POINTER, and
    // the error stays null. With the slot given, the same call below answers S_OK and reports the
    // missing source.
    EXPECT_EQ(loader->LoadFromOdx(nullptr, 0, nullptr, &error, nullptr), E_POINTER);
    EXPECT_EQ(error, nullptr);
    bool dependent = false;
    EXPECT_EQ(loader->LoadFromOdx(nullptr, 0, nullptr, &error, &dependent), S_OK);
    ASSERT_NE(error, nullptr);
    EErrorCode code{};
    error->GetErrorCode(&code);
    EXPECT_EQ(code, E_ODX_LOAD_NO_SOURCE);
    error->Release();

    ZovODXTesting::TableRow row;
    row.Identify(u"ROW", u"ID_ROW", 7);
    ComPtr<CElementID> object = ComPtr<CElementID>::Attach(CreateElementIDObject());
    // The pointer still holds the address of the error released above; without this reset the
    // check for null below would fail.
    error = nullptr;
    EXPECT_EQ(object->LoadFromOdx(&row, 0, nullptr, &error, nullptr), S_OK);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(PatternText(&IElementID::GetID, object.Get()).View(), u"ID_ROW");
}

TEST(LoadContext, OneModelObjectGivesOneObjectPerLoadAndMode) {
    ZovODXTesting::TableRow row;
    row.Identify(u"ROW", u"ID_ROW", 7);
    // Repeats one and the same load of the row. Only the context, the mode flag and the created
    // slot differ between calls, so a difference in the objects comes from those.
    auto create = [&](COdxLoadContext* context, bool variant2, bool* created) {
        IError* error = nullptr;
        CElementID* object = CreateFromOdx<CElementID>(static_cast<const CZovODXElementId*>(&row), &row, 0, context,
                                                       false, variant2, false, &error, nullptr,
                                                       &CreateElementIDObject, created);
        EXPECT_EQ(error, nullptr);
        return ComPtr<CElementID>::Attach(object);
    };
    // Declared outside the block so that the objects outlive the context that cached them; the
    // check on the first one's ID further down depends on it.
    ComPtr<CElementID> first, shared, coded;
    {
        COdxLoadContext context;
        bool created = false;
        first = create(&context, false, &created);
        EXPECT_TRUE(created);
        // Still true from the first call; it is reset so that the value read next belongs to the
        // second one.
        created = false;
        shared = create(&context, false, &created);
        EXPECT_FALSE(created);
        EXPECT_EQ(first.Get(), shared.Get());
        // The mode is part of the cache key: the same row in the same load gives a separate object
        // when the flag differs.
        coded = create(&context, true, nullptr);
        EXPECT_NE(coded.Get(), first.Get());
    }
    // A second load yields new objects; the first ones live on through their holders.
    COdxLoadContext second;
    ComPtr<CElementID> again = create(&second, false, nullptr);
    EXPECT_NE(again.Get(), first.Get());
    EXPECT_EQ(PatternText(&IElementID::GetID, first.Get()).View(), u"ID_ROW");
    // Without a context every call makes a new object.
    EXPECT_NE(create(nullptr, false, nullptr).Get(), create(nullptr, false, nullptr).Get());
}

TEST(LoadContext, ContextDependentObjectsAreKeptPerContextValue) {
    COdxLoadContext context;
    ZovODXTesting::TableRow row;
    ComPtr<CElementID> a = ComPtr<CElementID>::Attach(CreateElementIDObject());
    ComPtr<CElementID> b = ComPtr<CElementID>::Attach(CreateElementIDObject());
    // Two entries for one model object: a under the context value 5 as context dependent, b under
    // 0 as independent. Both use the mode 0.
    context.AddLoaded(&row, 5, CacheIdentity(a.Get()), true, 0);
    context.AddLoaded(&row, 0, CacheIdentity(b.Get()), false, 0);
    IUnknown* found = nullptr;
    // The exact value 5 wins over the entry at 0. A hit hands the caller a reference of its own,
    // hence the Release after each successful lookup.
    ASSERT_TRUE(context.Lookup(&row, 5, 0, &found));
    EXPECT_EQ(found, CacheIdentity(a.Get()));
    found->Release();
    ASSERT_TRUE(context.Lookup(&row, 6, 0, &found));  // falls back to value 0
    EXPECT_EQ(found, CacheIdentity(b.Get()));
    found->Release();
    // The value 5 is stored, but not for the mode 1. The fallback to 0 stays within the mode as
    // well, so nothing is found.
    EXPECT_FALSE(context.Lookup(&row, 5, 1, &found));
}

TEST(LoadContext, ACachedObjectOfAnotherClassGivesNullWithoutAnError) {
    ZovODXTesting::TableRow row;
    COdxLoadContext context;
    IError* error = nullptr;
    ComPtr<CElementID> first = ComPtr<CElementID>::Attach(CreateFromOdx<CElementID>(
        static_cast<const CZovODXElementId*>(&row), &row, 0, &context, false, false, false, &error, nullptr,
        &CreateElementIDObject, nullptr));
    ASSERT_EQ(error, nullptr);
    bool created = false;
    // The same row, context value and flags as above, so the lookup hits the entry made for
    // CElementID. The class does not fit, and no new object is made in its place. A caller has to
    // check for null apart from the error slot.
    CTestElement* other = CreateFromOdx<CTestElement>(static_cast<const CZovODXElementId*>(&row), &row, 0, &context,
                                                      false, false, false, &error, nullptr, &CreateTestElementObject,
                                                      &created);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(error, nullptr);
    EXPECT_FALSE(created);
    // The cached object is untouched and still handed to its own class.
    ComPtr<CElementID> again = ComPtr<CElementID>::Attach(CreateFromOdx<CElementID>(
        static_cast<const CZovODXElementId*>(&row), &row, 0, &context, false, false, false, &error, nullptr,
        &CreateElementIDObject, nullptr));
    EXPECT_EQ(again.Get(), first.Get());
}

TEST(LoadContext, AFailedLoadIsNotHandedOutLater) {
    COdxLoadContext context;
    // Only its address is used, as the cache key. The source itself is null, which is what makes
    // the load fail.
    int key = 0;
    IError* error = nullptr;
    ComPtr<CElementID> failed = ComPtr<CElementID>::Attach(CreateFromOdx<CElementID>(
        static_cast<const CZovODXElementId*>(nullptr), &key, 0, &context, false, false, false, &error, nullptr,
        &CreateElementIDObject, nullptr));
    ASSERT_NE(error, nullptr);
    error->Release();
    IUnknown* found = nullptr;
    // The failed object is not left in the cache under its key, so a later request in the same
    // load cannot be answered with a half-loaded one.
    EXPECT_FALSE(context.Lookup(&key, 0, 0, &found));
}
