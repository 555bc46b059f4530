#pragma once
// The loaded plug-in libraries of one plug-in format (CLAP, VST 3): each file is loaded once and
// shared by reference count among the instances of its plug-ins. A library adds itself to its
// format's list when it has loaded and removes itself when it is freed; the last release frees it.
//
// TLibrary has a constructor from the file name that raises TLibrary's load error when the file is
// not usable (TLoadError), a FileName, and derives from TEngineSharedPluginLibrary<TLibrary>.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

template <class TLibrary>
class TEngineSharedPluginLibrary {
public:
  void IncRef() { ++RefCount; }
  // At no reference left the library is freed (which unloads it).
  void DecRef() {
    if (RefCount <= 0) return;
    if (--RefCount == 0) delete static_cast<TLibrary*>(this);
  }

  int32_t RefCount = 0;
};

template <class TLibrary, class TLoadError>
class TEnginePluginLibraryList {
public:
  void Add(TLibrary* Library) { Items.push_back(Library); }
  void Remove(TLibrary* Library) {
    const auto found = std::find(Items.begin(), Items.end(), Library);
    if (found != Items.end()) Items.erase(found);
  }
  TLibrary* FindByFileName(const std::string& LibraryFileName) const {
    for (TLibrary* library : Items)
      if (library && library->FileName == LibraryFileName) return library;
    return nullptr;
  }
  // The library of the file, loaded now or already listed, with one more reference; null when it
  // cannot be used.
  TLibrary* Acquire(const std::string& LibraryFileName) {
    TLibrary* library = FindByFileName(LibraryFileName);
    if (!library) {
      try {
        library = new TLibrary(LibraryFileName);
      } catch (const TLoadError&) {
        return nullptr;
      }
    }
    library->IncRef();
    return library;
  }
  // Empties the list, freeing only the libraries no instance holds. A held library stays loaded
  // for its instances, which free it with their last release: freeing it here would leave them
  // pointing at freed memory.
  void FreeUnheld() {
    const std::vector<TLibrary*> items = Items;
    Items.clear();
    for (TLibrary* library : items)
      if (library && library->RefCount <= 0) delete library;
  }
  int32_t Count() const { return static_cast<int32_t>(Items.size()); }

private:
  std::vector<TLibrary*> Items;
};

// The end of a format's list (engine shut-down): the list is detached first, so that a library
// freed now or by its last instance later does not look for it, then freed with the libraries
// no instance holds.
template <class TList>
void EndPluginLibraryList(TList*& List) {
  TList* list = List;
  if (!list) return;
  List = nullptr;
  list->FreeUnheld();
  delete list;
}
