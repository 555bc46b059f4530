// The binary graph stream and its MPDC, MPID and EMPI blocks: writing, reading back with every
// count and size bounded by the bytes that are there, and re-opening the stored plug-ins.

#include <algorithm>
#include <bit>
#include <unordered_map>
#include <unordered_set>

#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/EnginePluginScanner.h"
#include "Engine/Plugins/EngineQXP.h"
#include "KavoUtils/KavoStream.h"

namespace {

// Never negative, so a position past the end counts as nothing left and the clamps built on this
// keep an upper bound that is not below zero.
int32_t BytesLeft(TKavoStream& Stream) { return std::max(0, Stream.Size() - Stream.Position()); }

int32_t ReadInt32(TKavoStream& Stream) { return static_cast<int32_t>(Stream.ReadDWord()); }

// The bits are reinterpreted, not converted, so a float comes back exactly as WriteFloat stored
// it; 1.0 travels as 0x3F800000.
float ReadFloat(TKavoStream& Stream) { return std::bit_cast<float>(Stream.ReadDWord()); }

void WriteFloat(TKavoStream& Stream, float Value) { Stream.WriteDWord(std::bit_cast<uint32_t>(Value)); }

// A count of 32-bit entries, cut to what the rest of the record holds.
int32_t BoundedCount(TKavoStream& Stream, int32_t Count) { return std::clamp(Count, 0, BytesLeft(Stream) / 4); }

std::string ReadShortString(TKavoStream& Stream) {
  if (BytesLeft(Stream) < 1) return std::string();
  const int32_t length = std::min<int32_t>(Stream.ReadByte(), BytesLeft(Stream));
  std::string text(static_cast<size_t>(length), '\0');
  if (length > 0) Stream.Read(text.data(), length);
  return text;
}

// One length byte precedes the text, so at most 255 bytes fit; a name of 300 bytes is stored as
// length 255 and its first 255 bytes.
void WriteShortString(TKavoStream& Stream, const std::string& Text) {
  const size_t length = std::min<size_t>(Text.size(), 255);
  Stream.WriteByte(static_cast<uint8_t>(length));
  if (length > 0) Stream.Write(Text.data(), static_cast<int32_t>(length));
}

// Maps the kind byte that Save writes first in a record to a new operator. The caller takes over
// the raw pointer; an unknown kind gives null, which makes Load pass over that record.
TEngineModularOperator* CreateOperatorOfKind(uint8_t Kind, void* Track) {
  switch (Kind) {
    case emkConnection: return new TEngineModularConnectionOperator(Track);
    case emkFinalOut: return new TEngineModularFinalOutOperator(Track);
    case emkMaster: return new TEngineModularMasterOperator(Track);
    case emkChannel: return new TEngineModularChannelOperator(Track);
    case emkEffect: return new TEngineModularEffectOperator(Track);
    case emkInstrument: return new TEngineModularInstrumentOperator(Track);
    case emkAmplifier: return new TEngineModularAmpiferOperator(Track);
    case emkMIDIOutDevice: return new TEngineModularMIDIOutDeviceOperator(Track);
    case emkInternalEffect: return new TEngineModularInternalEffectOperator(Track);
    case emkInternalInstrument: return new TEngineModularInternalInstrumentOperator(Track);
    default: return nullptr;
  }
}

// These kinds store a file name in their record and are opened through the scanner, while the
// internal kinds store a 32-bit code instead.
bool IsExternalKind(TEngineModularKind Kind) { return Kind == emkEffect || Kind == emkInstrument; }

// The byte after a plug-in record's configuration that keeps its plug-in off.
constexpr uint8_t KeptOffMark = 1;

// Whether the rest of a plug-in record (from its plug-in number on) ends with KeptOffMark. The
// record's position stays.
bool RecordKeepsPluginOff(TKavoStream& Record) {
  // Load reads the same fields again after this check, so the starting position has to be put back
  // before returning.
  const int32_t start = Record.Position();
  // Past the plug-in number and the show flag; a seek never grows the record.
  Record.Seek(std::min(start + 5, Record.Size()));
  const int32_t configSize = std::clamp(ReadInt32(Record), 0, BytesLeft(Record));
  Record.Seek(Record.Position() + configSize);
  // With 10 bytes of configuration the mark sits 19 bytes after the start: 4 for the plug-in
  // number, 1 for the show flag, 4 for the size, then the 10. A record that ends with its
  // configuration has no byte here and counts as not kept off, as does one with a different byte.
  const bool kept = BytesLeft(Record) > 0 && Record.ReadByte() == KeptOffMark;
  Record.Seek(start);
  return kept;
}

bool IsInternalKind(TEngineModularKind Kind) {
  return Kind == emkInternalEffect || Kind == emkInternalInstrument;
}

// Removes one entry at most and accepts an operator that is not in the list. One is enough for the
// cycle cutting below, because repeated links are gone by then.
void DeleteEntryNaming(TEngineModularOperatorConnectionList& List, const TEngineModularOperator* Op) {
  const int32_t index = List.IndexOfOperator(Op);
  if (index >= 0) List.Delete(index);
}

}  // namespace

