// The state of a VST 3 instance as one image in the layout of a VST 3 preset file: a 48-byte
// header ("VST3", version 1, the class identifier as 32 hex digits, the offset of the chunk list),
// the component's and the controller's state bytes, and the list of chunks ("Comp", "Cont") with
// their offsets and sizes. Songs store it as the plug-in's state; it is read back with every
// offset and size checked against the bytes there are.

#include <cstring>
#include <stdexcept>

#include "Engine/Plugins/EngineVST3Host.h"
#include "Engine/Plugins/EngineVST3HostObjects.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoUtils.h"

using namespace VST3;

namespace {

constexpr int32_t VST3PresetHeaderSize = 48;
constexpr int32_t VST3PresetChunkEntrySize = 20;

struct TVST3PresetChunk {
  char ChunkID[4];
  int64_t Offset;
  int64_t Size;
};

class TVST3StateBusy {
public:
  explicit TVST3StateBusy(int32_t& Flag) : Busy(Flag) { Busy = -1; }
  ~TVST3StateBusy() { Busy = 0; }
  TVST3StateBusy(const TVST3StateBusy&) = delete;
  TVST3StateBusy& operator=(const TVST3StateBusy&) = delete;

private:
  int32_t& Busy;
};

[[noreturn]] void VST3StreamReadError() { throw std::runtime_error("Stream read error"); }

void VST3WriteHeader(TKavoStream& Stream, const std::string& ClassID, int64_t ListOffset) {
  Stream.Seek(0);
  Stream.Write("VST3", 4);
  Stream.WriteDWord(1);
  Stream.Write(ClassID.data(), 32);
  Stream.WriteInt64(ListOffset);
}

// The state a getState writes, empty when it does not answer kResultOk.
EngineVST3Host::TRef<TEngineVST3Host::TBStreamWrapper> VST3TakeState(IComponent* Component,
                                                                      IEditController* Controller) {
  EngineVST3Host::TRef<TEngineVST3Host::TBStreamWrapper> state(new TEngineVST3Host::TBStreamWrapper());
  const tresult answer = Component ? Component->getState(state.Get()) : Controller->getState(state.Get());
  if (answer != kResultOk) state->Stream->Clear();
  return state;
}

}  // namespace

bool TEngineVST3Host::StateHoldsSomething(TKavoStream& State) {
  return State.GetString().find_first_not_of('\0') != std::string::npos;
}

void TEngineVST3Host::SaveVSTPreset(TKavoStream& Stream, int32_t) {
  if (!Active || !Component || StateBusy != 0) return;
  TVST3StateBusy busy(StateBusy);
  const std::string classID = GetVSTPresetClassID();
  VST3WriteHeader(Stream, classID, 0);
  std::vector<TVST3PresetChunk> chunks;
  const auto append = [&](const char* ID, TKavoStream& State) {
    if (!StateHoldsSomething(State)) return;
    TVST3PresetChunk chunk{};
    std::memcpy(chunk.ChunkID, ID, 4);
    chunk.Offset = Stream.Size();
    Stream.Seek(chunk.Offset);
    Stream.Append(State);
    chunk.Size = Stream.Position() - chunk.Offset;
    chunks.push_back(chunk);
  };
  append("Comp", *VST3TakeState(Component.Get(), nullptr)->Stream);
  if (Controller) append("Cont", *VST3TakeState(nullptr, Controller.Get())->Stream);
  const int64_t listOffset = Stream.Size();
  Stream.Seek(listOffset);
  Stream.Write("List", 4);
  Stream.WriteDWord(static_cast<uint32_t>(chunks.size()));
  for (const TVST3PresetChunk& chunk : chunks) {
    Stream.Write(chunk.ChunkID, 4);
    Stream.WriteInt64(chunk.Offset);
    Stream.WriteInt64(chunk.Size);
  }
  VST3WriteHeader(Stream, classID, listOffset);
  Stream.Seek(Stream.Size());
}

void TEngineVST3Host::LoadVSTPreset(TKavoStream& Stream, int32_t) {
  if (Active && Component && StateBusy == 0) {
    TVST3StateBusy busy(StateBusy);
    uint8_t header[VST3PresetHeaderSize];
    Stream.Seek(0);
    if (Stream.Read(header, VST3PresetHeaderSize) != VST3PresetHeaderSize) VST3StreamReadError();
    int32_t version = 0;
    int64_t listOffset = 0;
    std::memcpy(&version, header + 4, 4);
    std::memcpy(&listOffset, header + 40, 8);
    const std::string classID = KavoUtils::UpperCase(std::string(reinterpret_cast<const char*>(header + 8), 32));
    const int64_t size = Stream.Size();
    if (std::memcmp(header, "VST3", 4) == 0 && version == 1 && classID == GetVSTPresetClassID() &&
        listOffset >= 0 && listOffset <= size && Stream.Seek(listOffset) == listOffset) {
      uint8_t listHeader[8];
      if (Stream.Read(listHeader, 8) != 8) VST3StreamReadError();
      int32_t count = 0;
      std::memcpy(&count, listHeader + 4, 4);
      if (std::memcmp(listHeader, "List", 4) == 0) {
        // Every entry must lie in the image: a count that the bytes cannot hold is a read error.
        if (count < 0 || int64_t{count} * VST3PresetChunkEntrySize > size - Stream.Position()) VST3StreamReadError();
        std::vector<TVST3PresetChunk> chunks(static_cast<size_t>(count));
        for (TVST3PresetChunk& chunk : chunks) {
          if (Stream.Read(chunk.ChunkID, 4) != 4) VST3StreamReadError();
          chunk.Offset = Stream.ReadInt64();
          chunk.Size = Stream.ReadInt64();
        }
        for (const TVST3PresetChunk& chunk : chunks) {
          if (chunk.Size < 1) continue;
          const bool component = std::memcmp(chunk.ChunkID, "Comp", 4) == 0;
          const bool controller = std::memcmp(chunk.ChunkID, "Cont", 4) == 0;
          if (!component && !controller) continue;
          // A chunk must lie wholly inside the image; its bytes are never taken on trust.
          if (chunk.Offset < 0 || chunk.Offset > size || chunk.Size > size - chunk.Offset) VST3StreamReadError();
          EngineVST3Host::TRef<TBStreamWrapper> state(new TBStreamWrapper());
          Stream.Seek(chunk.Offset);
          if (state->Stream->AppendFrom(Stream, static_cast<int32_t>(chunk.Size)) != chunk.Size) VST3StreamReadError();
          // An image written before empty states were left out may hold one.
          if (!StateHoldsSomething(*state->Stream)) continue;
          state->Stream->Seek(0);
          if (component) {
            Component->setState(state.Get());
            if (Controller) {
              state->Stream->Seek(0);
              Controller->setComponentState(state.Get());
            }
          } else if (Controller) {
            Controller->setState(state.Get());
          }
        }
      }
    }
  }
  UpdatePresets();
}
