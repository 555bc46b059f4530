// The host-side VST 3 interface objects: streams, event lists, parameter changes and the host
// context. Event lists and parameter changes are filled and cleared once per block on the audio
// side and reuse their storage, so a block allocates nothing once they have grown.

#include "Engine/Plugins/EngineVST3HostObjects.h"

#include <poll.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine/Plugins/EnginePluginWindow.h"
#include "Engine/EngineThread.h"

using namespace VST3;
using EngineVST3Host::IID;
using EngineVST3Host::SameUID;

// --- Stream wrapper ----------------------------------------------------------------------------

void* TEngineVST3Host::TBStreamWrapper::Query(const uint8_t* Iid) {
  // The caller uses the untyped pointer as the interface it asked for, so the cast must select
  // exactly that base. The other Query methods here follow the same rule.
  if (SameUID(Iid, IID(iFUnknown)) || SameUID(Iid, IID(iBStream))) return static_cast<IBStream*>(this);
  return nullptr;
}

tresult TEngineVST3Host::TBStreamWrapper::read(void* Buffer, int32_t NumBytes, int32_t* NumBytesRead) {
  try {
    // A position beyond the end leaves nothing to read instead of a negative count.
    const int64_t left = std::max<int64_t>(0, int64_t{Stream->Size()} - Stream->Position());
    // A negative request becomes 0, and since the result never exceeds NumBytes it fits 32 bits.
    // With 10 bytes left, a request for 64 reads 10.
    const auto n = static_cast<int32_t>(std::min<int64_t>(std::max(0, NumBytes), left));
    // Set before the checks, so that a refused or empty read also reports no bytes.
    if (NumBytesRead) *NumBytesRead = 0;
    if (!Buffer && NumBytes > 0) return kInvalidArgument;
    // The end of the stream is no error: the read succeeds with fewer bytes (none) than asked, and
    // a plug-in that reads its state in pieces until then stops there.
    if (n < 1) return kResultOk;
    const int32_t got = Stream->Read(Buffer, n);
    if (NumBytesRead) *NumBytesRead = got;
    return kResultOk;
  } catch (...) {
    // Exceptions of the stream become a result code, as they must not cross the plug-in interface.
    return kResultFalse;
  }
}

tresult TEngineVST3Host::TBStreamWrapper::write(void* Buffer, int32_t NumBytes, int32_t* NumBytesWritten) {
  try {
    // Cleared first, so a call that fails in the stream does not leave an old count behind.
    if (NumBytesWritten) *NumBytesWritten = 0;
    if (!Buffer && NumBytes > 0) return kInvalidArgument;
    if (NumBytes < 1) return kResultOk;
    const int32_t put = Stream->Write(Buffer, NumBytes);
    // Reports what the stream accepted, which the caller has to compare with NumBytes.
    if (NumBytesWritten) *NumBytesWritten = put;
    return kResultOk;
  } catch (...) {
    return kResultFalse;
  }
}

tresult TEngineVST3Host::TBStreamWrapper::seek(int64_t Pos, int32_t Mode, int64_t* Result) {
  try {
    // Any mode other than current or end counts from the start. At position 10, a relative move by
    // -20 gives -10, which is then raised to 0.
    const int64_t base = Mode == kIBSeekCur ? Stream->Position() : Mode == kIBSeekEnd ? Stream->Size() : 0;
    // A position before the start is the start; the memory stream grows on a seek past its end.
    Stream->Seek(std::max<int64_t>(0, base + Pos));
    // The position is read back from the stream, so the caller learns where it really stands.
    if (Result) *Result = Stream->Position();
    return kResultOk;
  } catch (...) {
    return kResultFalse;
  }
}

tresult TEngineVST3Host::TBStreamWrapper::tell(int64_t* Pos) {
  if (!Pos) return kResultFalse;
  *Pos = Stream->Position();
  return kResultOk;
}

