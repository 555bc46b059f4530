/*
 * Checks the gain plugin and the QXPUnitFrame text helpers through the same function table a host
 * calls. A test builds a TAmplifierUnit, sets the gain by parameter or by state bytes, then reads
 * it back as value, text and processed samples. Texts take two calls, the first with a null buffer
 * for the length and the second with a buffer of that length. Stored gains run from 0 to 1, start
 * at 0.5 and multiply the samples by twice their value.
 */
#include "Engine/Plugins/QXP/QXPAmplifer.h"
#include "Engine/Plugins/QXP/QXPUnitFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// Own scope: the test executables compile their files in batches.
namespace qXPAmpliferTestUnit {

namespace {

// Length first, then the text, as a host asks.
std::string ParameterText(PQXPPlugin p, TQXPParameterTextProc proc, int32_t number) {
  // Starting at -1 means a call that writes no length ends in an empty string, not in an
  // allocation. The buffer has exactly the reported size, with no room for a terminator, and a
  // character left unwritten shows up as '?'.
  int32_t length = -1;
  proc(p, number, nullptr, &length);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length), '?');
  proc(p, number, text.data(), &length);
  return text;
}

// Ties InitInstance and DestroyInstance to a scope, so a test has a fresh instance with default
// settings and releases it even when an expectation fails.
struct TAmplifierUnit {
  PQXPPlugin P = QXPAmplifer::QXPCreateInstance();
  TAmplifierUnit() { EXPECT_NE(P->InitInstance(P), 0); }
  ~TAmplifierUnit() { P->DestroyInstance(P); }
};

// The text is 20 x log10(gain) cut to one decimal towards zero. Gain 0.99 is -0.087 dB, which
// rounding would show as -0.1, but the row asks for 0.0 without a minus sign.
TEST(QXPUnitFrameTest, DecibelTextExamples) {
  const struct {
    float Gain;
    const char* Text;
  } rows[] = {
      {1.0f, "0.0"},   {2.0f, "6.0"},   {0.5f, "-6.0"},   {1.06f, "0.5"},   {0.99f, "0.0"},
      {0.0f, "-Inf."}, {-1.0f, "-Inf."}, {10.0f, "20.0"}, {0.1f, "-20.0"},
  };
  for (const auto& row : rows) EXPECT_EQ(QXPUnitFrame::DecibelText(row.Gain), row.Text) << row.Gain;
  // Out-of-range gains give a text, not an undefined conversion.
  EXPECT_FALSE(QXPUnitFrame::DecibelText(INFINITY).empty());
  // NaN shares the text of zero and negative gains, which have no logarithm either.
  EXPECT_EQ(QXPUnitFrame::DecibelText(NAN), "-Inf.");
}

TEST(QXPUnitFrameTest, DecimalDigits) {
  EXPECT_EQ(QXPUnitFrame::DecimalDigits(0), "0");
  EXPECT_EQ(QXPUnitFrame::DecimalDigits(1203), "1203");
  // Negative numbers give an empty string, not a minus sign.
  EXPECT_EQ(QXPUnitFrame::DecimalDigits(-5), "");
}

TEST(QXPUnitFrameTest, StringConvention) {
  // Buffer length vs text: copied only when the text is at least that long, never terminated.
  const struct {
    int32_t Length;
    const char* Expect;
  } rows[] = {{3, "Amp????"}, {5, "Ampli??"}, {7, "???????"}, {0, "???????"}};
  for (const auto& row : rows) {
    // Seven marks and a terminator at index 7. The longest request is 7, so the terminator
    // survives and the marks left over show how far the copy went.
    char buffer[8] = "???????";
    int32_t length = row.Length;
    QXPUnitFrame::SendStringEx(buffer, &length, "Ampli");
    EXPECT_STREQ(buffer, row.Expect) << row.Length;
    EXPECT_EQ(length, row.Length);
  }
  // Without a buffer the call is a length query and overwrites the -1 with 5, while the calls
  // above, which had a buffer, left the length alone.
  int32_t length = -1;
  QXPUnitFrame::SendStringEx(nullptr, &length, "Ampli");
  EXPECT_EQ(length, 5);
  QXPUnitFrame::SendStringEx(nullptr, nullptr, "Ampli");  // nothing to write to: no crash
}

TEST(QXPAmpliferTest, IdentityAndParameterTexts) {
  TAmplifierUnit u;
  int32_t length = 0;
  u.P->GetPluginName(u.P, nullptr, &length);
  std::string name(static_cast<size_t>(length), ' ');
  u.P->GetPluginName(u.P, name.data(), &length);
  EXPECT_EQ(name, "Amplifer");
  u.P->GetVendorName(u.P, nullptr, &length);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(u.P->GetPluginCode(u.P), 0x4C504D41u);
  EXPECT_EQ(u.P->GetPluginVersion(u.P), 256);
  EXPECT_EQ(u.P->GetFlags(u.P), 1);
  EXPECT_EQ(u.P->GetParameterCount(u.P), 1);
  EXPECT_EQ(u.P->Latency, 0);
  EXPECT_EQ(u.P->Reserved1, 0u);
  EXPECT_EQ(u.P->MIDISendToHost, nullptr);
  EXPECT_EQ(ParameterText(u.P, u.P->GetParameterName, 0), "Gain");
  EXPECT_EQ(ParameterText(u.P, u.P->GetParameterUnitName, 0), "db");
  EXPECT_EQ(ParameterText(u.P, u.P->GetParameterName, 1), "");
  // length still holds 4 from the vendor name, so the 0 must come from this call.
  u.P->GetParameterName(u.P, 1, nullptr, &length);
  EXPECT_EQ(length, 0);
  int32_t min = -7, max = -7;
  u.P->GetParameterMinMax(u.P, 0, &min, &max);
  EXPECT_EQ(min, 0);
  EXPECT_EQ(max, 100);
  // The value -7 lies outside the real range of 0 to 100, so finding it afterwards proves that an
  // unknown parameter number leaves both targets unwritten.
  min = max = -7;
  u.P->GetParameterMinMax(u.P, 1, &min, &max);
  EXPECT_EQ(min, -7);
  EXPECT_EQ(max, -7);
}

