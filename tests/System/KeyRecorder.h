#pragma once
// A test fixture that starts from the layer's initial state and records every key record that
// reaches the key handler.

#include <gtest/gtest.h>

#include <vector>

#include "System/CPAL.h"

class TKeyRecorder : public ::testing::Test {
protected:
  void SetUp() override {
    Reset();
    CPAL::SetKeyHandler([this](CPAL::PKeySym Key) {
      Delivered.push_back(*Key);
      return true;
    });
  }
  void TearDown() override {
    CPAL::SetKeyHandler(nullptr);
    CPAL::SetClock(nullptr);
    Reset();
  }

  std::vector<CPAL::TKeySym> Delivered;

private:
  static void Reset() {
    CPAL::ModState = 0;
    CPAL::KeyScanCodeOffset = 0;
  }
};
