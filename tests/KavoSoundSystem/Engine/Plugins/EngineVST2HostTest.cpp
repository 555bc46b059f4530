/*
 * Drives the VST 2.x host wrapper against small test plug-ins that are loaded by kind name through
 * OpenTestPlugin. What the wrapper did is read from its own fields, from the static HostCallback
 * called as a plug-in would call it, and from counters the plug-in returns through VSTDispatch.
 * The state tests save from one instance and load into a second one, so a value can match only if
 * it travelled through the stream. LoadConfig reads from the stream's position and is preceded by
 * Seek(0), while presets and banks are loaded straight after saving.
 */
#include "Engine/Plugins/EngineVST2Host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Engine/Plugins/EngineCLAPHost.h"
#include "Engine/Plugins/EngineMIDIEvent.h"
#include "KavoUtils/KavoStream.h"
#include "TestSupport.h"
#include "TestVST2Plugins.h"

// Own scope: the test executables compile their files in batches.
namespace EngineVST2HostTestUnit {

using kavotest::TestVST2Plugin;
using namespace VST2;

// The test plug-ins' vendor-specific queries (see KavoTestVST2Plugin.cpp).
constexpr int32_t QueryEventCalls = 0x4B41;
constexpr int32_t QueryLastEventCount = 0x4B42;
constexpr int32_t QueryLastSorted = 0x4B44;

// A failed open is recorded with the kind, but the host is still returned, so the calling test
// carries on with an inactive wrapper. The caller owns the host.
std::unique_ptr<TEngineVST2Host> OpenTestPlugin(const std::string& Kind) {
  auto host = std::make_unique<TEngineVST2Host>();
  host->SetVSTFileName(TestVST2Plugin(Kind));
  EXPECT_TRUE(host->Open(true)) << Kind;
  return host;
}

// Copies the whole content from the start, whatever the stream's current position is.
std::vector<uint8_t> StreamBytes(TKavoStream& Stream) {
  return std::vector<uint8_t>(Stream.Data(), Stream.Data() + Stream.Size());
}

TEST(EngineVST2Host, OpensAndReadsTheEffectRecord) {
  auto host = OpenTestPlugin("Gain");
  EXPECT_TRUE(host->Active);
  EXPECT_EQ(host->UID, "Kv2T");
  EXPECT_EQ(host->CountInputs, 2);
  EXPECT_EQ(host->CountOutputs, 2);
  EXPECT_EQ(host->CountParameters, 2);
  EXPECT_EQ(host->CountPrograms, 3);
  EXPECT_EQ(host->Version, 7);
  EXPECT_EQ(host->VSTVersion, 2400);
  EXPECT_TRUE(host->HasEditor());
  EXPECT_TRUE(host->HasOption(CanReplacing));
  // Without program chunks, Gain's state is stored as single parameter values; the Chunk plug-in
  // covers the other form.
  EXPECT_FALSE(host->HasOption(ProgramChunks));
  ASSERT_EQ(host->Parameters.size(), 2u);
  EXPECT_EQ(host->Parameters[0].Name, "Gain");
  EXPECT_EQ(host->Parameters[0].Label, "dB");
  EXPECT_EQ(host->Parameters[1].Name, "Trap");
  // No properties: 0..100 and steps of a thousandth, a hundredth and a tenth of the range.
  EXPECT_EQ(host->Parameters[0].Max, 100);
  // The middle of the three steps: a hundredth of the range 0..100 is 1.
  EXPECT_DOUBLE_EQ(host->Parameters[0].Step, 1.0);
  EXPECT_EQ(host->ProgramNames, (TEngineVST2HostProgramNames{"Program 1", "Program 2", "Program 3"}));
  EXPECT_EQ(host->GetProgram(), 0);
  EXPECT_EQ(host->GetVendorString(), "Kavo Test");
  EXPECT_EQ(host->GetProductString(), "KavoGain");
  EXPECT_EQ(host->GetVendorVersion(), 1234);
  host->Close();
  EXPECT_FALSE(host->Active);
  // A closed host answers -1, which can't be confused with a plug-in without parameters or with
  // program 0.
  EXPECT_EQ(host->CountParameters, -1);
  EXPECT_EQ(host->GetProgram(), -1);
}

TEST(EngineVST2Host, EmptyVendorAndProductFallBack) {
  auto host = OpenTestPlugin("Passthrough");
  EXPECT_EQ(host->GetVendorString(), "Unknown");
  EXPECT_EQ(host->GetProductString(), "KavoPassthrough");
  EXPECT_EQ(host->GetEffectName(), "");
  // The title shows the fallback vendor. VST2EditorTitle itself, given an empty vendor and a
  // product, leaves the vendor out.
  EXPECT_EQ(host->EditorTitle(), "VST 2.x - Unknown - KavoPassthrough");
}

TEST(EngineVST2Host, RefusesWhatIsNoPlugin) {
  kavotest::TempDir dir;
  const std::string text = (dir / "plain.so").string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before Open looks at it.
  std::ofstream(text) << "not a library";
  // A file that is no library, a path that doesn't exist and a directory. Each gets a fresh host,
  // so no result can be left over from the row before.
  for (const std::string& path : {text, (dir / "missing.so").string(), dir.Path().string()}) {
    TEngineVST2Host host;
    host.SetVSTFileName(path);
    EXPECT_FALSE(host.Open(true)) << path;
    EXPECT_FALSE(host.Active);
    EXPECT_EQ(host.LibraryHandle, 0u);
  }
}

TEST(EngineVST2Host, EditorTitles) {
  // A part made of blanks counts as empty, and "Unknown" appears when both parts are empty. The
  // last row shows that a trailing space is trimmed.
  EXPECT_EQ(VST2EditorTitle("", " "), "VST 2.x - Unknown");
  EXPECT_EQ(VST2EditorTitle("Acme", ""), "VST 2.x - Acme");
  EXPECT_EQ(VST2EditorTitle("", "Verb"), "VST 2.x - Verb");
  EXPECT_EQ(VST2EditorTitle("Acme", "Verb "), "VST 2.x - Acme - Verb");
}

TEST(EngineVST2Host, CallbackWithoutHostAnswersDefaults) {
  TEffect effect{};
  // With no host to ask, the callback answers with this global rate. It outlives the test, hence
  // the return to 44100 further down.
  EngineCLAPHost::CLAPPluginInitializationSampleRate = 48000;
  EXPECT_EQ(TEngineVST2Host::HostCallback(&effect, audioMasterGetSampleRate, 0, 0, nullptr, 0), 48000);
  EXPECT_EQ(TEngineVST2Host::HostCallback(nullptr, audioMasterGetBlockSize, 0, 0, nullptr, 0), 512);
  // A reserved field that names no live host is not followed.
  TEngineVST2Host* gone = new TEngineVST2Host();
  // The address is stored while the object lives, and the object is deleted afterwards. Reading
  // through it would touch freed memory, so the callback has to recognise its live hosts before
  // using the field.
  effect.Reserved1 = reinterpret_cast<intptr_t>(gone);
  delete gone;
  EXPECT_EQ(TEngineVST2Host::HostCallback(&effect, audioMasterGetSampleRate, 0, 0, nullptr, 0), 48000);
  EngineCLAPHost::CLAPPluginInitializationSampleRate = 44100;
  EXPECT_EQ(TEngineVST2Host::HostCallback(nullptr, audioMasterVersion, 0, 0, nullptr, 0), 2400);
  // Tempo is answered in ten-thousandths of a beat per minute: 125 * 10000 = 1250000.
  EXPECT_EQ(TEngineVST2Host::HostCallback(nullptr, audioMasterTempoAt, 0, 0, nullptr, 0), 1250000);
  EXPECT_EQ(TEngineVST2Host::HostCallback(nullptr, audioMasterPinConnected, 0, 0, nullptr, 0), 1);
  EXPECT_EQ(TEngineVST2Host::HostCallback(nullptr, audioMasterGetTime, 0, 0, nullptr, 0), 0);
  char text[64] = {};
  EXPECT_EQ(TEngineVST2Host::HostCallback(nullptr, audioMasterGetProductString, 0, 0, text, 0), 1);
  EXPECT_STREQ(text, "KavoTracker");
  // Without a buffer there is nowhere to copy the name, and the answer is 0 instead of 1.
  EXPECT_EQ(TEngineVST2Host::HostCallback(nullptr, audioMasterGetProductString, 0, 0, nullptr, 0), 0);
  const struct {
    const char* Word;
    intptr_t Answer;
  } words[] = {{"sizeWindow", 1}, {"SIZEWINDOW", 0}, {"receiveVstMidiEvents", 1}, {"offline", 0}, {"", 0}};
  for (const auto& row : words) {
    // The callback takes a writable pointer, so the literal is copied into a string first. The
    // rows show that the comparison is case-sensitive.
    std::string word = row.Word;
    EXPECT_EQ(TEngineVST2Host::HostCallback(nullptr, audioMasterCanDo, 0, 0, word.data(), 0), row.Answer) << row.Word;
  }
}

TEST(EngineVST2Host, CallbackOfAnOpenPlugin) {
  auto host = OpenTestPlugin("Gain");
  host->Tempo = 140;
  TEffect* effect = host->Effect;
  // The host's own tempo replaces the default of 125: 140 * 10000 = 1400000.
  EXPECT_EQ(TEngineVST2Host::HostCallback(effect, audioMasterTempoAt, 0, 0, nullptr, 0), 1400000);
  EXPECT_EQ(TEngineVST2Host::HostCallback(effect, audioMasterGetSampleRate, 0, 0, nullptr, 0), host->SampleRate);
  EXPECT_EQ(TEngineVST2Host::HostCallback(effect, audioMasterGetNumAutomatableParameters, 0, 0, nullptr, 0), 2);
  // Pins: index below the count is connected (0).
  EXPECT_EQ(TEngineVST2Host::HostCallback(effect, audioMasterPinConnected, 1, 1, nullptr, 0), 0);
  // Gain has two inputs and two outputs, so index 1 is the last connected pin and index 2 the
  // first one past the end.
  EXPECT_EQ(TEngineVST2Host::HostCallback(effect, audioMasterPinConnected, 2, 1, nullptr, 0), 1);
  EXPECT_EQ(TEngineVST2Host::HostCallback(effect, audioMasterWillReplaceOrAccumulate, 0, 0, nullptr, 0), 1);
  host->SetTransport(0.0, true);
  // The answer is a pointer carried in an integer. It was 0 without a host, so it is checked
  // before being followed.
  auto* time = reinterpret_cast<TVSTTimeInfo*>(TEngineVST2Host::HostCallback(effect, audioMasterGetTime, 0, 0, nullptr, 0));
  ASSERT_NE(time, nullptr);
  EXPECT_DOUBLE_EQ(time->Tempo, 125.0);
  EXPECT_EQ(time->Flags, 0x502);
  EXPECT_GT(time->NanoSeconds, 0.0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(
                TEngineVST2Host::HostCallback(effect, audioMasterGetDirectory, 0, 0, nullptr, 0))),
            kavotest::TestVST2PluginFolder() + "/");
  // The request is a flag that reading clears: false at first, true once after the plug-in reports
  // a change, then false again.
  EXPECT_FALSE(host->CheckNewIOConfiguration());
  EXPECT_EQ(TEngineVST2Host::HostCallback(effect, audioMasterIOChanged, 0, 0, nullptr, 0), 1);
  EXPECT_TRUE(host->CheckNewIOConfiguration());
  EXPECT_FALSE(host->CheckNewIOConfiguration());
}