// --- Writing ---------------------------------------------------------------------------------------

void TEngineModularManager::Save(TKavoStream& Stream) {
  Stream.Clear();
  // Each operator is built in this scratch record first, because its size has to stand in front of
  // it in the stream.
  TKavoStream record;
  for (TEngineModularOperator* op : Items) {
    if (op == nullptr) continue;
    record.Clear();
    const TEngineModularKind kind = op->Kind();
    record.WriteByte(kind);
    WriteFloat(record, op->X);
    WriteFloat(record, op->Y);
    WriteFloat(record, op->Width);
    WriteFloat(record, op->Height);
    record.WriteLongInt(op->ActiveMode);
    // Both counts come before either list of entries, and Load reads them in that order.
    record.WriteLongInt(op->Inputs.Count());
    record.WriteLongInt(op->Outputs.Count());
    for (const TEngineModularOperatorConnectionList* list : {&op->Inputs, &op->Outputs})
      for (int32_t i = 0; i < list->Count(); ++i) {
        // Links are stored as positions in Items. An entry without an operator still writes -1, so
        // the number of entries matches the count written above; Load reads the -1 and drops it.
        const TEngineModularOperatorConnection* entry = list->GetItem(i);
        record.WriteLongInt(entry != nullptr ? IndexOf(entry->Operator) : -1);
      }
    if (auto* channel = dynamic_cast<TEngineModularChannelOperator*>(op)) {
      // Local copies receive the song's current numbering, so saving leaves the operator's own
      // fields alone. Type 2 is not looked up and keeps its recorded numbers.
      int32_t number = channel->ChannelNumber;
      int32_t type = channel->ChannelType;
      // A channel that exists is written as the song numbers it now.
      if (type != 2 && channel->Channel != nullptr && FindChannel) FindChannel(channel->Channel, number, type);
      record.WriteLongInt(number);
      record.WriteLongInt(type);
    } else if (auto* device = dynamic_cast<TEngineModularMIDIOutDeviceOperator*>(op)) {
      record.WriteDWord(device->DeviceNumber);
      record.WriteLongInt(device->PluginNumber);
      record.WriteByte(device->ShowNumber ? 1 : 0);
    } else if (TEngineModularPluginOperator* plugin = AsPlugin(op)) {
      // The identity is brought up to date before its code or file name goes into the record.
      plugin->RememberPluginIdentity();
      if (IsInternalKind(kind))
        record.WriteDWord(plugin->Identity.Code);
      else
        WriteShortString(record, plugin->Identity.FileName);
      record.WriteLongInt(plugin->PluginNumber);
      record.WriteByte(plugin->ShowNumber ? 1 : 0);
      // The configuration goes through its own stream because its size is written before it. An
      // operator without a plug-in writes size 0 and no bytes.
      TKavoStream config;
      if (plugin->Plugin) plugin->Plugin->SaveConfig(&config);
      record.WriteLongInt(config.Size());
      record.Append(config);
      // A plug-in kept off since it crashed the program says so after its configuration, where a
      // reader that knows nothing of it stops; every other record ends with the configuration.
      if (plugin->Plugin && plugin->Plugin->HeldOff) record.WriteByte(KeptOffMark);
    } else if (auto* amplifier = dynamic_cast<TEngineModularAmpiferOperator*>(op)) {
      WriteFloat(record, amplifier->Gain);
    }
    // The size leaves out its own four bytes. It lets a reader step over a record whose kind or
    // tail it does not know.
    Stream.WriteLongInt(record.Size());
    Stream.Append(record);
  }
}