// --- Event list --------------------------------------------------------------------------------

void* TEngineVST3Host::TEventList::Query(const uint8_t* Iid) {
  if (SameUID(Iid, IID(iFUnknown)) || SameUID(Iid, IID(iEventList))) return static_cast<IEventList*>(this);
  return nullptr;
}

tresult TEngineVST3Host::TEventList::getEvent(int32_t Index, Event& E) {
  // Index counts from First, not from the start of the storage: with First at 2 and Count at 5,
  // indexes 0 to 2 reach the stored events 2 to 4.
  if (Index < 0 || Index >= Count - First) return kResultFalse;
  E = Events[static_cast<size_t>(First + Index)];
  return kResultOk;
}

tresult TEngineVST3Host::TEventList::addEvent(Event& E) {
  // Sorted by sample offset; events of one offset keep the order they came in.
  int32_t position = Count;
  // Events that arrive in order skip the search. Otherwise the last event is later than the new
  // one and stops the scan, so the loop needs no bound. With offsets 0, 10 and 20, a new event at
  // 10 goes to position 2.
  if (Count > 0 && Events[static_cast<size_t>(Count - 1)].sampleOffset > E.sampleOffset) {
    position = 0;
    while (Events[static_cast<size_t>(position)].sampleOffset <= E.sampleOffset) ++position;
  }
  // Grows by about half, leaving room for one more event: a full list of 4 becomes 7, an empty one
  // 1. The storage is kept, so later blocks seldom grow it.
  if (Count >= static_cast<int32_t>(Events.size())) Events.resize(static_cast<size_t>(Count + (Count + 1) / 2 + 1));
  // The ranges overlap, hence memmove; Event has to stay plain data that can be moved bytewise.
  std::memmove(&Events[static_cast<size_t>(position) + 1], &Events[static_cast<size_t>(position)],
               static_cast<size_t>(Count - position) * sizeof(Event));
  Events[static_cast<size_t>(position)] = E;
  ++Count;
  return kResultOk;
}

// --- Parameter value queue ---------------------------------------------------------------------

void* TEngineVST3Host::TParamValueQueue::Query(const uint8_t* Iid) {
  if (SameUID(Iid, IID(iFUnknown)) || SameUID(Iid, IID(iParamValueQueue)))
    return static_cast<IParamValueQueue*>(this);
  return nullptr;
}

tresult TEngineVST3Host::TParamValueQueue::getPoint(int32_t Index, int32_t& SampleOffset, ParamValue& Value) {
  // Outside the range, both output arguments keep their values.
  if (Index < 0 || Index >= Count) return kResultFalse;
  SampleOffset = Points[static_cast<size_t>(Index)].SampleOffset;
  Value = Points[static_cast<size_t>(Index)].Value;
  return kResultOk;
}

// Position must lie within 0 to Count and keep the points sorted by offset; addPoint sees to both.
void TEngineVST3Host::TParamValueQueue::Insert(int32_t Position, int32_t SampleOffset, double Value) {
  if (Count >= static_cast<int32_t>(Points.size())) Points.resize(static_cast<size_t>(Count + (Count + 1) / 2 + 1));
  std::memmove(&Points[static_cast<size_t>(Position) + 1], &Points[static_cast<size_t>(Position)],
               static_cast<size_t>(Count - Position) * sizeof(TPoint));
  Points[static_cast<size_t>(Position)] = {SampleOffset, Value};
  ++Count;
}