TEST(EngineVST2Host, OnlyAPluginThatDeclaresBypassGetsTheBypassCall) {
  constexpr int32_t QueryBypassCalls = 0x4B46;
  auto gain = OpenTestPlugin("Gain");  // answers "bypass"
  EXPECT_TRUE(gain->CanBypass);
  // Opening has already made one bypass call, so the explicit SetBypass below brings the count to
  // 2.
  EXPECT_EQ(gain->VSTDispatch(QueryBypassCalls), 1);
  gain->SetBypass(true);
  EXPECT_EQ(gain->VSTDispatch(QueryBypassCalls), 2);
  // This one ends the process in the bypass call; it does not declare bypass, so it never gets it.
  auto plain = OpenTestPlugin("NoBypass");
  EXPECT_FALSE(plain->CanBypass);
  plain->SetBypass(false);
  plain->Close();
  EXPECT_FALSE(plain->Active);
}

TEST(EngineVST2Host, TenThousandEventsGoOutSortedInOneCall) {
  auto host = OpenTestPlugin("Instrument");
  TEngineMIDIEvent event;
  event.Status = 0x90;
  for (int i = 0; i < 10000; ++i) {
    // Scatters the times over the block: 0, 239, 478, then 205. The fourth event already lies
    // before the third, so the queue can't pass the check without sorting.
    event.Time = (i * 7919) % 512;
    event.Data1 = static_cast<uint8_t>(i % 128);
    event.Data2 = 1;
    host->AddMIDIEvent(event);
  }
  // Added last but due first, so it also has to move through the whole queue.
  event.Time = -5;  // counts as the block's start
  host->AddMIDIEvent(event);
  EXPECT_EQ(host->EventCount(), 10001);
  host->SendEvents();
  EXPECT_EQ(host->VSTDispatch(QueryEventCalls), 1);
  EXPECT_EQ(host->VSTDispatch(QueryLastEventCount), 10001);
  EXPECT_EQ(host->VSTDispatch(QueryLastSorted), 1);
  EXPECT_EQ(host->EventCount(), 0);
  host->SendEvents();  // nothing queued: no call
  EXPECT_EQ(host->VSTDispatch(QueryEventCalls), 1);
  // All notes off: 128 note-offs and three controllers on each of 16 channels.
  host->Reset();
  // 128 + 3 = 131 events per channel, 2096 in all. They are still queued, because Reset leaves the
  // sending to SendEvents.
  EXPECT_EQ(host->EventCount(), 16 * 131);
}