void TEngineModularManager::SaveMPDC(TKavoStream& Stream) {
  // The block is two 32-bit words, a zero and the operator count, then 9 bytes per operator: a
  // flag byte and a 64-bit latency. Three operators take 8 + 27 = 35 bytes.
  Stream.Clear();
  Stream.WriteDWord(0);
  Stream.WriteDWord(static_cast<uint32_t>(Count()));
  for (TEngineModularOperator* op : Items) {
    // A null operator still gets an entry of zeros, because LoadMPDC matches entries to operators
    // purely by position.
    Stream.WriteByte(op != nullptr && op->HasManualLatency ? 1 : 0);
    Stream.WriteInt64(op != nullptr ? op->ManualLatency : 0);
  }
  Dirty = true;
}

void TEngineModularManager::SaveMPID(TKavoStream& Stream) {
  Stream.Clear();
  Stream.WriteDWord(0);
  Stream.WriteDWord(static_cast<uint32_t>(Count()));
  // One string per operator, in the order of Items. Operators without a plug-in write an empty
  // one, which LoadMPID reads and passes over, so later strings stay lined up.
  for (TEngineModularOperator* op : Items) {
    TEngineModularPluginOperator* plugin = AsPlugin(op);
    if (plugin != nullptr && plugin->Plugin) {
      plugin->RememberPluginIdentity();
      Stream.WriteDataString(plugin->Identity.Ident);
    } else {
      Stream.WriteDataString(std::string());
    }
  }
}

void TEngineModularManager::SaveEMPI(TKavoStream& Stream) {
  Stream.Clear();
  Stream.WriteDWord(1);
  Stream.WriteDWord(static_cast<uint32_t>(Count()));
  TKavoStream entry;
  for (TEngineModularOperator* op : Items) {
    // A fresh identity for each operator: one without a plug-in writes the default values rather
    // than those of the operator before it, and still takes up its place in the block.
    TEngineModularPluginIdentity identity;
    TEngineModularPluginOperator* plugin = AsPlugin(op);
    if (plugin != nullptr && plugin->Plugin) {
      plugin->RememberPluginIdentity();
      identity = plugin->Identity;
    }
    entry.Clear();
    // Only the low byte of the format is kept, matching the single byte LoadEMPI reads.
    entry.WriteByte(static_cast<uint8_t>(identity.Format & 0xFF));
    entry.WriteDataString(identity.Ident);
    entry.WriteDataString(identity.Name);
    entry.WriteDataString(identity.Vendor);
    entry.WriteDataString(identity.Version);
    // Stored as its bit pattern, so a negative index survives: -1 is written as 0xFFFFFFFF and
    // read back as -1.
    entry.WriteDWord(static_cast<uint32_t>(identity.ClassIndex));
    entry.WriteDWord(identity.Code);
    entry.WriteDataString(identity.FileName);
    entry.WriteDataString(identity.SubPath);
    // The size in front lets LoadEMPI jump to the next entry whatever the fields in this one take
    // up.
    Stream.WriteDWord(static_cast<uint32_t>(entry.Size()));
    Stream.Append(entry);
  }
}

// --- Reading ---------------------------------------------------------------------------------------

