// The property reflector against the fixture classes, in a Java VM that it starts itself from
// the Java home and class path registered for the application (in a temporary settings folder).
#include <Zov/KVT_JNI/Reflector.h>

#include <Zov/Platform/Registry.h>
#include <Zov/TestSupport/TempFolder.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <jni.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

using namespace Runtime;

namespace {

constexpr int kCustomer = 17;
const std::u16string kKey = u"SOFTWARE\\Javasoft\\Prefs\\brennack\\kvt\\17\\2.1";

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The class path and the Java home are read into 512 bytes: 255 characters and the terminator.
constexpr size_t kLongestValue = 255;

class ReflectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ZOV_REGISTRY", registry.c_str(), 1);
        // The VM the reflector starts lives until the process ends without being destroyed, so
        // its performance data file in the temporary folder would outlive the test.
        setenv("JAVA_TOOL_OPTIONS", "-XX:-UsePerfData", 1);
    }
    // Registers the test's Java home (with a trailing separator) and, when asked, the class path:
    // the fixture jar after an entry that names nothing, so that the class path is the longest one
    // read (255 characters) and its only useful entry comes last.
    void Register(bool withClassPath) {
        Zov::Platform::RegistryKey key;
        ASSERT_EQ(key.Create(kKey), Zov::Platform::RegistryStatus::Success);
        ASSERT_EQ(key.SetString(u"JREHome", U16(std::string(KVT_JNI_JAVA_HOME) + "/")),
                  Zov::Platform::RegistryStatus::Success);
        if (withClassPath) {
            const size_t around = registry.string().size() + 2 + std::strlen(KVT_JNI_TEST_JAR);
            ASSERT_LT(around, kLongestValue) << "the build's folders leave no room for the entry";
            const std::string classPath =
                (registry / std::string(kLongestValue - around, 'x')).string() + ":" + KVT_JNI_TEST_JAR;
            ASSERT_EQ(classPath.size(), kLongestValue);
            ASSERT_EQ(key.SetString(u"kvt_rt", U16(classPath)), Zov::Platform::RegistryStatus::Success);
        }
    }
    struct Owned {
        std::vector<PropertyInfo*> items;
        ~Owned() {
            for (PropertyInfo* p : items) delete p;
        }
    };

    // The steps up to the start of the VM, in a process whose VM has not started yet.
    void InitializeReportsWhatIsMissing();

    // Ends the child process of a test whose VM runs: _exit runs no destructor, so the test's
    // registry folder goes first; the VM's threads keep running, so no exit-time work follows.
    [[noreturn]] void EndChild(bool failed) {
        TearDown();
        std::error_code removal;
        std::filesystem::remove_all(registry, removal);
        std::fflush(nullptr);
        _exit(failed ? 1 : 0);
    }

    const Zov::TestSupport::TempFolder registryFolder{"kvtjni-registry"};
    const std::filesystem::path& registry = registryFolder.Path();
};

// The Java home is read up to its longest (255 characters), and loses one trailing separator; a
// longer one is not read.
TEST_F(ReflectorTest, JavaHomeLosesItsTrailingSeparatorAndMissingEntriesAreNamed) {
    std::wstring home, error;
    EXPECT_FALSE(GetJavaHome(L" 17 ", L"2.1", home, error));
    EXPECT_EQ(error, L"Failed to open JavaSoft Prefs configuration key. ID=\"17\", Version=\"2.1\"");
    Zov::Platform::RegistryKey key;
    ASSERT_EQ(key.Create(kKey), Zov::Platform::RegistryStatus::Success);
    EXPECT_FALSE(GetJavaHome(L"17", L"2.1\t", home, error));
    EXPECT_EQ(error, L"Failed to open JREHome key for Java Runtime Environment. ID=\"17\", Version=\"2.1\"");
    Register(false);
    ASSERT_TRUE(GetJavaHome(L"17", L"2.1", home, error));
    EXPECT_EQ(home, std::wstring(KVT_JNI_JAVA_HOME, KVT_JNI_JAVA_HOME + std::strlen(KVT_JNI_JAVA_HOME)));
    const std::string longest = "/opt/" + std::string(kLongestValue - 10, 'j') + "/jre/";
    ASSERT_EQ(longest.size(), kLongestValue);
    ASSERT_EQ(key.SetString(u"JREHome", U16(longest)), Zov::Platform::RegistryStatus::Success);
    ASSERT_TRUE(GetJavaHome(L"17", L"2.1", home, error));
    EXPECT_EQ(home, std::wstring(longest.begin(), longest.end() - 1));
    ASSERT_EQ(key.SetString(u"JREHome", U16(longest + "x")), Zov::Platform::RegistryStatus::Success);
    EXPECT_FALSE(GetJavaHome(L"17", L"2.1", home, error));
    EXPECT_EQ(error, L"Failed to open JREHome key for Java Runtime Environment. ID=\"17\", Version=\"2.1\"");
}