// Keeps the points sorted with one value for each offset. With points at 0 and 64, a value at 64
// replaces the second point, one at 32 is inserted at index 1, and one at 100 is appended. Index
// returns where the value ended up.
tresult TEngineVST3Host::TParamValueQueue::addPoint(int32_t SampleOffset, ParamValue Value, int32_t& Index) {
  int32_t position = Count;
  if (Count > 0 && Points[static_cast<size_t>(Count - 1)].SampleOffset == SampleOffset) {
    position = Count - 1;
    Points[static_cast<size_t>(position)].Value = Value;
  } else if (Count > 0 && Points[static_cast<size_t>(Count - 1)].SampleOffset > SampleOffset) {
    // The last point is known to lie later, so one of the two branches always ends the loop.
    for (position = 0; position < Count; ++position) {
      TPoint& point = Points[static_cast<size_t>(position)];
      if (point.SampleOffset == SampleOffset) {
        point.Value = Value;
        break;
      }
      if (point.SampleOffset > SampleOffset) {
        Insert(position, SampleOffset, Value);
        break;
      }
    }
  } else {
    Insert(position, SampleOffset, Value);
  }
  Index = position;
  return kResultOk;
}

// --- Parameter changes -------------------------------------------------------------------------

TEngineVST3Host::TParameterChanges::~TParameterChanges() {
  // Goes over the whole storage, not just Count: queues kept from earlier, larger blocks hold a
  // reference too.
  for (TEntry& entry : Entries)
    if (entry.Queue) entry.Queue->release();
}

void* TEngineVST3Host::TParameterChanges::Query(const uint8_t* Iid) {
  if (SameUID(Iid, IID(iFUnknown)) || SameUID(Iid, IID(iParameterChanges)))
    return static_cast<IParameterChanges*>(this);
  return nullptr;
}

IParamValueQueue* TEngineVST3Host::TParameterChanges::getParameterData(int32_t Index) {
  // Entries from Count on are leftovers for reuse and stay hidden from the plug-in.
  if (Index < 0 || Index >= Count) return nullptr;
  return Entries[static_cast<size_t>(Index)].Queue;
}

// Returns the queue this round already has for the ID, or else takes the next entry. The pointer
// is lent: the list keeps the reference.
IParamValueQueue* TEngineVST3Host::TParameterChanges::addParameterData(const ParamID& ID, int32_t& Index) {
  const auto id = static_cast<int32_t>(ID);
  // An ID with the top bit set turns negative here and is refused.
  if (id < 0) return nullptr;
  // Small IDs are looked up directly in the table; larger ones need a linear search through the
  // current entries.
  if (id < IndexedIDs) {
    // The upper half holds the generation, the lower half the entry: generation 3 and entry 5 make
    // 0x0000000300000005.
    const uint64_t slot = IndexTable[static_cast<size_t>(id)];
    const auto entry = static_cast<int32_t>(slot & 0xFFFFFFFFu);
    // A slot from an earlier round has another generation and is ignored, so the table need not be
    // wiped for each block. The entry is checked as well before it is used.
    if (static_cast<int32_t>(slot >> 32) == Generation && entry >= 0 && entry < Count &&
        Entries[static_cast<size_t>(entry)].ID == id) {
      Index = entry;
      return Entries[static_cast<size_t>(entry)].Queue;
    }
  } else {
    for (int32_t i = 0; i < Count; ++i)
      if (Entries[static_cast<size_t>(i)].ID == id) {
        Index = i;
        return Entries[static_cast<size_t>(i)].Queue;
      }
  }
  const int32_t entry = Count++;
  if (Count > Allocated) {
    Allocated = Count;
    // Reserves half as much again: a Count of 5 makes room for 8 entries.
    if (Count > static_cast<int32_t>(Entries.size())) Entries.resize(static_cast<size_t>(Count + (Count + 1) / 2));
  }
  TEntry& target = Entries[static_cast<size_t>(entry)];
  // A queue left from an earlier round is renamed and emptied instead of allocated anew.
  if (target.Queue) {
    target.Queue->ParameterID = id;
    target.Queue->Clear();
  } else {
    target.Queue = new TParamValueQueue(id);
  }
  if (id < IndexedIDs)
    IndexTable[static_cast<size_t>(id)] = uint64_t{static_cast<uint32_t>(Generation)} << 32 | static_cast<uint32_t>(entry);
  // Must match the queue's ParameterID, because both lookups above compare this field.
  target.ID = id;
  Index = entry;
  return target.Queue;
}

