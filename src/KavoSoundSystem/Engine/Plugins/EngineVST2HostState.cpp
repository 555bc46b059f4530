// The VST2 host's settings formats: the song state record (little-endian) and the FXP preset and
// FXB bank files (big-endian), each with a parameter-values and a chunk variant.
//
// Every count and size read from a stream is bounded by the bytes the stream still holds, so a
// damaged or hostile record never makes the host allocate or loop beyond what the file carries.

#include <algorithm>
#include <cstring>

#include "Engine/Plugins/EngineVST2Host.h"
#include "KavoUtils/KavoStream.h"

using namespace VST2;

namespace {

// One bounded reader for the three formats: every read reports whether all its bytes arrived.
class TVST2StateReader {
public:
  // The reader keeps a reference and no copy, so the stream must outlive it. Reads start at the
  // stream's current position and move it, so direct calls on the stream and reads through this
  // object share one position.
  explicit TVST2StateReader(TKavoStream& Stream) : Stream(Stream) {}

  // Clamped at zero, so a position past the end counts as nothing left and never as a negative
  // size in the callers' limits.
  int32_t Left() { return std::max(0, Stream.Size() - Stream.Position()); }
  // A negative count is refused before it reaches the stream. A short read also answers false, and
  // the target may then be partly filled.
  bool Bytes(void* Target, int32_t Count) { return Count >= 0 && Stream.Read(Target, Count) == Count; }
  bool Skip(int32_t Count) {
    // Checked against the remaining bytes first, so a failed skip leaves the position where it
    // was.
    if (Count < 0 || Count > Left()) return false;
    Stream.Seek(Stream.Position() + Count);
    return true;
  }
  bool LittleInt32(int32_t& Value) {
    uint8_t b[4];
    if (!Bytes(b, 4)) return false;
    // Each byte is widened to unsigned before its shift, because shifting a high byte into the
    // sign bit of an int would not be portable. The bytes 2C 01 00 00 give 300.
    Value = static_cast<int32_t>(b[0] | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
                                 static_cast<uint32_t>(b[3]) << 24);
    return true;
  }
  bool LittleFloat(float& Value) {
    int32_t bits = 0;
    if (!LittleInt32(bits)) return false;
    // Copies the bit pattern instead of converting the number: the integer 0x3F800000 becomes 1.0.
    // On a short read the caller's value stays untouched.
    std::memcpy(&Value, &bits, 4);
    return true;
  }
  bool BigFloat(float& Value) {
    uint8_t b[4];
    if (!Bytes(b, 4)) return false;
    const uint32_t bits = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
                          static_cast<uint32_t>(b[2]) << 8 | b[3];
    std::memcpy(&Value, &bits, 4);
    return true;
  }
  // The rest of the stream.
  std::vector<uint8_t> Rest() {
    std::vector<uint8_t> data(static_cast<size_t>(Left()));
    // All or nothing: a read that falls short gives an empty vector, not a partly filled one. An
    // empty rest is never read at all.
    if (!data.empty() && !Bytes(data.data(), static_cast<int32_t>(data.size()))) data.clear();
    return data;
  }

private:
  TKavoStream& Stream;
};

// Works on a header already in memory and checks no length, so the caller must have all four bytes
// there. 00 00 01 2C gives 300.
int32_t VST2BigInt32At(const uint8_t* Bytes) {
  return static_cast<int32_t>(static_cast<uint32_t>(Bytes[0]) << 24 | static_cast<uint32_t>(Bytes[1]) << 16 |
                              static_cast<uint32_t>(Bytes[2]) << 8 | Bytes[3]);
}

void VST2PutBigInt32(uint8_t* Bytes, int32_t Value) {
  // Unsigned, so the shifts below bring in zeros for negative values too; -1 is stored as four FF
  // bytes.
  const auto v = static_cast<uint32_t>(Value);
  Bytes[0] = static_cast<uint8_t>(v >> 24);
  Bytes[1] = static_cast<uint8_t>(v >> 16);
  Bytes[2] = static_cast<uint8_t>(v >> 8);
  Bytes[3] = static_cast<uint8_t>(v);
}

void VST2WriteBigInt32(TKavoStream& Stream, int32_t Value) {
  uint8_t bytes[4];
  VST2PutBigInt32(bytes, Value);
  Stream.Write(bytes, 4);
}

void VST2WriteBigFloat(TKavoStream& Stream, float Value) {
  int32_t bits;
  std::memcpy(&bits, &Value, 4);
  VST2WriteBigInt32(Stream, bits);
}

void VST2WriteLittleFloat(TKavoStream& Stream, float Value) {
  uint32_t bits;
  std::memcpy(&bits, &Value, 4);
  Stream.WriteDWord(bits);
}

// The common start of FXP and FXB headers: "CcnK", byte size, kind, version 1, id, version, count.
void VST2PutHeader(uint8_t* Header, int32_t ByteSize, const char* Kind, int32_t UniqueID, int32_t PluginVersion,
                   int32_t Count) {
  // Four bytes are copied without the literal's terminator. The fields fill offsets 0 to 27 and
  // nothing beyond, so the caller has to fill or clear the rest of its header.
  std::memcpy(Header, "CcnK", 4);
  VST2PutBigInt32(Header + 4, ByteSize);
  std::memcpy(Header + 8, Kind, 4);
  VST2PutBigInt32(Header + 12, 1);
  VST2PutBigInt32(Header + 16, UniqueID);
  VST2PutBigInt32(Header + 20, PluginVersion);
  VST2PutBigInt32(Header + 24, Count);
}

// Up to 28 bytes of the name, zero-filled, not terminated when 28 bytes long.
void VST2PutProgramName(uint8_t* Field, const std::string& Name) {
  // Cleared first, so the bytes after a short name are zero and do not carry leftovers of the
  // caller's buffer into the file.
  std::memset(Field, 0, 28);
  std::memcpy(Field, Name.data(), std::min<size_t>(Name.size(), 28));
}

std::string VST2ProgramNameOf(const uint8_t* Field) {
  const char* text = reinterpret_cast<const char*>(Field);
  // The scan stops at 28 bytes, since a name that fills the field has no terminator and a plain
  // string read would run on into the bytes behind it.
  return std::string(text, strnlen(text, 28));
}

// The variant byte at offset 9 ("x" of "FxCk"/"FxBk" means values), the stream left at its start.
bool VST2ReadVariant(TKavoStream& Stream, bool& Values) {
  Stream.Seek(0);
  uint8_t start[10];
  const bool ok = Stream.Read(start, 10) == 10;
  Stream.Seek(0);
  // Stays false when fewer than ten bytes arrived, so callers must test the returned result before
  // they trust the variant.
  Values = ok && start[9] == 'x';
  return ok;
}

}  // namespace

