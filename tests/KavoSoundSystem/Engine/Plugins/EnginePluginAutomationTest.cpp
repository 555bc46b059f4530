/*
 * Checks that clearing an automation record resets its fields and envelopes, and that envelope
 * lookup by record and parameter index returns null out of range.
 */
#include "Engine/Plugins/EnginePluginAutomation.h"

#include <gtest/gtest.h>

// Own scope: the test executables compile their files in batches.
namespace enginePluginAutomationTestUnit {

namespace {

TEST(PluginAutomation, ClearedRecord) {
  TEnginePluginAutomation automation;
  automation.Parameter = 4;
  // Any non-null address will do here, as the test only compares the pointer and never follows it.
  automation.Plugin = reinterpret_cast<TEnginePlugin*>(&automation);
  automation.Envelopes[272].Count = 3;
  automation.Envelopes[0].Values[0] = 9;
  automation.Clear();
  EXPECT_EQ(automation.Parameter, 0);
  EXPECT_EQ(automation.Plugin, nullptr);
  EXPECT_EQ(automation.Operator, nullptr);
  EXPECT_EQ(automation.Envelopes[272].Count, 0);
  EXPECT_EQ(automation.Envelopes[0].Values[0], 0);

  TEnginePluginAutomations list;
  TEnginePluginAutomation* added = list.NewClass();
  ASSERT_NE(added, nullptr);
  // With one record added, 272 is the last valid envelope index and record 1 does not exist.
  EXPECT_EQ(list.PatternEnvelope(0, 272), &added->Envelopes[272]);
  EXPECT_EQ(list.PatternEnvelope(0, 273), nullptr);
  EXPECT_EQ(list.PatternEnvelope(1, 0), nullptr);
}

}  // namespace

}  // namespace enginePluginAutomationTestUnit