// Only drops the count and moves to the next generation, which makes the old table slots invalid
// at once. The queues stay in Entries.
void TEngineVST3Host::TParameterChanges::Clear() {
  Count = 0;
  // The counter starts over at 2 to the 27th, long before it could turn negative. Old slots could
  // then match again, so the table is wiped; the fill value reads as generation -1, which is never
  // current.
  if (Generation & (1 << 27)) {
    std::fill(IndexTable.begin(), IndexTable.end(), ~uint64_t{0});
    Generation = 0;
  } else {
    ++Generation;
  }
}

void TEngineVST3Host::TParameterChanges::AddParameterPoint(int32_t ID, int32_t SampleOffset, double Value) {
  if (ID < 0) return;
  int32_t index = 0;
  const ParamID id = static_cast<ParamID>(ID);
  // The variable index first receives the queue's index and then the point's; neither is needed
  // afterwards.
  if (IParamValueQueue* queue = addParameterData(id, index)) queue->addPoint(SampleOffset, Value, index);
}

// --- Attribute list and message ----------------------------------------------------------------

void* TEngineVST3Host::TAttributeList::Query(const uint8_t* Iid) {
  if (SameUID(Iid, IID(iFUnknown)) || SameUID(Iid, IID(iAttributeList))) return static_cast<IAttributeList*>(this);
  return nullptr;
}

// A name stored with another kind counts as missing; values are not converted. Put keeps names
// unique, so the first match decides.
const TEngineVST3Host::TAttributeList::TAttribute* TEngineVST3Host::TAttributeList::Find(AttrID ID,
                                                                                        TKind Kind) const {
  if (!ID) return nullptr;
  for (const TAttribute& attribute : Attributes)
    if (attribute.Name == ID) return attribute.Kind == Kind ? &attribute : nullptr;
  return nullptr;
}

// Finds or adds the attribute and resets its value fields, so that setting a name with a new kind
// leaves nothing of the old value. The setters then fill in the one field of their kind.
TEngineVST3Host::TAttributeList::TAttribute* TEngineVST3Host::TAttributeList::Put(AttrID ID, TKind Kind) {
  if (!ID) return nullptr;
  TAttribute* target = nullptr;
  for (TAttribute& attribute : Attributes)
    if (attribute.Name == ID) target = &attribute;
  if (!target) {
    Attributes.emplace_back();
    target = &Attributes.back();
    target->Name = ID;
  }
  *target = TAttribute{target->Name, Kind, 0, 0.0, {}, {}};
  return target;
}

tresult TEngineVST3Host::TAttributeList::setInt(AttrID ID, int64_t Value) {
  TAttribute* attribute = Put(ID, akInt);
  if (!attribute) return kInvalidArgument;
  attribute->Int = Value;
  return kResultOk;
}

tresult TEngineVST3Host::TAttributeList::getInt(AttrID ID, int64_t& Value) {
  const TAttribute* attribute = Find(ID, akInt);
  if (!attribute) return kResultFalse;
  Value = attribute->Int;
  return kResultOk;
}

tresult TEngineVST3Host::TAttributeList::setFloat(AttrID ID, double Value) {
  TAttribute* attribute = Put(ID, akFloat);
  if (!attribute) return kInvalidArgument;
  attribute->Float = Value;
  return kResultOk;
}

tresult TEngineVST3Host::TAttributeList::getFloat(AttrID ID, double& Value) {
  const TAttribute* attribute = Find(ID, akFloat);
  if (!attribute) return kResultFalse;
  Value = attribute->Float;
  return kResultOk;
}

tresult TEngineVST3Host::TAttributeList::setString(AttrID ID, const TChar* Text) {
  // Checked before Put, which would already have erased the old value.
  if (!Text) return kInvalidArgument;
  TAttribute* attribute = Put(ID, akString);
  if (!attribute) return kInvalidArgument;
  attribute->Text = Text;
  return kResultOk;
}