// --- Song state record -----------------------------------------------------------------------------

void TEngineVST2Host::SaveConfig(TKavoStream* Stream) {
  if (!Stream || !Active) return;
  // A plug-in without programs still has one set of values: it is stored as one program, so that
  // its settings survive the song.
  const int32_t programs = std::max(1, CountPrograms);
  if (HasOption(ProgramChunks)) {
    const std::vector<uint8_t> chunk = GetChunk(false);
    Stream->WriteLongInt(static_cast<int32_t>(chunk.size()));
    // The zero parameter count makes LoadConfig pass over its values block, so the program index
    // is read straight after the chunk.
    Stream->WriteLongInt(0);
    Stream->WriteLongInt(CountPrograms);
    if (!chunk.empty()) Stream->Write(chunk.data(), static_cast<int32_t>(chunk.size()));
  } else {
    const int32_t parameters = std::max(0, CountParameters);
    Stream->WriteLongInt(0);
    Stream->WriteLongInt(parameters);
    Stream->WriteLongInt(programs);
    // The loop below has to select each program to read its values, so the current one is
    // remembered and selected again afterwards. The index written at the end is therefore the
    // user's own. With 2 programs of 3 parameters the record takes 12 + 24 + 4 = 40 bytes.
    const int32_t current = GetProgram();
    for (int32_t p = 0; p < programs; ++p) {
      if (CountPrograms > 0) SetProgram(p);
      for (int32_t i = 0; i < parameters; ++i) VST2WriteLittleFloat(*Stream, GetParameter(i));
    }
    if (CountPrograms > 0) SetProgram(current);
  }
  Stream->WriteLongInt(GetProgram());
}

