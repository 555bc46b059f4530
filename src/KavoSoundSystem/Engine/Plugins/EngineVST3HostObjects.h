/*
 * Declares the host side of the VST 3 interfaces that a plug-in calls back into. Each class takes
 * its reference counting from TCountedObject and supplies a Query of its own, through which
 * queryInterface finds the right interface pointer. An object starts with one reference, belonging
 * to whoever created it, and deletes itself when the last one is released. The event list and the
 * value queue keep their storage apart from a count of what is in use, so clearing them resets
 * counters and frees nothing. The host context is the one object that carries several interfaces
 * at once, all on a single count.
 */
#pragma once
// The small reference-counted objects through which a VST 3 plug-in talks to its host: a byte
// stream for state transfer, the host context (component handler, plug frame, run loop), event
// lists and parameter changes with their value queues.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Plugins/EngineVST3Host.h"
#include "KavoUtils/KavoStream.h"

namespace EngineVST3Host {

// The counting and the FUnknown part of every host object; Query answers the interfaces of the
// object beyond FUnknown.
template <typename... TInterfaces>
class TCountedObject : public TInterfaces... {
public:
  // Virtual because release deletes through this base, and the derived object's own members must
  // be destroyed too.
  virtual ~TCountedObject() = default;
  uint32_t addRef() override { return ++References; }
  // The new count is kept in a local: once it has dropped, another thread may release the last
  // reference, so no member may be read afterwards. Because of the delete, these objects must be
  // created with new, not on the stack or as plain members.
  uint32_t release() override {
    const uint32_t left = --References;
    if (left == 0) delete this;
    return left;
  }

protected:
  // The object's pointer for an interface, or null.
  virtual void* Query(const uint8_t* Iid) = 0;
  // Looks the interface up and counts the caller's new reference only on success. For an unknown
  // interface the caller's pointer is set to null and the count stays as it was.
  VST3::tresult QueryAnswer(const VST3::TUID Iid, void** Object) {
    if (!Object) return VST3::kInvalidArgument;
    *Object = Query(Iid);
    if (!*Object) return VST3::kNoInterface;
    addRef();
    return VST3::kResultOk;
  }

private:
  // Starts at 1 for the creator. Example: new gives 1, a successful queryInterface 2, and the
  // second of two release calls reaches 0 and deletes the object.
  std::atomic<uint32_t> References{1};
};

}  // namespace EngineVST3Host

// Reading and writing share one stream position, so after filling the stream the host must seek to
// 0 before a plug-in reads it; LoadVSTPreset does so before each setState and setComponentState.
class TEngineVST3Host::TBStreamWrapper final : public EngineVST3Host::TCountedObject<VST3::IBStream> {
public:
  // Over a new memory stream of its own.
  TBStreamWrapper() : Stream(std::make_unique<TKavoStream>()) {}
  VST3::tresult queryInterface(const VST3::TUID Iid, void** Object) override { return QueryAnswer(Iid, Object); }
  VST3::tresult read(void* Buffer, int32_t NumBytes, int32_t* NumBytesRead) override;
  VST3::tresult write(void* Buffer, int32_t NumBytes, int32_t* NumBytesWritten) override;
  VST3::tresult seek(int64_t Pos, int32_t Mode, int64_t* Result) override;
  VST3::tresult tell(int64_t* Pos) override;
  // Owned by the wrapper and destroyed with it: whoever uses the stream directly must hold a
  // reference to the wrapper meanwhile.
  std::unique_ptr<TKavoStream> Stream;

private:
  void* Query(const uint8_t* Iid) override;
};

class TEngineVST3Host::TEventList final : public EngineVST3Host::TCountedObject<VST3::IEventList> {
public:
  // Gives the vector 64 slots, not 64 events; how many are filled is told by Count alone.
  TEventList() { Events.resize(64); }
  VST3::tresult queryInterface(const VST3::TUID Iid, void** Object) override { return QueryAnswer(Iid, Object); }
  // Counts only the window still to be shown: with Count 10 and First 4 the plug-in is told 6.
  int32_t getEventCount() override { return Count - First; }
  VST3::tresult getEvent(int32_t Index, VST3::Event& E) override;
  VST3::tresult addEvent(VST3::Event& E) override;
  // Both are reset together, since a First left above a zero Count would make getEventCount
  // negative. The old events stay in their slots.
  void Clear() { Count = 0, First = 0; }
  // Slots from Count onwards hold leftovers or default values and are not part of the list.
  std::vector<VST3::Event> Events;
  int32_t Count = 0;
  // While a long block is processed in pieces, the plug-in sees the events First..Count-1.
  int32_t First = 0;

private:
  void* Query(const uint8_t* Iid) override;
};

