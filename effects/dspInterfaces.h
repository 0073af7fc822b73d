// The enhancers' reference-counted control interfaces: a fixed identifier each
// and a fixed operation order (the three reference-counting operations, then
// the eight below), for a host that drives an enhancer through an interface
// pointer rather than through the class. The player itself does not use them.
// Same thread rules as the enhancer behind them.
#pragma once

#include <cstdint>

namespace tvx {

struct TGUID {
  uint32_t D1;
  uint16_t D2;
  uint16_t D3;
  uint8_t D4[8];
  friend constexpr bool operator==(const TGUID&, const TGUID&) = default;
};

inline constexpr int32_t kResultOk = 0;
inline constexpr int32_t kResultNoInterface = static_cast<int32_t>(0x80004002u);
inline constexpr int32_t kResultPointer = static_cast<int32_t>(0x80004003u);

inline constexpr TGUID IID_IInterface = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Reference counting only counts: an enhancer belongs to its owner, which
// frees it, so a count reaching 0 does not destroy it.
class IInterface {
 public:
  virtual int32_t QueryInterface(const TGUID& iid, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IInterface() = default;
};

// Every operation returns kResultOk (kResultPointer for a null out-parameter).
// Booleans travel as 32-bit values: getters deliver -1 for true and 0 for
// false; setters take any non-zero value as true. The volume operations follow
// GetVolume/SetVolume (channels above 9 read 0 and are ignored), and
// set_Frequency clamps as SetFrequency does.
class IDCEnhancerControl : public IInterface {
 public:
  virtual int32_t get_Enabled(int32_t* value) = 0;
  virtual int32_t set_Enabled(int32_t value) = 0;
  virtual int32_t get_Seperate(int32_t* value) = 0;
  virtual int32_t set_Seperate(int32_t value) = 0;
  virtual int32_t get_Volume(uint8_t channel, uint16_t* volume) = 0;
  virtual int32_t set_Volume(uint8_t channel, uint16_t volume) = 0;
  virtual int32_t get_Frequency(int32_t* value) = 0;
  virtual int32_t set_Frequency(int32_t value) = 0;

 protected:
  ~IDCEnhancerControl() = default;
};

class IDCTrueBass : public IDCEnhancerControl {
 public:
  static constexpr TGUID IID = {
      0x74EB17C2, 0xED23, 0x4175, {0xB5, 0xB7, 0x26, 0x39, 0x50, 0x30, 0xBF, 0x5D}};

 protected:
  ~IDCTrueBass() = default;
};

class IDCTrebleEnhancer : public IDCEnhancerControl {
 public:
  static constexpr TGUID IID = {
      0x45694F89, 0x26E6, 0x48EC, {0xB2, 0xCD, 0x22, 0xD7, 0xE7, 0x4B, 0xD1, 0xC3}};

 protected:
  ~IDCTrebleEnhancer() = default;
};

}  // namespace tvx