void TEngineVST2Host::LoadConfig(TKavoStream* Stream) {
  if (!Stream || !Active) return;
  TVST2StateReader in(*Stream);
  int32_t chunkSize = 0;
  int32_t parameters = 0;
  int32_t programs = 0;
  // The three leading counts are needed to find anything behind them; a record too short for them
  // changes nothing in the plug-in.
  if (!in.LittleInt32(chunkSize) || !in.LittleInt32(parameters) || !in.LittleInt32(programs)) return;
  if (chunkSize < 0 || chunkSize > in.Left()) return;  // damaged: nothing from it reaches the plug-in
  if (chunkSize > 0) {
    if (HasOption(ProgramChunks)) {
      std::vector<uint8_t> chunk(static_cast<size_t>(chunkSize));
      if (!in.Bytes(chunk.data(), chunkSize)) return;
      SetChunk(false, chunk.data(), chunkSize);
    } else {
      // A chunk this plug-in cannot take is skipped, so the program index after it stays readable.
      in.Skip(chunkSize);
    }
  }
  if (parameters > 0 && programs > 0) {
    const int64_t valueBytes = static_cast<int64_t>(parameters) * programs * 4;
    if (valueBytes > in.Left()) return;
    // Values are matched by position alone, so the parameter count must be equal. Fewer programs
    // than the plug-in has are accepted and the remaining ones keep their values. A plug-in with
    // no programs accepts a single set, the form SaveConfig writes for it.
    if (parameters == CountParameters && programs <= std::max(1, CountPrograms)) {
      const int32_t current = GetProgram();
      for (int32_t p = 0; p < programs; ++p) {
        if (CountPrograms > 0) SetProgram(p);
        for (int32_t i = 0; i < parameters; ++i) {
          float value = 0.0f;
          in.LittleFloat(value);
          SetParameter(i, value);
        }
      }
      if (CountPrograms > 0) SetProgram(current);
    } else {
      // Passes over values that do not fit this plug-in, so the program index behind them is still
      // found. The cast cannot cut the number, because it was just checked against the 32-bit
      // count of bytes left.
      in.Skip(static_cast<int32_t>(valueBytes));
    }
  }
  int32_t program = 0;
  // Many plug-ins index their programs unchecked: only an existing program is selected. The program
  // already current is not selected again: a plug-in whose chunk holds its edited settings
  // (amsynth) would load the stored program over them.
  if (in.LittleInt32(program) && program >= 0 && program < CountPrograms && program != GetProgram())
    SetProgram(program);
}

void TEngineVST2Host::SaveConfigEx(TKavoStream* Stream) {
  // Writes the bare chunk with no length, counts or program index, and nothing at all for a
  // plug-in without chunks.
  if (!Stream || !Active || !HasOption(ProgramChunks)) return;
  const std::vector<uint8_t> chunk = GetChunk(false);
  if (!chunk.empty()) Stream->Write(chunk.data(), static_cast<int32_t>(chunk.size()));
}

void TEngineVST2Host::LoadConfigEx(TKavoStream* Stream) {
  if (!Stream || !Active || !HasOption(ProgramChunks)) return;
  // The record has no length of its own, so everything from the start of the stream to its end is
  // taken as the chunk.
  Stream->Seek(0);
  TVST2StateReader in(*Stream);
  const std::vector<uint8_t> chunk = in.Rest();
  SetChunk(false, chunk.data(), static_cast<int32_t>(chunk.size()));
}

// --- FXP presets and FXB banks ---------------------------------------------------------------------

void TEngineVST2Host::BeginLoadBank() {
  TVSTPatchChunkInfo info{1, UniqueIDValue(), Version, CountParameters, {}};
  // The plug-in's answer is not looked at; loading goes on whatever it returns.
  VSTDispatch(effBeginLoadBank, 0, 0, &info);
}

void TEngineVST2Host::BeginLoadProgram() {
  TVSTPatchChunkInfo info{1, UniqueIDValue(), Version, CountParameters, {}};
  VSTDispatch(effBeginLoadProgram, 0, 0, &info);
}

TFXPreset TEngineVST2Host::GetPreset(int32_t Index) {
  TFXPreset preset;
  if (!Effect) return preset;
  // Values and name can only be asked of the current program, so this one is selected and stays
  // selected on return. A caller that walks through several programs has to restore the selection
  // itself, as SaveBank does.
  SetProgram(Index);
  // The count is -1 until it is known; clamping keeps the resize below from turning that into a
  // huge size.
  const int32_t parameters = std::max(0, CountParameters);
  VST2PutHeader(preset.Header, 4 * parameters + 52, "FxCk", UniqueIDValue(), Version, parameters);
  VST2PutProgramName(preset.Header + 28, GetProgramName());
  preset.Values.resize(static_cast<size_t>(parameters));
  for (int32_t i = 0; i < parameters; ++i) preset.Values[static_cast<size_t>(i)] = GetParameter(i);
  return preset;
}

void TEngineVST2Host::SavePreset(TKavoStream* Stream) {
  if (!Stream || !Effect) return;
  if (HasOption(ProgramChunks)) {
    const std::vector<uint8_t> chunk = GetChunk(true);
    const auto size = static_cast<int32_t>(chunk.size());
    uint8_t header[60];
    // The size field leaves out the first eight bytes: 60 header bytes plus the chunk, less 8. A
    // chunk of 100 bytes gives 152.
    VST2PutHeader(header, size + 52, "FPCh", UniqueIDValue(), Version, CountPrograms);
    VST2PutProgramName(header + 28, GetProgramName());
    VST2PutBigInt32(header + 56, size);
    Stream->Write(header, 60);
    if (size > 0) Stream->Write(chunk.data(), size);
    return;
  }
  // A negative answer from the plug-in falls back to program 0, since GetPreset selects the index
  // it is given.
  const TFXPreset preset = GetPreset(std::max(0, GetProgram()));
  Stream->Write(preset.Header, 56);
  for (float value : preset.Values) VST2WriteBigFloat(*Stream, value);
}