tresult TEngineVST3Host::TAttributeList::getString(AttrID ID, TChar* Text, uint32_t SizeInBytes) {
  const TAttribute* attribute = Find(ID, akString);
  // Given in bytes but used in characters: 8 bytes hold 4 characters of two bytes, thus at most 3
  // and the terminator. An odd byte is left unused.
  const uint32_t capacity = SizeInBytes / sizeof(TChar);
  if (!attribute || !Text || capacity == 0) return kResultFalse;
  // Cut to the buffer, always terminated.
  const size_t length = std::min<size_t>(attribute->Text.size(), capacity - 1);
  std::memcpy(Text, attribute->Text.data(), length * sizeof(TChar));
  Text[length] = 0;
  return kResultOk;
}

tresult TEngineVST3Host::TAttributeList::setBinary(AttrID ID, const void* Data, uint32_t SizeInBytes) {
  // A null pointer is accepted with size 0 and stores an empty attribute. As in setString, the
  // check comes before Put so that a refused call changes nothing.
  if (!Data && SizeInBytes > 0) return kInvalidArgument;
  TAttribute* attribute = Put(ID, akBinary);
  if (!attribute) return kInvalidArgument;
  const auto* bytes = static_cast<const uint8_t*>(Data);
  attribute->Bytes.assign(bytes, bytes + SizeInBytes);
  return kResultOk;
}

tresult TEngineVST3Host::TAttributeList::getBinary(AttrID ID, const void*& Data, uint32_t& SizeInBytes) {
  const TAttribute* attribute = Find(ID, akBinary);
  if (!attribute) return kResultFalse;
  // Valid until the attribute is set again or the list is released.
  Data = attribute->Bytes.data();
  SizeInBytes = static_cast<uint32_t>(attribute->Bytes.size());
  return kResultOk;
}

// Each message starts with an empty attribute list of its own.
TEngineVST3Host::TMessage::TMessage() : Attributes(new TAttributeList()) {}

void* TEngineVST3Host::TMessage::Query(const uint8_t* Iid) {
  if (SameUID(Iid, IID(iFUnknown)) || SameUID(Iid, IID(iMessage))) return static_cast<IMessage*>(this);
  return nullptr;
}

// --- Host context ------------------------------------------------------------------------------

TEngineVST3Host::THostContext::~THostContext() {
  // Gives back the references taken at registration for handlers the plug-in never unregistered.
  for (TRunLoopEventHandler& handler : EventHandlers)
    if (handler.Handler) handler.Handler->release();
  for (TRunLoopTimer& timer : Timers)
    if (timer.Handler) timer.Handler->release();
}

void* TEngineVST3Host::THostContext::Query(const uint8_t* Iid) {
  // Each interface the object offers is answered, so a plug-in that asks its context for the
  // component handler or the run loop finds them.
  if (SameUID(Iid, IID(iFUnknown)) || SameUID(Iid, IID(iComponentHandler)))
    return static_cast<IComponentHandler*>(this);
  // Each interface is a separate base with its own address. FUnknown is answered through
  // IComponentHandler every time, so that comparing two such pointers identifies the object.
  if (SameUID(Iid, IID(iComponentHandler2))) return static_cast<IComponentHandler2*>(this);
  if (SameUID(Iid, IID(iPlugFrame))) return static_cast<IPlugFrame*>(this);
  if (SameUID(Iid, IID(iRunLoop))) return static_cast<IRunLoop*>(this);
  if (SameUID(Iid, IID(iHostApplication))) return static_cast<IHostApplication*>(this);
  return nullptr;
}