// --- State record, FXP and FXB ---------------------------------------------------------------------

TEST(EngineVST2HostState, ValuesRecordRoundTrips) {
  auto host = OpenTestPlugin("Gain");
  for (int32_t p = 0; p < 3; ++p) {
    host->SetProgram(p);
    host->SetParameter(0, 0.1f * static_cast<float>(p + 1));
    host->SetParameter(1, 0.25f);
  }
  host->SetProgram(2);
  TKavoStream state;
  host->SaveConfig(&state);
  // 12 header bytes, 3 programs of 2 values, the program index.
  ASSERT_EQ(state.Size(), 12 + 3 * 2 * 4 + 4);
  const std::vector<uint8_t> bytes = StreamBytes(state);
  // The header is three little-endian 32-bit words: chunk size, parameters per program, programs.
  // A chunk size of 0 marks a record of plain values.
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[4], 2);
  EXPECT_EQ(bytes[8], 3);
  float first;
  std::memcpy(&first, bytes.data() + 12, 4);
  EXPECT_FLOAT_EQ(first, 0.1f);
  // The program index follows the values: 12 + 3 * 2 * 4 = 36.
  EXPECT_EQ(bytes[36], 2);

  auto other = OpenTestPlugin("Gain");
  state.Seek(0);
  other->LoadConfig(&state);
  // Checked before the loop below, which changes the current program itself.
  EXPECT_EQ(other->GetProgram(), 2);
  for (int32_t p = 0; p < 3; ++p) {
    other->SetProgram(p);
    EXPECT_FLOAT_EQ(other->GetParameter(0), 0.1f * static_cast<float>(p + 1));
    EXPECT_FLOAT_EQ(other->GetParameter(1), 0.25f);
  }
}