void TEngineModularManager::OpenStoredExternal(TEngineModularPluginOperator& Op, const std::string& FileName) {
  // Builds a list of possible paths from the strongest clue to the weakest. Formats 2 and 3 try
  // the identifier first; the others try the sub-path and the bare file name before it. Name with
  // vendor comes last. All the lookups run before the first attempt to open.
  TEnginePlugin& slot = *Op.Plugin;
  const TEngineModularPluginIdentity& id = Op.Identity;
  // Only files the scanner found under the configured plug-in folders are opened: the song names
  // a plug-in, it never chooses the file that is loaded.
  const std::string candidates[] = {
      (!id.Ident.empty() && (id.Format == 2 || id.Format == 3)) ? PluginScanFindByIdent(id.Ident) : std::string(),
      PluginScanFindBySubPath(id.SubPath),
      PluginScanFindByBareName(FileName),
      PluginScanFindByIdent(id.Ident),
      PluginScanFindByNameAndVendor(id.Name, id.Vendor),
  };
  // The first path that opens wins, and a failed one moves on to the next. If none opens, nothing
  // is reported; a caller that needs to know tests Active on the slot, as SwitchOnKeptPlugin does.
  for (const std::string& path : candidates) {
    if (path.empty()) continue;
    if (slot.InitByIdent(path, id.Ident)) return;
  }
}

bool TEngineModularManager::Load(TKavoStream& Stream) {
  ClearEx();
  // Taken here because the pending identities are cleared further down. LoadMPID uses this flag to
  // decide whether plug-ins that are already active still need reopening.
  IdentitiesApplied = PendingIdentityCount > 0;
  Stream.Seek(0);
  int32_t recordNumber = 0;
  TKavoStream record;
  // Loading stops at MaxLoadedOperators; records after that are not read.
  while (Stream.Position() < Stream.Size() && Count() < MaxLoadedOperators) {
    const int32_t size = std::clamp(ReadInt32(Stream), 0, BytesLeft(Stream));
    // Each record is parsed from its own copy, so a tail that is shorter or longer than expected
    // cannot shift the start of the next record.
    record.Clear();
    if (size > 0) record.AppendFrom(Stream, size);
    record.Seek(0);
    // Counts every record, including those of unknown kind, so it can differ from the position in
    // Items. If record 1 is skipped, record 2 becomes item 1 but still takes pending identity 2.
    const int32_t number = recordNumber++;
    TEngineModularOperator* op = CreateOperatorOfKind(record.ReadByte(), Track);
    if (op == nullptr) continue;
    op->X = ReadFloat(record);
    op->Y = ReadFloat(record);
    op->Width = ReadFloat(record);
    op->Height = ReadFloat(record);
    op->ActiveMode = ReadInt32(record);
    int32_t inputCount = ReadInt32(record);
    int32_t outputCount = ReadInt32(record);
    op->Inputs.Clear();
    op->Outputs.Clear();
    // A stored count of 1000 with 40 bytes left becomes 10, and a negative one becomes 0. The
    // output count is cut separately, once the inputs have been consumed.
    inputCount = BoundedCount(record, inputCount);
    // Only the index is kept for now, since it may point to an operator whose record comes later;
    // the pass after the loop turns it into a pointer.
    for (int32_t i = 0; i < inputCount; ++i)
      if (const int32_t index = ReadInt32(record); index >= 0) op->Inputs.AddConnectionIndex(index);
    outputCount = BoundedCount(record, outputCount);
    for (int32_t i = 0; i < outputCount; ++i)
      if (const int32_t index = ReadInt32(record); index >= 0) op->Outputs.AddConnectionIndex(index);

    const TEngineModularKind kind = op->Kind();
    if (auto* channel = dynamic_cast<TEngineModularChannelOperator*>(op)) {
      channel->ChannelNumber = ReadInt32(record);
      channel->ChannelType = ReadInt32(record);
      // Without a GetChannel callback the operator keeps its number and type but has no channel.
      channel->Channel = GetChannel ? GetChannel(channel->ChannelNumber, channel->ChannelType) : nullptr;
    } else if (auto* device = dynamic_cast<TEngineModularMIDIOutDeviceOperator*>(op)) {
      device->DeviceNumber = record.ReadDWord();
      device->PluginNumber = ReadInt32(record);
      device->ShowNumber = record.ReadByte() != 0;
    } else if (TEngineModularPluginOperator* plugin = AsPlugin(op)) {
      if (IsExternalKind(kind)) {
        const std::string fileName = ReadShortString(record);
        // Identities left by LoadEMPI are matched by record number; a record beyond them starts
        // with an empty identity.
        plugin->Identity = number < PendingIdentityCount ? PendingIdentities[static_cast<size_t>(number)]
                                                         : TEngineModularPluginIdentity{};
        // The name from the record only fills a gap; a file name from the pending identity takes
        // precedence.
        if (plugin->Identity.FileName.empty()) plugin->Identity.FileName = fileName;
        // A marked record is not opened here. Its plug-in number, show flag and configuration are
        // still read below, and SwitchOnKeptPlugin is the way to open it later.
        if (RecordKeepsPluginOff(record))
          plugin->Plugin->KeepOff(fileName, PluginKeptOffReason);
        else
          OpenStoredExternal(*plugin, fileName);
      } else {
        // A code that FindQXP does not know opens nothing, but it is still noted in the identity
        // and the rest of the record is read as usual.
        const uint32_t code = record.ReadDWord();
        if (TQXPCreateInstance create = FindQXP(code)) plugin->Plugin->InitInternal(create);
        plugin->Identity.Code = code;
      }
      plugin->RememberPluginIdentity();
      plugin->PluginNumber = ReadInt32(record);
      // The slot holds its own copy of the number, so both are set together; RemakePlugin and
      // SwitchOnKeptPlugin set the slot's again after reopening.
      plugin->Plugin->PluginNumber = plugin->PluginNumber;
      plugin->ShowNumber = record.ReadByte() != 0;
      const int32_t configSize = std::clamp(ReadInt32(record), 0, BytesLeft(record));
      TKavoStream config;
      if (configSize > 0) config.AppendFrom(record, configSize);
      // Filling the stream moves its position, and LoadConfig has to start at the first byte.
      config.Seek(0);
      plugin->Plugin->LoadConfig(&config);
      plugin->Plugin->StoreConfig();
    } else if (auto* amplifier = dynamic_cast<TEngineModularAmpiferOperator*>(op)) {
      amplifier->Gain = ReadFloat(record);
    }
    AddOperator(op, true);
  }
  // Pending identities serve one load only; left in place, they would be matched by number against
  // the records of the next graph.
  PendingIdentities.clear();
  PendingIdentityCount = 0;

  // Second pass, possible only now that every operator is in Items: it finds the output and the
  // master and turns stored indexes into pointers. With several of either, the last one wins.
  for (TEngineModularOperator* op : Items) {
    if (auto* finalOut = dynamic_cast<TEngineModularFinalOutOperator*>(op)) FinalOut = finalOut;
    if (auto* master = dynamic_cast<TEngineModularMasterOperator*>(op)) Master = master;
    for (TEngineModularOperatorConnectionList* list : {&op->Inputs, &op->Outputs})
      for (int32_t i = list->Count() - 1; i >= 0; --i) {
        // An index with no operator behind it loses its entry. The loop runs backwards so that a
        // deletion does not shift entries still to be visited.
        TEngineModularOperatorConnection* entry = list->GetItem(i);
        entry->Operator = GetItem(entry->Index);
        if (entry->Operator == nullptr) list->Delete(i);
      }
  }
  // A graph without its output or its master cannot be played: the default graph stands instead.
  if (FinalOut == nullptr || Master == nullptr) {
    Clear();
    return false;
  }
  // Has to follow the pass above, because it uses the operator of each entry without testing it
  // for null.
  SanitizeLoadedConnections();
  FixConnections();
  Dirty = true;
  return true;
}