class TEngineVST3Host::TParamValueQueue final : public EngineVST3Host::TCountedObject<VST3::IParamValueQueue> {
public:
  // As in the event list, the 16 points are room made in advance; the queue itself starts empty.
  explicit TParamValueQueue(int32_t ID) : ParameterID(ID) { Points.resize(16); }
  VST3::tresult queryInterface(const VST3::TUID Iid, void** Object) override { return QueryAnswer(Iid, Object); }
  // The ID is kept signed, and the cast restores the unsigned value: a stored -1 is reported as
  // 4294967295.
  VST3::ParamID getParameterId() override { return static_cast<VST3::ParamID>(ParameterID); }
  int32_t getPointCount() override { return Count; }
  VST3::tresult getPoint(int32_t Index, int32_t& SampleOffset, VST3::ParamValue& Value) override;
  VST3::tresult addPoint(int32_t SampleOffset, VST3::ParamValue Value, int32_t& Index) override;
  // Keeps the points' storage and the parameter ID, so the queue can be filled again for the same
  // parameter.
  void Clear() { Count = 0; }
  struct TPoint {
    int32_t SampleOffset;
    double Value;
  };
  int32_t ParameterID;
  std::vector<TPoint> Points;
  int32_t Count = 0;

private:
  void* Query(const uint8_t* Iid) override;
  void Insert(int32_t Position, int32_t SampleOffset, double Value);
};

class TEngineVST3Host::TParameterChanges final : public EngineVST3Host::TCountedObject<VST3::IParameterChanges> {
public:
  static constexpr int32_t IndexedIDs = 1024;
  TParameterChanges() { IndexTable.assign(IndexedIDs, ~uint64_t{0}); }
  // The entries hold raw queue pointers, so destroying the vector alone would not give back their
  // references.
  ~TParameterChanges() override;
  VST3::tresult queryInterface(const VST3::TUID Iid, void** Object) override { return QueryAnswer(Iid, Object); }
  // Reports Count and not the size of Entries, which may also contain entries that are not in use.
  int32_t getParameterCount() override { return Count; }
  VST3::IParamValueQueue* getParameterData(int32_t Index) override;
  VST3::IParamValueQueue* addParameterData(const VST3::ParamID& ID, int32_t& Index) override;
  void Clear();
  void AddParameterPoint(int32_t ID, int32_t SampleOffset, double Value);
  struct TEntry {
    int32_t ID = 0;
    TParamValueQueue* Queue = nullptr;  // one reference held
  };
  std::vector<TEntry> Entries;
  int32_t Count = 0;
  int32_t Allocated = 0;
  std::vector<uint64_t> IndexTable;
  int32_t Generation = 0;

private:
  void* Query(const uint8_t* Iid) override;
};

// The named values of a message; each name holds one value of one kind.
class TEngineVST3Host::TAttributeList final : public EngineVST3Host::TCountedObject<VST3::IAttributeList> {
public:
  VST3::tresult queryInterface(const VST3::TUID Iid, void** Object) override { return QueryAnswer(Iid, Object); }
  VST3::tresult setInt(VST3::AttrID ID, int64_t Value) override;
  VST3::tresult getInt(VST3::AttrID ID, int64_t& Value) override;
  VST3::tresult setFloat(VST3::AttrID ID, double Value) override;
  VST3::tresult getFloat(VST3::AttrID ID, double& Value) override;
  VST3::tresult setString(VST3::AttrID ID, const VST3::TChar* Text) override;
  // The size is in bytes, not characters: 256 bytes have room for 128 UTF-16 units.
  VST3::tresult getString(VST3::AttrID ID, VST3::TChar* Text, uint32_t SizeInBytes) override;
  VST3::tresult setBinary(VST3::AttrID ID, const void* Data, uint32_t SizeInBytes) override;
  VST3::tresult getBinary(VST3::AttrID ID, const void*& Data, uint32_t& SizeInBytes) override;

private:
  enum TKind : uint8_t { akInt, akFloat, akString, akBinary };
  // Has a separate field for each kind; Kind tells which of them holds the value.
  struct TAttribute {
    std::string Name;
    TKind Kind = akInt;
    int64_t Int = 0;
    double Float = 0.0;
    std::u16string Text;
    std::vector<uint8_t> Bytes;
  };
  void* Query(const uint8_t* Iid) override;
  // The attribute of that name and kind, or null.
  const TAttribute* Find(VST3::AttrID ID, TKind Kind) const;
  // The attribute of that name, made or emptied, of the given kind; null for a null name.
  TAttribute* Put(VST3::AttrID ID, TKind Kind);
  // Elements lie in the vector by value, so a pointer to one must not be kept while another
  // attribute is added.
  std::vector<TAttribute> Attributes;
};