tresult TEngineVST3Host::THostContext::getName(String128 Name) {
  if (!Name) return kInvalidArgument;
  static constexpr char HostName[] = "KavoTracker";
  size_t i = 0;
  // Widened character by character; with the terminator the name takes 12 of the 128 elements.
  for (; HostName[i] != 0; ++i) Name[i] = static_cast<char16>(HostName[i]);
  Name[i] = 0;
  return kResultOk;
}

tresult TEngineVST3Host::THostContext::createInstance(TUID Cid, TUID Iid, void** Object) {
  if (!Object) return kInvalidArgument;
  *Object = nullptr;
  // The host makes messages and attribute lists; the object answers the interface asked for.
  FUnknown* made = nullptr;
  if (SameUID(Cid, IID(iMessage)))
    made = static_cast<IMessage*>(new TMessage());
  else if (SameUID(Cid, IID(iAttributeList)))
    made = static_cast<IAttributeList*>(new TAttributeList());
  if (!made) return kResultFalse;
  // A successful query gives the caller its own reference, and the release below gives up the one
  // from creation. If the interface is refused, that release leaves no reference and Object stays
  // null.
  const tresult result = made->queryInterface(Iid, Object);
  made->release();
  return result == kResultOk ? kResultOk : kNoInterface;
}

TEngineVST3Host::THostContext::TEditParameter TEngineVST3Host::THostContext::TEditParameterHashMap::GetItem(
    int32_t ID) const {
  for (const TEditParameter& item : Items)
    if (item.ID == ID) return item;
  // An unknown ID yields a default item that carries the ID; the list itself is not extended.
  TEditParameter none;
  none.ID = ID;
  return none;
}

void TEngineVST3Host::THostContext::TEditParameterHashMap::SetItem(int32_t ID, const TEditParameter& Item) {
  for (TEditParameter& item : Items)
    if (item.ID == ID) {
      item = Item;
      // The key wins over the ID inside the item, so lookups stay consistent and an ID occurs
      // once.
      item.ID = ID;
      return;
    }
  Items.push_back(Item);
  Items.back().ID = ID;
}

// The condition for recording undo steps: a controller, the main thread and no StateBusy. True
// also means that Host and its controller are not null, which the callers rely on.
bool TEngineVST3Host::THostContext::EditChecksPass() const {
  return Host && Host->Controller && pthread_equal(pthread_self(), EngineThread::MainThreadID()) && Host->StateBusy == 0;
}

// Opens an edit by storing the current value both as start and as last value; -1 marks it as open.
// The plug-in gets kResultOk even when nothing is recorded.
tresult TEngineVST3Host::THostContext::beginEdit(ParamID ID) {
  if (EditChecksPass() && Host->EditorWindow != 0) {
    const double value = Host->Controller->getParamNormalized(ID);
    EditParameters.SetItem(static_cast<int32_t>(ID), {-1, static_cast<int32_t>(ID), value, value});
  }
  return kResultOk;
}

tresult TEngineVST3Host::THostContext::performEdit(ParamID ID, ParamValue Value) {
  if (EditChecksPass()) {
    TEditParameter item = EditParameters.GetItem(static_cast<int32_t>(ID));
    // Without an open edit there is no start value to undo to, so the value is only passed on
    // below.
    if (item.Editing != 0) {
      item.LastValue = Value;
      EditParameters.SetItem(static_cast<int32_t>(ID), item);
    }
  }
  // Unlike the undo record above, this part does not depend on the thread or on an open edit.
  if (Host && Host->Controller) {
    const TEngineVST3HostParameter& program = Host->ProgramChangeParameter;
    // The normalized value is scaled to the program range and rounded: with a range of 0 to 127,
    // 0.25 gives 31.75 and thus preset 32. This happens even while StateBusy is set.
    if (program.Used && static_cast<int32_t>(ID) == program.ID)
      Host->PresetIndex = static_cast<int32_t>(std::nearbyint(Value * (program.Max - program.Min) + program.Min));
    // The plug-in's own editor changed the value: the processor hears it in the next block, and
    // the song holds a change.
    if (Host->StateBusy == 0) {
      Host->QueueParameterPoint(static_cast<int32_t>(ID), Value);
      if (Host->OnOwnChange) Host->OnOwnChange();
    }
  }
  return kResultOk;
}