void TEngineModularManager::SanitizeLoadedConnections() {
  // Audio operators: an input is kept only when its source records the same link, the editor
  // would allow it and it repeats no earlier entry; outputs likewise.
  for (TEngineModularOperator* op : Items) {
    // Wire nodes are left for the last loop, which has its own rules for them.
    if (op->IsWireNode()) continue;
    std::unordered_set<const TEngineModularOperator*> seen;
    // The index advances only when an entry is kept, since a deletion moves the next entry into
    // the same place.
    for (int32_t i = 0; i < op->Inputs.Count();) {
      TEngineModularOperator* source = op->Inputs.GetItem(i)->Operator;
      // The insert into the set is the last test, so a source is noted only after passing all the
      // others; a second entry for it then fails the insert and is removed.
      const bool keep = source != op && !source->IsWireNode() && source->Kind() != emkFinalOut &&
                        op->Kind() != emkChannel && source->Outputs.IndexOfOperator(op) >= 0 &&
                        seen.insert(source).second;
      if (keep)
        ++i;
      else
        op->Inputs.Delete(i);
    }
  }
  for (TEngineModularOperator* op : Items) {
    if (op->IsWireNode()) continue;
    std::unordered_set<const TEngineModularOperator*> seen;
    for (int32_t i = 0; i < op->Outputs.Count();) {
      TEngineModularOperator* target = op->Outputs.GetItem(i)->Operator;
      // Relies on the inputs having been cleaned first: an input dropped above makes the matching
      // output fail here. Afterwards every link between audio operators stands exactly once on
      // both sides.
      const bool keep = !target->IsWireNode() && target->Inputs.IndexOfOperator(op) >= 0 && seen.insert(target).second;
      if (keep)
        ++i;
      else
        op->Outputs.Delete(i);
    }
  }
  // Links that close a cycle: the back edges of a depth-first walk along the outputs.
  std::unordered_map<const TEngineModularOperator*, uint8_t> state;  // 1 on the walk, 2 done
  // Links are only noted during the walk and cut afterwards, because the walk keeps positions into
  // the output lists that a deletion would shift.
  std::vector<std::pair<TEngineModularOperator*, TEngineModularOperator*>> backEdges;
  for (TEngineModularOperator* root : Items) {
    if (root->IsWireNode() || state[root] != 0) continue;
    // An explicit stack of operator and next output replaces recursion, so a long chain of
    // operators does not use up the call stack.
    std::vector<std::pair<TEngineModularOperator*, int32_t>> walk{{root, 0}};
    state[root] = 1;
    while (!walk.empty()) {
      auto& [op, next] = walk.back();
      if (next >= op->Outputs.Count()) {
        state[op] = 2;
        walk.pop_back();
        continue;
      }
      // The position is advanced before descending, so the walk resumes at the following output
      // when it returns to this operator.
      TEngineModularOperator* target = op->Outputs.GetItem(next++)->Operator;
      const uint8_t seen = state[target];
      // State 1 means the target is on the current path. In A to B to C to A, started at A, the
      // link from C back to A is noted. A target in state 2 is merely reached a second time, as
      // when two branches join, and its link stays.
      if (seen == 1) {
        backEdges.emplace_back(op, target);
      } else if (seen == 0) {
        state[target] = 1;
        // This can reallocate the stack and leave op and next dangling, so it must remain the last
        // step that follows their use.
        walk.emplace_back(target, 0);
      }
    }
  }
  for (auto& [source, target] : backEdges) {
    // Both ends are removed together, so the lists of the two operators still agree.
    DeleteEntryNaming(source->Outputs, target);
    DeleteEntryNaming(target->Inputs, source);
  }
  // Wire nodes name at most one audio operator on each side.
  for (TEngineModularOperator* op : Items) {
    if (!op->IsWireNode()) continue;
    for (TEngineModularOperatorConnectionList* list : {&op->Inputs, &op->Outputs}) {
      // Links to other wire nodes go first, so they cannot take the one place that is kept. The
      // rest is then cut from the end, leaving the first audio operator.
      for (int32_t i = list->Count() - 1; i >= 0; --i)
        if (list->GetItem(i)->Operator->IsWireNode()) list->Delete(i);
      while (list->Count() > 1) list->Delete(list->Count() - 1);
    }
  }
}