bool TEngineVST2Host::LoadPreset(TKavoStream* Stream) {
  if (!Stream || !Effect) return false;
  bool values = false;
  if (!VST2ReadVariant(*Stream, values)) return false;
  TVST2StateReader in(*Stream);
  if (!values) {
    uint8_t header[60];
    // The identifier is compared before the first call that changes anything, so a preset of
    // another plug-in leaves this one as it was.
    if (!in.Bytes(header, 60) || VST2BigInt32At(header + 16) != UniqueIDValue()) return false;
    SetProgramName(VST2ProgramNameOf(header + 28));
    const std::vector<uint8_t> chunk = in.Rest();
    SetChunk(true, chunk.data(), static_cast<int32_t>(chunk.size()));
    return true;
  }
  uint8_t header[56];
  if (!in.Bytes(header, 56) || VST2BigInt32At(header + 16) != UniqueIDValue()) return false;
  BeginLoadProgram();
  // Paired with effEndSetProgram below; the name and all values are set between the two calls.
  VSTDispatch(effBeginSetProgram);
  SetProgramName(VST2ProgramNameOf(header + 28));
  // The stored count is limited by the bytes present: a count of 1000 with 40 bytes left gives 10
  // values. A negative count gives none.
  const int32_t count = std::min(VST2BigInt32At(header + 24), in.Left() / 4);
  for (int32_t i = 0; i < count; ++i) {
    float value = 0.0f;
    in.BigFloat(value);
    if (i < CountParameters) SetParameter(i, value);
  }
  VSTDispatch(effEndSetProgram);
  return true;
}

void TEngineVST2Host::SaveBank(TKavoStream* Stream) {
  if (!Stream || !Effect) return;
  // GetPreset moves the selection for each program written, so the current one is kept here for
  // the end.
  const int32_t remembered = GetProgram();
  if (HasOption(ProgramChunks)) {
    const std::vector<uint8_t> chunk = GetChunk(false);
    const auto size = static_cast<int32_t>(chunk.size());
    uint8_t header[160] = {};
    VST2PutHeader(header, size + 164, "FBCh", UniqueIDValue(), Version, CountPrograms);
    VST2PutBigInt32(header + 156, size);
    Stream->Write(header, 160);
    if (size > 0) Stream->Write(chunk.data(), size);
  } else {
    const int32_t programs = std::max(0, CountPrograms);
    const int32_t parameters = std::max(0, CountParameters);
    uint8_t header[156] = {};
    VST2PutHeader(header, programs * (4 * parameters + 60) + 160, "FxBk", UniqueIDValue(), Version, programs);
    Stream->Write(header, 156);
    for (int32_t p = 0; p < programs; ++p) {
      const TFXPreset preset = GetPreset(p);
      Stream->Write(preset.Header, 56);
      for (float value : preset.Values) VST2WriteBigFloat(*Stream, value);
    }
  }
  // Selected again only if it really changed, because choosing a program can make a plug-in reload
  // its stored settings over edited ones.
  if (GetProgram() != remembered && remembered >= 0) SetProgram(remembered);
}

bool TEngineVST2Host::LoadBank(TKavoStream* Stream) {
  if (!Stream || !Effect) return false;
  bool values = false;
  if (!VST2ReadVariant(*Stream, values)) return false;
  TVST2StateReader in(*Stream);
  if (!values) {
    uint8_t header[160];
    if (!in.Bytes(header, 160) || VST2BigInt32At(header + 16) != UniqueIDValue()) return false;
    const std::vector<uint8_t> chunk = in.Rest();
    SetChunk(false, chunk.data(), static_cast<int32_t>(chunk.size()));
    return true;
  }
  uint8_t header[156];
  if (!in.Bytes(header, 156) || VST2BigInt32At(header + 16) != UniqueIDValue()) return false;
  BeginLoadBank();
  const int32_t programs = VST2BigInt32At(header + 24);
  for (int32_t p = 0; p < programs; ++p) {
    uint8_t record[56];
    // The program count comes from the file and is not limited beforehand; the first incomplete
    // record ends the loop. The programs read up to then stay loaded and the result is still true.
    if (!in.Bytes(record, 56)) break;
    if (p < CountPrograms) SetProgram(p);
    VSTDispatch(effBeginSetProgram);
    SetProgramName(VST2ProgramNameOf(record + 28));
    const int32_t count = std::min(VST2BigInt32At(record + 24), in.Left() / 4);
    for (int32_t i = 0; i < count; ++i) {
      float value = 0.0f;
      in.BigFloat(value);
      // Values beyond the plug-in's own parameters are read but dropped, so the stream stands at
      // the next program's header when the loop ends.
      if (i < CountParameters) SetParameter(i, value);
    }
    VSTDispatch(effEndSetProgram);
  }
  return true;
}