tresult TEngineVST3Host::THostContext::endEdit(ParamID ID) {
  if (EditChecksPass() && Host->EditorWindow != 0) {
    TEditParameter item = EditParameters.GetItem(static_cast<int32_t>(ID));
    if (item.Editing != 0) Host->NewUndoRedoChangeParameterItem(item.ID, item.StartValue, item.LastValue);
    // Closes the edit, so a second endEdit adds no further undo step.
    item.Editing = 0;
    EditParameters.SetItem(static_cast<int32_t>(ID), item);
  }
  return kResultOk;
}

tresult TEngineVST3Host::THostContext::setDirty(TBool State) {
  // Only a set state is reported; a plug-in that declares itself unchanged does not take back an
  // earlier change.
  if (State && Host && Host->StateBusy == 0 && Host->OnOwnChange) Host->OnOwnChange();
  return kResultOk;
}

// Only leaves marks in the host for later handling and does no restart inside the plug-in's call.
// The exchanges are atomic, so another thread can pick the marks up.
tresult TEngineVST3Host::THostContext::restartComponent(int32_t Flags) {
  if (!Host) return kResultFalse;
  if (Flags & kIoChanged) Host->IOChanged.exchange(-1);
  if (Flags & kLatencyChanged) Host->LatencyChanged.exchange(-1);
  if (Flags & kParamValuesChanged) Host->ParameterValuesChanged.exchange(-1);
  if (Flags & kMidiCCAssignmentChanged) Host->MIDIAssignmentsChanged.exchange(-1);
  constexpr int32_t known =
      kIoChanged | kLatencyChanged | kParamValuesChanged | kMidiCCAssignmentChanged | kParamTitlesChanged;
  // One known flag is enough for success, even beside unknown ones. Changed titles are accepted
  // although no mark is set for them.
  return Flags & known ? kResultOk : kResultFalse;
}

tresult TEngineVST3Host::THostContext::resizeView(IPlugView*, ViewRect* NewSize) {
  // The window may be touched on the main thread only; a call from elsewhere or without an open
  // editor is refused.
  if (!NewSize || !Host || Host->EditorWindow == 0 || !pthread_equal(pthread_self(), EngineThread::MainThreadID()))
    return kResultFalse;
  // The view gives edges, the window wants a size: left 10 and right 810 make a width of 800.
  EnginePluginWindow::SetSize(Host->EditorWindow, NewSize->right - NewSize->left, NewSize->bottom - NewSize->top);
  return kResultOk;
}

tresult TEngineVST3Host::THostContext::registerEventHandler(IEventHandler* Handler, int FileDescriptor) {
  if (!Handler) return kResultFalse;
  // One handler may watch several descriptors, but a repeated pair succeeds without a second entry
  // or reference.
  for (const TRunLoopEventHandler& entry : EventHandlers)
    if (entry.Handler == Handler && entry.FileDescriptor == FileDescriptor) return kResultOk;
  // Held until the handler is unregistered or the context is destroyed.
  Handler->addRef();
  EventHandlers.push_back({Handler, FileDescriptor});
  return kResultOk;
}

namespace {

// Removes all entries of the handler and gives back one reference for each, so a handler watching
// several descriptors goes completely. Going backwards, an erase does not shift entries still to
// be visited. A handler that was not registered gives kResultFalse.
template <typename TEntry, typename THandler>
VST3::tresult VST3RunLoopRemove(std::vector<TEntry>& Entries, THandler* Handler) {
  bool removed = false;
  for (size_t i = Entries.size(); i-- > 0;)
    if (Entries[i].Handler == Handler) {
      Entries[i].Handler->release();
      Entries.erase(Entries.begin() + static_cast<std::ptrdiff_t>(i));
      removed = true;
    }
  return removed ? VST3::kResultOk : VST3::kResultFalse;
}

}  // namespace

