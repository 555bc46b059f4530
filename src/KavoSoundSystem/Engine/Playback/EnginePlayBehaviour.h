#pragma once
// The play-behaviour set: 1,024 compatibility flags plus seven small fields that make playback
// follow the quirks of the tracker that wrote a format. Flag n lives in word n / 32 at bit n % 32.
// Flag numbers and field values are stored unchanged by the native song format (the 32 words
// little-endian in "PLAY", the seven bytes in index order in "PLKI").
//
// The named flags come from one catalogue (EnginePlayBehaviourFlags.h); the per-type supported and
// default sets are built from the type tables in EnginePlayBehaviour.cpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "Engine/Playback/EnginePlayBehaviourFlags.h"
#include "Engine/EngineTrackType.h"

enum TEnginePlayBehaviourFlag : uint16_t {
#define ENGINE_PLAY_BEHAVIOUR_ENUM(bit, name, description, kept) pbf##name = bit,
  ENGINE_PLAY_BEHAVIOUR_FLAGS(ENGINE_PLAY_BEHAVIOUR_ENUM)
#undef ENGINE_PLAY_BEHAVIOUR_ENUM
};

constexpr int32_t PlayBehaviourFlagCount = 1024;
constexpr int32_t PlayBehaviourWordCount = PlayBehaviourFlagCount / 32;
constexpr int32_t PlayBehaviourFieldCount = 7;

// The values of the field IxxCounting beside 0 (plain): how the tremor counts its round.
constexpr int32_t IxxImpulseTracker = 1;
constexpr int32_t IxxFastTracker2 = 2;

struct TEnginePlayBehaviourSet {
  std::array<uint32_t, PlayBehaviourWordCount> Flags{};
  // The behaviour kinds, field indexes 0..6 in this order.
  uint8_t PitchScale = 0;    // 0 Scream Tracker, 1 Fast Tracker 2, 2 Amiga
  uint8_t RoundOfThree = 0;  // arpeggio cycle: 0 Amiga, 1 FT2, 2 ST3, 3 IT
  uint8_t IxxCounting = 0;
  uint8_t TickCounting = 0;
  uint8_t QxxCounting = 0;
  uint8_t SC0NoteCut = 0;
  uint8_t SD0NoteDelay = 0;

  // Flag numbers 0..1023 only; the record has no room for others.
  bool GetValue(uint32_t bit) const { return (Flags[bit >> 5] & (uint32_t{1} << (bit & 31))) != 0; }
  void SetValue(uint32_t bit, bool value) {
    const uint32_t mask = uint32_t{1} << (bit & 31);
    if (value)
      Flags[bit >> 5] |= mask;
    else
      Flags[bit >> 5] &= ~mask;
  }
  // All flags off and all fields 0.
  void Clear() { *this = TEnginePlayBehaviourSet{}; }
  // The word operations touch the flags only; the fields keep their values.
  void Combine(const TEnginePlayBehaviourSet& other);
  void Remove(const TEnginePlayBehaviourSet& other);
  void Intersect(const TEnginePlayBehaviourSet& other);
  void Invert();
  void ExclusiveOr(const TEnginePlayBehaviourSet& other);
  int32_t CountFlags() const;

  bool operator==(const TEnginePlayBehaviourSet&) const = default;

#define ENGINE_PLAY_BEHAVIOUR_ACCESSORS(bit, name, description, kept) \
  bool Get##name() const { return GetValue(bit); }                      \
  void Set##name(bool value) { SetValue(bit, value); }
  ENGINE_PLAY_BEHAVIOUR_FLAGS(ENGINE_PLAY_BEHAVIOUR_ACCESSORS)
#undef ENGINE_PLAY_BEHAVIOUR_ACCESSORS
};

// One row of the catalogue.
struct TEnginePlayBehaviourFlagInfo {
  uint16_t Bit;
  const char* Name;
  const char* Description;  // null: nothing reads the flag
  bool KeptOnTypeChange;
};

inline constexpr TEnginePlayBehaviourFlagInfo PlayBehaviourCatalogue[] = {
#define ENGINE_PLAY_BEHAVIOUR_INFO(bit, name, description, kept) {bit, #name, description, kept},
    ENGINE_PLAY_BEHAVIOUR_FLAGS(ENGINE_PLAY_BEHAVIOUR_INFO)
#undef ENGINE_PLAY_BEHAVIOUR_INFO
};

// The catalogue row of a flag number; null for unnamed numbers.
const TEnginePlayBehaviourFlagInfo* FindPlayBehaviourFlag(int32_t bit);

// The description of an honoured flag; "Behaviour <n>" for every other number.
std::string GetPlayBehaviourName(int32_t bit);
// Exactly the honoured flags, fields 0.
TEnginePlayBehaviourSet GetPlayBehaviourImplemented();
// The flags a type change may carry over (the honoured flags marked kept).
TEnginePlayBehaviourSet GetPlayBehaviourKeptOnTypeChange();

// The seven fields by index. Out-of-range indexes: the name is "Field <n>", the value count 3,
// the value 0, and setting changes nothing; value names fall back to the value in decimal.
std::string GetPlayBehaviourFieldName(int32_t field);
int32_t GetPlayBehaviourFieldValueCount(int32_t field);
std::string GetPlayBehaviourFieldValueName(int32_t field, int32_t value);
int32_t GetPlayBehaviourFieldValue(const TEnginePlayBehaviourSet& set, int32_t field);
// Stores the low 8 bits of value, also beyond the field's value count.
void SetPlayBehaviourFieldValue(TEnginePlayBehaviourSet& set, int32_t field, int32_t value);

// The flags that belong to a type (fields 0), and the flags and fields a song of the type gets.
TEnginePlayBehaviourSet GetPlayBehaviourSupported(TEngineTrackType trackType);
TEnginePlayBehaviourSet GetPlayBehaviourDefault(TEngineTrackType trackType);