class TEngineVST3Host::TMessage final : public EngineVST3Host::TCountedObject<VST3::IMessage> {
public:
  TMessage();
  VST3::tresult queryInterface(const VST3::TUID Iid, void** Object) override { return QueryAnswer(Iid, Object); }
  // Null means that no identifier was set, which differs from an empty one. The pointer leads into
  // ID and holds only until the next setMessageID or the end of the message.
  VST3::FIDString getMessageID() override { return HasID ? ID.c_str() : nullptr; }
  void setMessageID(VST3::FIDString NewID) override {
    HasID = NewID != nullptr;
    // A std::string cannot be assigned from a null pointer, so null is stored as empty text and
    // HasID keeps the difference.
    ID = NewID ? NewID : "";
  }
  // Lent without a reference of its own: the caller must call addRef to keep the list beyond the
  // message's life.
  VST3::IAttributeList* getAttributes() override { return Attributes.Get(); }

private:
  void* Query(const uint8_t* Iid) override;
  bool HasID = false;
  std::string ID;
  EngineVST3Host::TRef<VST3::IAttributeList> Attributes;
};

class TEngineVST3Host::THostContext final
    : public EngineVST3Host::TCountedObject<VST3::IComponentHandler, VST3::IComponentHandler2,
                                            VST3::IPlugFrame, VST3::IRunLoop, VST3::IHostApplication> {
public:
  struct TEditParameter {
    int32_t Editing = 0;
    int32_t ID = 0;
    double StartValue = 0.0;
    double LastValue = 0.0;
  };
  struct TEditParameterHashMap {
    // Returns a copy, so a changed item takes effect only once it is passed back through SetItem.
    TEditParameter GetItem(int32_t ID) const;
    void SetItem(int32_t ID, const TEditParameter& Item);
    void Clear() { Items.clear(); }
    std::vector<TEditParameter> Items;
  };
  struct TRunLoopEventHandler {
    VST3::IEventHandler* Handler;
    int32_t FileDescriptor;
  };
  struct TRunLoopTimer {
    VST3::ITimerHandler* Handler;
    int64_t Interval;
    int64_t Elapsed;
  };

  explicit THostContext(TEngineVST3Host* Owner) : Host(Owner) {}
  ~THostContext() override;

  // Every interface shares this one.
  VST3::tresult queryInterface(const VST3::TUID Iid, void** Object) override { return QueryAnswer(Iid, Object); }
  // IComponentHandler
  VST3::tresult beginEdit(VST3::ParamID ID) override;
  VST3::tresult performEdit(VST3::ParamID ID, VST3::ParamValue Value) override;
  VST3::tresult endEdit(VST3::ParamID ID) override;
  VST3::tresult restartComponent(int32_t Flags) override;
  // IComponentHandler2
  VST3::tresult setDirty(VST3::TBool State) override;
  VST3::tresult requestOpenEditor(VST3::FIDString) override { return VST3::kResultOk; }
  // Group edits are acknowledged but leave no trace in the context.
  VST3::tresult startGroupEdit() override { return VST3::kResultOk; }
  VST3::tresult finishGroupEdit() override { return VST3::kResultOk; }
  // IPlugFrame
  VST3::tresult resizeView(VST3::IPlugView* View, VST3::ViewRect* NewSize) override;
  // IRunLoop
  VST3::tresult registerEventHandler(VST3::IEventHandler* Handler, int FileDescriptor) override;
  VST3::tresult unregisterEventHandler(VST3::IEventHandler* Handler) override;
  VST3::tresult registerTimer(VST3::ITimerHandler* Handler, uint64_t Milliseconds) override;
  VST3::tresult unregisterTimer(VST3::ITimerHandler* Handler) override;
  // IHostApplication
  VST3::tresult getName(VST3::String128 Name) override;
  VST3::tresult createInstance(VST3::TUID Cid, VST3::TUID Iid, void** Object) override;

  TEngineVST3Host* GetHost() const { return Host; }
  // Each of the five interfaces brings its own FUnknown base, so a direct conversion would be
  // ambiguous. Going through IComponentHandler every time also gives the object one constant
  // identity pointer.
  VST3::FUnknown* AsUnknown() { return static_cast<VST3::IComponentHandler*>(this); }
  VST3::IComponentHandler* AsComponentHandler() { return this; }
  VST3::IPlugFrame* AsPlugFrame() { return this; }
  VST3::IRunLoop* AsRunLoop() { return this; }
  // Plug-in timers and descriptor handlers; NowMilliseconds is the tick count of this pass.
  void RunLoopIdle(int64_t NowMilliseconds);

  // A plain back pointer: the context neither owns the host nor keeps it alive.
  TEngineVST3Host* Host;
  TEditParameterHashMap EditParameters;
  std::vector<TRunLoopEventHandler> EventHandlers;
  std::vector<TRunLoopTimer> Timers;
  int64_t LastTick = 0;

private:
  // The result is a void pointer, so this must be cast to the requested interface before it is
  // returned; the interfaces lie at different addresses within the object.
  void* Query(const uint8_t* Iid) override;
  bool EditChecksPass() const;
};