// The VM starts once per process and lives until its end, so these steps run in a process of
// their own: the test program started again for this test alone, whatever ran here before.
TEST_F(ReflectorTest, InitializeReportsWhatIsMissingThenStartsTheVm) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            InitializeReportsWhatIsMissing();
            EndChild(::testing::Test::HasFailure());
        },
        ::testing::ExitedWithCode(0), "");
}

void ReflectorTest::InitializeReportsWhatIsMissing() {
    Owned out;
    EXPECT_FALSE(Reflector::GetProperties("KVT/Fixtures/DemoDevice", out.items)) << "before Initialize";
    EXPECT_TRUE(out.items.empty());

    EXPECT_FALSE(Reflector::Initialize(kCustomer, L"2.1"));
    EXPECT_EQ(Reflector::GetError(),
              L"Failed to open JavaSoft Prefs configuration key.  \r\nCustomerID=17, Version=2.1");
    Register(false);
    EXPECT_FALSE(Reflector::Initialize(kCustomer, L" 2.1 "));
    EXPECT_EQ(Reflector::GetError(), L"Failed to open kvt_rt configuration key.  \r\nCustomerID=17, Version=2.1");
    // A class path longer than the longest that is read.
    {
        Zov::Platform::RegistryKey key;
        ASSERT_EQ(key.Create(kKey), Zov::Platform::RegistryStatus::Success);
        ASSERT_EQ(key.SetString(u"kvt_rt", U16(std::string(kLongestValue + 1, 'x'))), Zov::Platform::RegistryStatus::Success);
    }
    EXPECT_FALSE(Reflector::Initialize(kCustomer, L"2.1"));
    EXPECT_EQ(Reflector::GetError(), L"Failed to open kvt_rt configuration key.  \r\nCustomerID=17, Version=2.1");

    // A Java home without the VM's library: no text of the load's own.
    {
        Zov::Platform::RegistryKey key;
        ASSERT_EQ(key.Create(kKey), Zov::Platform::RegistryStatus::Success);
        ASSERT_EQ(key.SetString(u"kvt_rt", U16(KVT_JNI_TEST_JAR)), Zov::Platform::RegistryStatus::Success);
        ASSERT_EQ(key.SetString(u"JREHome", U16(registry.string())), Zov::Platform::RegistryStatus::Success);
    }
    EXPECT_FALSE(Reflector::Initialize(kCustomer, L"2.1"));
    EXPECT_EQ(Reflector::GetError(), L"Failed to create Java VM. \r\nCustomerID=17, Version=2.1");

    Register(true);
    ASSERT_TRUE(Reflector::Initialize(kCustomer, L"2.1")) << std::string(Reflector::GetError().begin(), Reflector::GetError().end());
    EXPECT_TRUE(Reflector::Initialize(kCustomer, L"other")) << "already initialised";
}

// The reflector creates the process's VM itself: in a process whose VM runs already the creation
// fails, and Initialize says so with the VM's result.
TEST_F(ReflectorTest, InitializeInAProcessThatRunsAVmFails) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool failed = true;
            using Create = jint (*)(JavaVM**, void**, void*);
            void* jvm = ::dlopen((std::string(KVT_JNI_JAVA_HOME) + "/lib/server/libjvm.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
            const auto create = jvm ? reinterpret_cast<Create>(::dlsym(jvm, "JNI_CreateJavaVM")) : nullptr;
            JavaVMInitArgs args{};
            args.version = JNI_VERSION_1_6;
            JavaVM* vm = nullptr;
            JNIEnv* env = nullptr;
            if (create && create(&vm, reinterpret_cast<void**>(&env), &args) == JNI_OK) {
                Register(true);
                failed = Reflector::Initialize(kCustomer, L"2.1") ||
                         Reflector::GetError() != L"Unable to Launch JVM  (-5). \r\nCustomerID=17, Version=2.1";
            }
            EndChild(failed);
        },
        ::testing::ExitedWithCode(0), "");
}

// A start whose VM came up but whose classes were missing leaves that VM running for the process:
// a later Initialize cannot start another one, and says so with the VM's result.
TEST_F(ReflectorTest, AVmStartedWithoutTheClassesStaysAndLaterStartsFail) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Register(true);
            Zov::Platform::RegistryKey key;
            bool failed = key.Create(kKey) != Zov::Platform::RegistryStatus::Success ||
                          key.SetString(u"kvt_rt", U16((registry / "no-classes").string())) !=
                              Zov::Platform::RegistryStatus::Success;
            failed = failed || Reflector::Initialize(kCustomer, L"2.1") ||
                     Reflector::GetError() != L"Failed to find class KVT/Reflection/PropertyType";
            Register(true);
            failed = failed || Reflector::Initialize(kCustomer, L"2.1") ||
                     Reflector::GetError() != L"Unable to Launch JVM  (-5). \r\nCustomerID=17, Version=2.1";
            EndChild(failed);
        },
        ::testing::ExitedWithCode(0), "");
}

