#pragma once
// The graph editor of one instrument envelope (volume, panning, pitch, filter cut-off or
// resonance): draws the nodes, the curve between them, the loop and sustain loop and where the
// playing channels stand, and lets the user select, pick up, move, add and delete nodes with keys
// and mouse. Every change goes straight into the instrument's envelope, under the audio lock.

#include <cstdint>

#include "Internal/Toolkit/CustomControls.h"
#include "Internal/Controls/CustomSampleListBox.h"

class TEngineInstrument;
class TEngineEnvelope;

class TCustomInstrumentEnvelopeEditor : public TCustomControl {
public:
  explicit TCustomInstrumentEnvelopeEditor(TCustomControlList* List);
  void Draw() override;
  bool HandleKey(CPAL::PKeySym Key, bool Forced) override;
  bool HandleMouse(int32_t MouseX, int32_t MouseY, int32_t Button) override;

  // The graph's scale: GraphWidth = 32 cells of pixels for TickRange ticks, the smallest multiple
  // of 50 above the last node's tick.
  void ColculateConstants();

  // The current node is CursorPos (-1 none).
  bool Editing = false;  // the current node is picked up
  TEngineInstrument* Instrument = nullptr;
  TEngineEnvelope* Envelope = nullptr;
  int32_t TickRange = 50;
  int32_t LastTick = 0;
  int32_t LastNode = 0;
  int32_t HoverNode = -1;
  bool Dragging = false;
  int32_t GraphWidth = 0;
  // Interpolation kind of new nodes and of the digit keys: 0..4, or 128 the envelope's own.
  int32_t NewNodeInterpolation = 128;
  TCustomControlOnPlaySampleInstrumentProc OnPlay;

  // Adds a node behind the current one (an empty envelope gets its first node).
  void InsertNode();
  // Deletes node Index, moving the loop indexes behind it.
  void DeleteNode(int32_t Index);

private:
  int32_t GraphLeft() const;
  int32_t GraphTop() const;
  int32_t GraphHeight() const;
  int32_t MiddleValue() const;
  int32_t NodeX(int32_t Tick) const;
  int32_t NodeY(int32_t Value) const;
  bool ValidNode() const;
  // Keeps node Index strictly between its neighbours' ticks.
  void KeepBetween(int32_t Index);
  // Moves the nodes behind Node (and loop indexes above it) one place up; the count grows.
  void MakeRoomBehind(int32_t Node);
  void Modified();
  // Where the playing channels of the instrument stand in the envelope (dotted lines).
  void DrawPlayPositions();
};