void TEngineModularManager::LoadMPDC(TKavoStream& Stream) {
  Stream.Seek(0);
  Stream.ReadDWord();
  const uint32_t count = Stream.ReadDWord();
  // Entries carry no operator index, so with a different number of operators they could land on
  // the wrong ones; the latencies in the block are then ignored as a whole.
  if (count == static_cast<uint32_t>(Count())) {
    for (TEngineModularOperator* op : Items) {
      // A block that ends early leaves the remaining operators as they were.
      if (BytesLeft(Stream) <= 0) break;
      // Only the lowest bit counts; the other bits of the flag byte are ignored.
      op->HasManualLatency = (Stream.ReadByte() & 1) != 0;
      op->ManualLatency = Stream.ReadInt64();
    }
  }
  Dirty = true;
}

void TEngineModularManager::LoadMPID(TKavoStream& Stream) {
  Stream.Seek(0);
  Stream.ReadDWord();
  const uint32_t count = Stream.ReadDWord();
  if (count == static_cast<uint32_t>(Count())) {
    for (TEngineModularOperator* op : Items) {
      if (BytesLeft(Stream) <= 0) break;
      // Read before any test on the operator, so that skipping one still moves the stream on to
      // the next string.
      const std::string ident = Stream.ReadString();
      TEngineModularPluginOperator* plugin = AsPlugin(op);
      if (ident.empty() || plugin == nullptr || !plugin->Plugin) continue;
      if (plugin->Identity.Ident.empty()) plugin->Identity.Ident = ident;
      // An inactive plug-in gets another chance through the scanner. An active one is reopened
      // only when Load had no pending identities to work from.
      if (!plugin->Plugin->Active) {
        const std::string path = PluginScanFindByIdent(ident);
        if (!path.empty()) plugin->Plugin->InitByIdent(path, ident);
        plugin->RememberPluginIdentity();
      } else if (!IdentitiesApplied) {
        ReopenPluginByIdent(plugin, ident);
      }
    }
  }
  Dirty = true;
}