// The class path registered is the longest that is read (255 characters), its fixture jar last.
TEST_F(ReflectorTest, ReadsPropertiesOfEveryKind) {
    Register(true);
    ASSERT_TRUE(Reflector::Initialize(kCustomer, L"2.1"));
    Owned out;
    EXPECT_FALSE(Reflector::GetProperties("KVT/Fixtures/NoSuchClass", out.items));
    EXPECT_FALSE(Reflector::GetProperties("KVT/Fixtures/NoProperties", out.items));
    EXPECT_TRUE(out.items.empty());
    ASSERT_TRUE(Reflector::GetProperties("KVT/Fixtures/DemoDevice", out.items));
    // Nulls, the unknown type 12, a description without the value of its type and one without a
    // type yield nothing.
    ASSERT_EQ(out.items.size(), 10u);

    auto* enabled = dynamic_cast<PropertyInfoBool*>(out.items[0]);
    ASSERT_NE(enabled, nullptr);
    EXPECT_EQ(enabled->Type, 1);
    EXPECT_EQ(enabled->Key, L"Enabled");
    EXPECT_TRUE(enabled->DefaultValue);
    EXPECT_TRUE(enabled->DesignTimeVisible && enabled->RuntimeVisible);

    auto* address = dynamic_cast<PropertyInfoInt*>(out.items[1]);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->DefaultValue, 0x7E0);
    EXPECT_TRUE(address->DisplayedInHex);
    EXPECT_FALSE(address->DesignTimeVisible);
    EXPECT_TRUE(address->EnumValues.empty());

    auto* gain = dynamic_cast<PropertyInfoDouble*>(out.items[2]);
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->DefaultValue, -2.5);

    auto* title = dynamic_cast<PropertyInfoString*>(out.items[3]);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->Name, L"") << "a null name reads as empty";
    EXPECT_EQ(title->DefaultValue, L"Demo");

    auto* speed = dynamic_cast<PropertyInfoList*>(out.items[4]);
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->Type, 5);
    EXPECT_EQ(speed->DefaultValue, L"500k");

    auto* bus = dynamic_cast<PropertyInfoStruct*>(out.items[5]);
    ASSERT_NE(bus, nullptr);
    ASSERT_EQ(bus->Elements.size(), 2u);
    EXPECT_EQ(bus->Elements[0]->Key, L"Net");
    auto* inner = dynamic_cast<PropertyInfoStruct*>(bus->Elements[1]);
    ASSERT_NE(inner, nullptr);
    ASSERT_EQ(inner->Elements.size(), 1u);
    EXPECT_TRUE(dynamic_cast<PropertyInfoBool*>(inner->Elements[0])->DefaultValue);

    auto* log = dynamic_cast<PropertyInfoString*>(out.items[6]);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->Type, 7);
    EXPECT_EQ(log->DefaultValue, L"/tmp/x.log");
    auto* folder = dynamic_cast<PropertyInfoString*>(out.items[7]);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->Type, 8);
    EXPECT_EQ(folder->DefaultValue, L"");
    EXPECT_FALSE(folder->RuntimeVisible);

    auto* mode = dynamic_cast<PropertyInfoInt*>(out.items[8]);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->Type, 9);
    EXPECT_EQ(mode->EnumValues, (std::vector<std::wstring>{L"Off", L"On \u00e4\U0001F600"}));

    auto* empty = dynamic_cast<PropertyInfoStruct*>(out.items[9]);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->Key, L"Empty");
    EXPECT_TRUE(empty->Elements.empty());

    // A struct that holds itself is described to a bounded depth, not without end.
    Owned looping;
    ASSERT_TRUE(Reflector::GetProperties("KVT/Fixtures/Looping", looping.items));
    ASSERT_EQ(looping.items.size(), 1u);
    int depth = 0;
    for (auto* level = dynamic_cast<PropertyInfoStruct*>(looping.items[0]); level;
         level = level->Elements.size() == 2 ? dynamic_cast<PropertyInfoStruct*>(level->Elements[1]) : nullptr) {
        EXPECT_EQ(level->Key, L"Loop");
        ++depth;
    }
    EXPECT_GT(depth, 1);
    EXPECT_LE(depth, 100);
}

}  // namespace
