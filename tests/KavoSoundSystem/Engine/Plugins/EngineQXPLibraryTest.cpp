// The QXP library route: a plug-in library built by the test with the system C compiler, opened,
// used and released through the wrapper. The library reports into counters of this process whose
// address it finds in an environment variable.
#include "Engine/Plugins/EngineQXP.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "TestSupport.h"

namespace {

// Counters shared with the library: [0] result of InitInstance, [1] creates, [2] inits,
// [3] destroys, [4] idles.
int32_t Counters[5];

// A third-party QXP library written against the published layout: 27 pointer-sized slots, the
// routines at their offsets divided by 8.
constexpr const char* LibrarySource = R"(
#include <stdint.h>
#include <stdlib.h>
static int32_t* counters;
static void Destroy(void** r) { counters[3]++; free(r); }
static int32_t Init(void** r) { counters[2]++; return counters[0]; }
static int32_t Flags(void** r) { return 1 | 8; }
static void Idle(void** r) { counters[4]++; }
void** QXPCreateInstance(void) {
  counters = (int32_t*)(uintptr_t)strtoull(getenv("KAVO_QXP_TEST_COUNTERS"), 0, 16);
  counters[1]++;
  void** r = (void**)calloc(27, sizeof(void*));
  r[3] = (void*)Destroy;
  r[4] = (void*)Init;
  r[10] = (void*)Flags;
  r[23] = (void*)Idle;
  return r;
}
)";

class EngineQXPLibraryTest : public ::testing::Test {
protected:
  void SetUp() override {
    KAVO_REQUIRE_PROGRAM("cc");
    kavotest::WriteFileBytes(dir / "unit.c", std::vector<uint8_t>(LibrarySource, LibrarySource + std::strlen(LibrarySource)));
    Library = (dir / "libunit.so").string();
    ASSERT_EQ(kavotest::RunCommand("cc -shared -fPIC -O1 -o '" + Library + "' '" + (dir / "unit.c").string() + "'"), 0);
    char address[32];
    std::snprintf(address, sizeof address, "%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(Counters)));
    setenv("KAVO_QXP_TEST_COUNTERS", address, 1);
    for (int32_t& c : Counters) c = 0;
    InitQXP();
  }
  void TearDown() override { DoneQXP(); }

  bool LibraryLoaded() const {
    void* handle = dlopen(Library.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
  }

  kavotest::TempDir dir;
  std::string Library;
};

TEST_F(EngineQXPLibraryTest, OpenUseAndRelease) {
  Counters[0] = 1;
  TEngineQXP host;
  host.FileName = Library;
  host.Open();
  ASSERT_TRUE(host.Active);
  EXPECT_NE(host.LibraryHandle, 0u);
  EXPECT_TRUE(host.IsEffect);
  EXPECT_TRUE(host.WantsIdle);
  EXPECT_EQ(host.Plugin->MIDISendToHost, &MIDISendToHost);
  host.Idle();
  EXPECT_EQ(Counters[4], 1);
  EXPECT_TRUE(LibraryLoaded());
  host.Close();
  EXPECT_EQ(Counters[3], 1);
  EXPECT_EQ(host.LibraryHandle, 0u);
  EXPECT_FALSE(LibraryLoaded());
}

TEST_F(EngineQXPLibraryTest, FailingInitIsDestroyedBeforeTheLibraryGoes) {
  Counters[0] = 0;  // InitInstance fails
  TEngineQXP host;
  host.FileName = Library;
  host.Open();
  EXPECT_FALSE(host.Active);
  EXPECT_EQ(host.Plugin, nullptr);
  EXPECT_EQ(host.LibraryHandle, 0u);
  EXPECT_EQ(Counters[1], 1);
  EXPECT_EQ(Counters[2], 1);
  EXPECT_EQ(Counters[3], 1);  // the instance was destroyed while its code was still there
  EXPECT_FALSE(LibraryLoaded());
  host.Idle();  // nothing is called through the released library
  host.Close();
  EXPECT_EQ(Counters[4], 0);
  EXPECT_EQ(Counters[3], 1);
}

}  // namespace