TEST(EngineVST2HostState, ChunkRecordRoundTrips) {
  auto host = OpenTestPlugin("Chunk");
  ASSERT_TRUE(host->HasOption(ProgramChunks));
  host->SetParameter(0, 0.375f);
  TKavoStream state;
  host->SaveConfig(&state);
  const std::string chunk = "level=0.375000";
  // The chunk has 14 characters, so the record takes 12 + 14 + 4 = 30 bytes; no parameter values
  // are written beside it.
  ASSERT_EQ(state.Size(), 12 + static_cast<int32_t>(chunk.size()) + 4);
  const std::vector<uint8_t> bytes = StreamBytes(state);
  EXPECT_EQ(bytes[0], chunk.size());
  EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 12 + static_cast<long>(chunk.size())), chunk);

  auto other = OpenTestPlugin("Chunk");
  state.Seek(0);
  other->LoadConfig(&state);
  EXPECT_FLOAT_EQ(other->GetParameter(0), 0.375f);
}

TEST(EngineVST2HostState, DamagedRecordsChangeNothing) {
  auto host = OpenTestPlugin("Gain");
  host->SetProgram(1);
  host->SetParameter(0, 0.75f);
  // Leaves program 0 current, so that a later index of 1 can only come from a record, and 0.75 is
  // waiting in program 1.
  host->SetProgram(0);
  // A chunk larger than the record, counts whose values are not there, a program index out of
  // range, a chunk for a plug-in that takes none followed by an index, a short record.
  const std::vector<std::vector<int32_t>> records = {
      {0x7FFFFFF0, 0, 3, 0}, {0, 2, 0x10000000, 0}, {0, 0, 0, 99}, {0, 0, 0, -1}, {8, 0, 3, 0, 0, 1}, {0, 2},
  };
  // In the second record 2 * 0x10000000 values of 4 bytes make 2^31 bytes, one more than a signed
  // 32-bit size can hold. In the fifth, the 8 chunk bytes are the two zero words before the index.
  for (const std::vector<int32_t>& words : records) {
    TKavoStream stream;
    for (int32_t word : words) stream.WriteLongInt(word);
    stream.Seek(0);
    host->LoadConfig(&stream);
  }
  // Only the fifth record's program index (1) after its skipped chunk was applied.
  EXPECT_EQ(host->GetProgram(), 1);
  EXPECT_FLOAT_EQ(host->GetParameter(0), 0.75f);
}