tresult TEngineVST3Host::THostContext::unregisterEventHandler(IEventHandler* Handler) {
  return VST3RunLoopRemove(EventHandlers, Handler);
}

tresult TEngineVST3Host::THostContext::registerTimer(ITimerHandler* Handler, uint64_t Milliseconds) {
  if (!Handler) return kResultFalse;
  // A handler has one timer: registering it again succeeds but keeps the first interval.
  for (const TRunLoopTimer& entry : Timers)
    if (entry.Handler == Handler) return kResultOk;
  Handler->addRef();
  // An interval of 0 becomes 1 millisecond, and one beyond the signed range is cut to its maximum.
  // The elapsed time starts at 0.
  Timers.push_back({Handler, Milliseconds == 0 ? 1 : static_cast<int64_t>(std::min<uint64_t>(Milliseconds, INT64_MAX)), 0});
  return kResultOk;
}

tresult TEngineVST3Host::THostContext::unregisterTimer(ITimerHandler* Handler) {
  return VST3RunLoopRemove(Timers, Handler);
}

// To be called again and again with a running millisecond clock. It serves the ready descriptors
// first, then the timers that are due.
void TEngineVST3Host::THostContext::RunLoopIdle(int64_t NowMilliseconds) {
  if (!EventHandlers.empty()) {
    std::vector<pollfd> descriptors;
    for (const TRunLoopEventHandler& entry : EventHandlers)
      if (entry.FileDescriptor >= 0) descriptors.push_back({entry.FileDescriptor, POLLIN, 0});
    // The timeout of 0 makes poll return at once, so idle time is not spent waiting here.
    if (!descriptors.empty() && ::poll(descriptors.data(), descriptors.size(), 0) > 0) {
      for (size_t i = EventHandlers.size(); i-- > 0;) {
        if (i >= EventHandlers.size()) continue;  // a handler unregistered meanwhile
        // A copy, because the callback may register or unregister handlers and so move the
        // vector's contents.
        const TRunLoopEventHandler entry = EventHandlers[i];
        // Matched by descriptor, not by index, as negative descriptors were left out of the poll
        // list. Hang-up and error count as ready too, so the handler can notice a closed
        // connection.
        const bool ready = std::any_of(descriptors.begin(), descriptors.end(), [&](const pollfd& Item) {
          return Item.fd == entry.FileDescriptor && (Item.revents & (POLLIN | POLLHUP | POLLERR));
        });
        if (!ready || !entry.Handler) continue;
        // An exception of one handler must not keep the others from being served.
        try {
          entry.Handler->onFDIsSet(entry.FileDescriptor);
        } catch (...) {
        }
      }
    }
  }
  if (!Timers.empty()) {
    int64_t delta = NowMilliseconds - LastTick;
    // The first tick, a clock that ran backwards and a gap of more than a minute count as no time,
    // so a long pause does not set off the timers.
    if (LastTick == 0 || delta < 0 || delta > 60000) delta = 0;
    LastTick = NowMilliseconds;
    if (delta >= 1) {
      for (size_t i = Timers.size(); i-- > 0;) {
        // The callback of a later entry may have removed timers, leaving this index past the end.
        if (i >= Timers.size()) continue;
        TRunLoopTimer& timer = Timers[i];
        timer.Elapsed += delta;
        if (timer.Elapsed < timer.Interval) continue;
        // Restarts from zero and drops the excess: at an interval of 10 and ticks of 16 the timer
        // fires once per tick and does not catch up. It has to happen before the callback, which
        // may invalidate the reference.
        timer.Elapsed = 0;
        ITimerHandler* handler = timer.Handler;
        try {
          handler->onTimer();
        } catch (...) {
        }
      }
    }
  }
}