void TEngineModularManager::LoadEMPI(TKavoStream& Stream, bool Apply) {
  // Earlier pending identities are dropped first, so a block that is too short or has a bad count
  // leaves none at all.
  PendingIdentities.clear();
  PendingIdentityCount = 0;
  Stream.Seek(0);
  if (Stream.Size() >= 8) {
    Stream.ReadDWord();
    const int32_t count = ReadInt32(Stream);
    if (count >= 0 && count <= 0xFFFFFFF) {
      // The bytes left end the loop as well, so a large count in a short block does not run on.
      for (int32_t i = 0; i < count && BytesLeft(Stream) > 0; ++i) {
        const int32_t entrySize = ReadInt32(Stream);
        if (entrySize < 0) break;
        // Held in 64 bits so that adding the entry size cannot overflow. An entry that would pass
        // the end stops the reading, while those before it are kept.
        const int64_t start = Stream.Position();
        if (start + entrySize > Stream.Size()) break;
        TEngineModularPluginIdentity identity;
        identity.Format = Stream.ReadByte();
        identity.Ident = Stream.ReadString();
        identity.Name = Stream.ReadString();
        identity.Vendor = Stream.ReadString();
        identity.Version = Stream.ReadString();
        identity.ClassIndex = ReadInt32(Stream);
        identity.Code = Stream.ReadDWord();
        identity.FileName = Stream.ReadString();
        identity.SubPath = Stream.ReadString();
        // Moves to the declared end whatever was read, so extra fields at the end of an entry are
        // passed over. An entry that starts at 12 with size 60 continues at 72.
        Stream.Seek(start + entrySize);
        // Entries without an identifier are added too, because their position ties them to a
        // record or an operator.
        PendingIdentities.push_back(std::move(identity));
      }
    }
  }
  PendingIdentityCount = static_cast<int32_t>(PendingIdentities.size());
  // Without Apply the identities wait for the next Load; with it they go to the operators already
  // in the graph.
  if (Apply) ApplyPendingPluginIdentities();
}

void TEngineModularManager::ApplyPendingPluginIdentities() {
  // Here the match is by position in Items, and surplus entries on either side are ignored.
  const int32_t n = std::min(Count(), PendingIdentityCount);
  for (int32_t i = 0; i < n; ++i) {
    TEngineModularPluginOperator* plugin = AsPlugin(GetItem(i));
    const TEngineModularPluginIdentity& pending = PendingIdentities[static_cast<size_t>(i)];
    if (plugin == nullptr || !plugin->Plugin || pending.Ident.empty()) continue;
    // The stored identity is taken over whole, but only by an operator that has no identifier of
    // its own.
    if (plugin->Identity.Ident.empty()) plugin->Identity = pending;
    if (plugin->Plugin->Active) {
      ReopenPluginByIdent(plugin, pending.Ident);
    } else {
      const std::string path = PluginScanFindByIdent(pending.Ident);
      if (!path.empty()) plugin->Plugin->InitByIdent(path, pending.Ident);
      plugin->RememberPluginIdentity();
    }
  }
  ClearPendingPluginIdentities();
  // Must come after the call above, which resets this flag to false.
  IdentitiesApplied = true;
  Dirty = true;
}