TEST(EngineVST2HostState, PresetsRoundTripAndRefuseOtherPlugins) {
  auto host = OpenTestPlugin("Gain");
  host->SetProgram(1);
  // Fills the 28-byte name field completely, leaving no room for a terminating zero.
  host->SetProgramName("A name of exactly 28 chars..");
  host->SetParameter(0, 0.125f);
  TKavoStream preset;
  host->SavePreset(&preset);
  ASSERT_EQ(preset.Size(), 56 + 2 * 4);
  // Byte 9 is the second letter of the kind: "FxCk" holds parameter values, "FPCh" a chunk.
  EXPECT_EQ(preset.GetByte(9), 'x');

  auto other = OpenTestPlugin("Gain");
  EXPECT_TRUE(other->LoadPreset(&preset));
  EXPECT_FLOAT_EQ(other->GetParameter(0), 0.125f);
  EXPECT_EQ(other->GetProgramName().substr(0, 28), "A name of exactly 28 chars..");

  auto chunk = OpenTestPlugin("Chunk");
  EXPECT_FALSE(chunk->LoadPreset(&preset));  // another plug-in's id
  chunk->SetParameter(0, 0.5f);
  TKavoStream chunkPreset;
  chunk->SavePreset(&chunkPreset);
  EXPECT_EQ(chunkPreset.GetByte(9), 'P');
  // Overwrites the saved value, so that 0.5 can only come back from the preset.
  chunk->SetParameter(0, 0.0f);
  EXPECT_TRUE(chunk->LoadPreset(&chunkPreset));
  EXPECT_FLOAT_EQ(chunk->GetParameter(0), 0.5f);

  TKavoStream tiny;
  // Four bytes, far less than the 56-byte preset header.
  tiny.WriteLongInt(1);
  EXPECT_FALSE(host->LoadPreset(&tiny));
}

