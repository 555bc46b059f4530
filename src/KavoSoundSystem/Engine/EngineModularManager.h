#pragma once
// TEngineModularManager: the song's modular routing graph, as far as the song object needs it
// before the graph's processing exists: an owning list of operators; the channel operators, whose
// voices the song rebinds by (index, kind) across channel rebuilds; the plug-in operators, which
// receive plug-in parameter changes, with their delay-compensation amount; the graph's sample
// rate, tempo and MIDI manager; and the two channel callbacks into the song. A graph without
// operators has nothing to reset or process. The processing graph keeps these names.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "EngineMIDIManager.h"

class TEngineChannel;
class TEnginePlugin;

class TEngineModularOperator {
public:
  virtual ~TEngineModularOperator();
  // Clears the operator's buffers and running state.
  virtual void Reset() {}
};

// Feeds one voice into the graph; the song stores its voice as (index, kind) around rebuilds.
class TEngineModularChannelOperator : public TEngineModularOperator {
public:
  TEngineChannel* Channel = nullptr;  // not owned
  int32_t ChannelIndex = -1;
  int32_t ChannelKind = -1;
};

// Holds one plug-in.
class TEngineModularPluginOperator : public TEngineModularOperator {
public:
  TEngineModularPluginOperator();
  ~TEngineModularPluginOperator() override;

  std::unique_ptr<TEnginePlugin> Plugin;
  int64_t DelayCompensation = 0;  // frames by which the graph delays this path; 0 none
};

class TEngineModularManager {
public:
  using TFindChannel = std::function<void(TEngineChannel* channel, int32_t& index, int32_t& kind)>;
  using TGetChannel = std::function<TEngineChannel*(int32_t index, int32_t kind)>;

  TEngineModularManager();
  ~TEngineModularManager();
  TEngineModularManager(const TEngineModularManager&) = delete;
  TEngineModularManager& operator=(const TEngineModularManager&) = delete;

  int32_t Count() const { return static_cast<int32_t>(Operators.size()); }
  // Null outside the list.
  TEngineModularOperator* GetItem(int32_t index) const;
  TEngineModularOperator* Add(std::unique_ptr<TEngineModularOperator> op);
  // Frees every operator and empties the list.
  void FreeAndClear();
  // Clears every operator's buffers and state.
  void Reset();
  void SetSampleRate(int32_t rate) { SampleRate = rate; }

  int32_t SampleRate = 44100;
  int32_t Tempo = 125;
  int32_t TempoFraction = 0;
  bool OfflineRendering = false;
  TFindChannel FindChannel;
  TGetChannel GetChannel;
  TEngineMIDIManager MIDIManager;

private:
  std::vector<std::unique_ptr<TEngineModularOperator>> Operators;
};