void TEngineModularManager::ClearPendingPluginIdentities() {
  PendingIdentities.clear();
  PendingIdentityCount = 0;
  IdentitiesApplied = false;
}

void TEngineModularManager::ReopenPluginByIdent(TEngineModularOperator* Op, const std::string& Ident) {
  TEngineModularPluginOperator* plugin = AsPlugin(Op);
  if (plugin == nullptr || !plugin->Plugin) return;
  TEnginePlugin& slot = *plugin->Plugin;
  const int32_t format = slot.ExternalFormat();
  // Remakes the plug-in only when the slot already runs this very identifier in format 2 or 3. It
  // does not swap in a different plug-in; in other cases only the identity is refreshed.
  if (slot.Active && slot.ExternalIdent() == Ident && (format == 2 || format == 3)) RemakePlugin(*plugin, Ident);
  plugin->RememberPluginIdentity();
}

bool TEngineModularManager::RemakePlugin(TEngineModularPluginOperator& Op, const std::string& Ident) {
  TEnginePlugin& slot = *Op.Plugin;
  TKavoStream config;
  slot.SaveConfig(&config);
  // Configuration and path are copied out before Clear, since both are needed to open the plug-in
  // again. If that fails, the slot stays cleared and the result is false.
  const std::string path = slot.FileName;
  slot.Clear();
  if (!slot.InitByIdent(path, Ident)) return false;
  config.Seek(0);
  slot.LoadConfig(&config);
  slot.StoreConfig();
  // The reopened plug-in has to be given the operator's number and the current sample rate again.
  slot.PluginNumber = Op.PluginNumber;
  Op.SetSampleRate(SampleRate);
  return true;
}

void TEngineModularManager::RemakeExternalPlugins() {
  for (TEngineModularOperator* op : Items) {
    TEngineModularPluginOperator* plugin = AsPlugin(op);
    if (plugin == nullptr || plugin->SkipPluginProcessing || !plugin->Plugin) continue;
    TEnginePlugin& slot = *plugin->Plugin;
    if (!slot.Active || slot.Kind != eptExternal || !slot.ExternalPlays()) continue;
    // Asked before the remake, which clears the slot; the editor is opened again only if it was
    // showing and the remake succeeded.
    const bool editorShown = slot.ExternalEditorShown();
    if (RemakePlugin(*plugin, slot.ExternalIdent()) && editorShown) slot.OpenExternalEditor();
  }
  Dirty = true;
}

bool TEngineModularManager::SwitchOnKeptPlugin(TEngineModularPluginOperator& Op) {
  if (!Op.Plugin || !Op.Plugin->HeldOff) return false;
  TEnginePlugin& slot = *Op.Plugin;
  TKavoStream config;
  // The kept configuration is copied out of the slot before opening and handed to the plug-in only
  // if one of the candidates opens.
  config.Assign(slot.KeptConfig);
  slot.HeldOff = false;
  slot.OpenFailure.clear();
  OpenStoredExternal(Op, Op.Identity.FileName);
  if (slot.Active) {
    config.Seek(0);
    slot.LoadConfig(&config);
    slot.StoreConfig();
    slot.PluginNumber = Op.PluginNumber;
    Op.SetSampleRate(SampleRate);
  }
  Op.RememberPluginIdentity();
  Dirty = true;
  return slot.Active;
}

void TEngineModularManager::Assign(TEngineModularManager& Other) {
  // Copies a graph by way of its stored form. The identities must be loaded before the graph and
  // not applied: Load matches them to records by number and then discards them, and applying them
  // at once would act on the operators about to be replaced.
  TKavoStream graph;
  TKavoStream identities;
  Other.Save(graph);
  Other.SaveEMPI(identities);
  LoadEMPI(identities, false);
  Load(graph);
}