TEST(EngineVST2HostState, BanksRoundTrip) {
  auto host = OpenTestPlugin("Gain");
  for (int32_t p = 0; p < 3; ++p) {
    host->SetProgram(p);
    host->SetParameter(0, 0.2f * static_cast<float>(p));
  }
  host->SetProgram(1);
  TKavoStream bank;
  host->SaveBank(&bank);
  // A 156-byte bank header and three complete presets of 64 bytes each: 348 bytes.
  ASSERT_EQ(bank.Size(), 156 + 3 * (56 + 2 * 4));
  // The bank covers all three programs, yet saving it must leave the current one selected.
  EXPECT_EQ(host->GetProgram(), 1);
  auto other = OpenTestPlugin("Gain");
  EXPECT_TRUE(other->LoadBank(&bank));
  for (int32_t p = 0; p < 3; ++p) {
    other->SetProgram(p);
    EXPECT_FLOAT_EQ(other->GetParameter(0), 0.2f * static_cast<float>(p));
  }
}

// The files are read back by Python's struct module, field by field, as an independent reader.
TEST(EngineVST2HostState, PythonReadsTheFiles) {
  KAVO_REQUIRE_PROGRAM("python3");
  kavotest::TempDir dir;
  auto gain = OpenTestPlugin("Gain");
  gain->SetProgram(0);
  // Values that are exact in binary, so the text Python prints for them needs no tolerance.
  gain->SetParameter(0, 0.25f);
  gain->SetParameter(1, 0.125f);
  auto chunk = OpenTestPlugin("Chunk");
  chunk->SetParameter(0, 0.5f);
  const auto save = [&](const std::string& name, auto write) {
    TKavoStream stream;
    write(stream);
    kavotest::WriteFileBytes(dir / name, StreamBytes(stream));
  };
  save("gain.fxp", [&](TKavoStream& s) { gain->SavePreset(&s); });
  save("gain.fxb", [&](TKavoStream& s) { gain->SaveBank(&s); });
  save("chunk.fxp", [&](TKavoStream& s) { chunk->SavePreset(&s); });
  save("chunk.fxb", [&](TKavoStream& s) { chunk->SaveBank(&s); });
  const std::string script = dir.Path().string() + "/read.py";
  // The script unpacks with '>', big-endian, unlike the state record. The temporary stream closes
  // the file here, before python3 is started.
  std::ofstream(script) << R"PY(import struct, sys
d = sys.argv[1]
def fxp(b):
    magic, size, kind, ver, uid, pver, n = struct.unpack('>4si4siiii', b[:28])
    name = b[28:56].rstrip(b'\0').decode()
    if kind == b'FxCk':
        vals = struct.unpack('>%df' % n, b[56:56 + 4 * n])
        return '%s %s %d %s %d %s %s' % (magic.decode(), kind.decode(), ver, struct.pack('>i', uid).decode(), n, name, ','.join('%g' % v for v in vals))
    (csize,) = struct.unpack('>i', b[56:60])
    return '%s %s %s %s' % (magic.decode(), kind.decode(), name, b[60:60 + csize].decode())
g = open(d + '/gain.fxp', 'rb').read()
print(fxp(g))
b = open(d + '/gain.fxb', 'rb').read()
magic, size, kind, ver, uid, pver, n = struct.unpack('>4si4siiii', b[:28])
print(kind.decode(), n, len(b), ' | '.join(fxp(b[156 + i * 64:156 + (i + 1) * 64]) for i in range(n)))
print(fxp(open(d + '/chunk.fxp', 'rb').read()))
c = open(d + '/chunk.fxb', 'rb').read()
(csize,) = struct.unpack('>i', c[156:160])
print(c[8:12].decode(), c[160:160 + csize].decode(), len(c) == 160 + csize)
)PY";
  std::string output;
  ASSERT_EQ(kavotest::RunCommand("python3 " + script + " " + dir.Path().string(), &output), 0);
  // Programs 2 and 3 were not touched and show the plug-in's initial values. The final "True"
  // confirms that the chunk bank ends right after its chunk, with no bytes left over.
  EXPECT_EQ(output,
            "CcnK FxCk 1 Kv2T 2 Program 1 0.25,0.125\n"
            "FxBk 3 348 CcnK FxCk 1 Kv2T 2 Program 1 0.25,0.125 | CcnK FxCk 1 Kv2T 2 Program 2 0.5,0 | "
            "CcnK FxCk 1 Kv2T 2 Program 3 0.5,0\n"
            "CcnK FPCh Program 1 level=0.500000\n"
            "FBCh level=0.500000 True\n");
}

}  // namespace EngineVST2HostTestUnit
