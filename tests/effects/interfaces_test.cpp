// The enhancers' control interfaces: identity, reference counts and the
// 32-bit boolean convention.

#include <gtest/gtest.h>

#include "effects/Enhancer.h"

namespace {

using namespace tvx;

// Drives the enhancers through their control interfaces and checks what a caller sees: result
// codes, returned pointers, reference counts and converted values. A query with a foreign
// identifier must clear the caller's pointer, and successful queries raise the count. The setters
// and getters act on the same fields and clamps as direct use of the component, with true read
// back as -1.
TEST(EnhancerInterface, AnswersOnlyToItsOwnIdentifier) {
  TDCTrueBass bass;
  TDCTrebleEnhancer treble;
  void* object = &bass;
  EXPECT_EQ(bass.QueryInterface(IDCTrebleEnhancer::IID, &object), kResultNoInterface);
  EXPECT_EQ(object, nullptr);
  ASSERT_EQ(bass.QueryInterface(IDCTrueBass::IID, &object), kResultOk);
  EXPECT_EQ(object, static_cast<IDCTrueBass*>(&bass));
  ASSERT_EQ(treble.QueryInterface(IDCTrebleEnhancer::IID, &object), kResultOk);
  EXPECT_EQ(object, static_cast<IDCTrebleEnhancer*>(&treble));
  EXPECT_EQ(treble.QueryInterface(IID_IInterface, &object), kResultOk);
  EXPECT_EQ(treble.QueryInterface(IDCTrebleEnhancer::IID, nullptr), kResultPointer);

  // Each successful query counted one reference; counting never frees.
  EXPECT_EQ(bass.AddRef(), 2u);
  EXPECT_EQ(bass.Release(), 1u);
  EXPECT_EQ(bass.Release(), 0u);
  EXPECT_EQ(bass.Release(), 0u);
}

TEST(EnhancerInterface, OperationsMapOntoTheComponent) {
  TDCTrebleEnhancer treble;
  IDCEnhancerControl& control = treble;
  // Starts at a value that is neither 0 nor -1, so the check shows that the getter really wrote to
  // it.
  int32_t flag = 7;
  EXPECT_EQ(control.get_Enabled(&flag), kResultOk);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(control.set_Enabled(5), kResultOk);
  EXPECT_TRUE(treble.Enabled);
  control.get_Enabled(&flag);
  EXPECT_EQ(flag, -1);
  control.set_Seperate(-1);
  EXPECT_TRUE(treble.Seperate);
  control.get_Seperate(&flag);
  EXPECT_EQ(flag, -1);
  control.set_Seperate(0);
  EXPECT_FALSE(treble.Seperate);

  uint16_t volume = 1;
  EXPECT_EQ(control.set_Volume(3, 1234), kResultOk);
  control.get_Volume(3, &volume);
  EXPECT_EQ(volume, 1234);
  // Index 10 lies past the last volume word, so the write is dropped and the read overwrites the
  // earlier 1234 with 0.
  control.set_Volume(10, 55);
  control.get_Volume(10, &volume);
  EXPECT_EQ(volume, 0);

  int32_t frequency = 0;
  EXPECT_EQ(control.set_Frequency(30000), kResultOk);
  control.get_Frequency(&frequency);
  EXPECT_EQ(frequency, 22050);
  EXPECT_EQ(treble.GetCoefficient(), 1.0f);
  EXPECT_EQ(control.get_Frequency(nullptr), kResultPointer);
}

}  // namespace