// The factor is twice the stored value, and the display shows the factor: 0.25 gives 0.5, which is
// -6.02 dB and reads "-6.0".
TEST(QXPAmpliferTest, GainDisplayAndProcessing) {
  const struct {
    float Gain;
    const char* Display;
    float Factor;
  } rows[] = {{0.5f, "0.0", 1.0f}, {1.0f, "6.0", 2.0f}, {0.0f, "-Inf.", 0.0f}, {0.25f, "-6.0", 0.5f}};
  for (const auto& row : rows) {
    TAmplifierUnit u;
    u.P->SetParameter(u.P, 0, row.Gain);
    float value = -1.0f;
    u.P->GetParameter(u.P, 0, &value);
    EXPECT_EQ(value, row.Gain);
    EXPECT_EQ(ParameterText(u.P, u.P->GetParameterDisplay, 0), row.Display);
    std::vector<float> left = {0.1f, -0.7f, 1.5f}, right = {-0.3f, 0.9f, 1e-30f};
    // Filled with 99 so that a sample Process skips can't pass for a correct one, above all in the
    // row whose factor is 0.
    std::vector<float> outL(3, 99.0f), outR(3, 99.0f);
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {outL.data(), outR.data()};
    u.P->Process(u.P, in, out, 3, 2);
    for (int i = 0; i < 3; ++i) {
      // Exact comparison works because the factors are 0, 0.5, 1 and 2, which scale these floats
      // without rounding.
      EXPECT_EQ(outL[i], left[i] * row.Factor) << row.Gain;
      EXPECT_EQ(outR[i], right[i] * row.Factor) << row.Gain;
    }
    EXPECT_EQ(left[0], 0.1f);  // inputs untouched
  }
}

TEST(QXPAmpliferTest, GainFromOutsideStaysInItsRange) {
  const struct {
    float Given, Kept;
  } rows[] = {{NAN, 0.0f}, {INFINITY, 1.0f}, {-INFINITY, 0.0f}, {7.0f, 1.0f}, {-0.5f, 0.0f}};
  for (const auto& row : rows) {
    // A gain can enter through SetParameter or as raw state bytes, and both ways must apply the
    // same limits, with NaN becoming 0.
    for (bool viaState : {false, true}) {
      TAmplifierUnit u;
      if (viaState) {
        uint8_t bytes[4];
        std::memcpy(bytes, &row.Given, 4);
        int32_t length = 4;
        u.P->WriteData(u.P, bytes, &length);
      } else {
        u.P->SetParameter(u.P, 0, row.Given);
      }
      float value = -1.0f;
      u.P->GetParameter(u.P, 0, &value);
      EXPECT_EQ(value, row.Kept) << row.Given << (viaState ? " state" : " parameter");
      float l = 1.0f, o = 0.0f;
      float* in[1] = {&l};
      float* out[1] = {&o};
      u.P->Process(u.P, in, out, 1, 1);
      EXPECT_TRUE(std::isfinite(o));
    }
  }
}

TEST(QXPAmpliferTest, ParameterOutsideTheUnit) {
  TAmplifierUnit u;
  float value = -1.0f;
  u.P->GetParameter(u.P, 3, &value);
  EXPECT_EQ(value, 0.0f);
  u.P->GetParameter(u.P, 0, nullptr);  // no target: nothing
  u.P->SetParameter(u.P, 1, 0.9f);
  // The write to parameter 1 must not spill into parameter 0, which still has its initial 0.5.
  u.P->GetParameter(u.P, 0, &value);
  EXPECT_EQ(value, 0.5f);
}

TEST(QXPAmpliferTest, StateData) {
  TAmplifierUnit u;
  int32_t size = 0;
  u.P->ReadData(u.P, nullptr, &size);
  EXPECT_EQ(size, 4);
  const float gain = 0.75f;
  uint8_t bytes[5];
  std::memcpy(bytes, &gain, 4);
  bytes[4] = 0;
  // More bytes than the state: nothing changes. Exactly four: the gain is set.
  int32_t length = 5;
  u.P->WriteData(u.P, bytes, &length);
  float value = 0;
  u.P->GetParameter(u.P, 0, &value);
  EXPECT_EQ(value, 0.5f);
  length = 4;
  u.P->WriteData(u.P, bytes, &length);
  u.P->GetParameter(u.P, 0, &value);
  EXPECT_EQ(value, 0.75f);
  // Shows that the restored gain reaches the audio without a further call: 1.0 x 2 x 0.75 = 1.5.
  float l = 1.0f, o = 0.0f;
  float* in[1] = {&l};
  float* out[1] = {&o};
  u.P->Process(u.P, in, out, 1, 1);
  EXPECT_EQ(o, 1.5f);
  // Fewer bytes overwrite only that many from the start.
  const uint8_t two[2] = {0, 0};
  length = 2;
  u.P->WriteData(u.P, const_cast<uint8_t*>(two), &length);
  uint8_t back[4];
  length = 4;
  u.P->ReadData(u.P, back, &length);
  EXPECT_EQ(back[0], 0);
  EXPECT_EQ(back[1], 0);
  EXPECT_EQ(back[2], bytes[2]);
  EXPECT_EQ(back[3], bytes[3]);
}

}  // namespace

}  // namespace qXPAmpliferTestUnit
