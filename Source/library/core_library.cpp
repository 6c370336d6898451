// The library object as the core drives it, and the core factory that makes it.
#include <atomic>
#include <map>
#include <mutex>

#include "core/core_factory.h"
#include "library/library_database.h"
#include "library/library_factory.h"
#include "library/library_query.h"
#include "platform/files/files.h"

namespace orv {
namespace {

// Read in the CoreLibraryAdapter constructor: setting either flag affects libraries made
// afterwards, not one that exists, and nothing here clears it again.
std::atomic<bool> g_readOnly{false};
std::atomic<bool> g_private{false};

// Puts the core's interface over a LibraryDatabase. Most calls pass straight through; the others
// turn string views into terminated strings, failed results into empty references, and the
// library's plain function callbacks into std::function calls. Events arrive at the static
// Deliver, which finds the adapter through the context pointer and the core's callback through the
// event number.
class CoreLibraryAdapter final : public CoreLibrary {
 public:
  CoreLibraryAdapter(void* module, LibraryOwner* owner) : library_(LibraryDatabase::Create(module, owner)) {
    if (g_readOnly) library_->SetReadOnly();
    if (g_private) library_->SetPrivate();
  }
  ~CoreLibraryAdapter() override {
    // The database is reference counted and may outlive the adapter, so Deliver with this adapter
    // as its context has to be withdrawn first. Otherwise a later event would reach a destroyed
    // object.
    for (int32_t event = 0; event < kLibraryEventCount; ++event)
      library_->Unsubscribe(event, 0, &CoreLibraryAdapter::Deliver, this);
  }

  // Borrowed: the adapter keeps its own reference, and no new one is added for the caller.
  LibraryDatabase* Object() const { return library_.get(); }

  void SetMemoryLimits(uint32_t minimum, uint32_t maximum, uint32_t headroom) override {
    library_->SetMemoryLimits(minimum, maximum, headroom);
  }
  void OpenLogFile(std::u16string_view path) override { library_->OpenLogFile(path); }
  void SetBehaviorFlags(uint32_t flags) override { library_->SetBehaviorFlags(flags); }
  void AddUserTag(uint32_t tag) override { library_->AddUserTag(tag); }
  void AddKeptTag(uint32_t tag) override { library_->AddKeptTag(tag); }
  void Subscribe(int32_t event, LibraryEventCallback callback) override {
    {
      // The callback is stored before the library is told, so the first event already finds it.
      // The lock is let go before the library call because Deliver takes the same mutex, which
      // cannot be taken twice by one thread.
      std::lock_guard<std::mutex> guard(lock_);
      callbacks_[event] = std::move(callback);
    }
    library_->Subscribe(event, 0, &CoreLibraryAdapter::Deliver, this);
  }
  void Unsubscribe(int32_t event) override {
    // The reverse order of Subscribe: an event still on its way after the erase finds no entry in
    // Deliver and is dropped.
    library_->Unsubscribe(event, 0, &CoreLibraryAdapter::Deliver, this);
    std::lock_guard<std::mutex> guard(lock_);
    callbacks_.erase(event);
  }
  void Start(std::u16string_view databasePath) override { library_->Start(databasePath); }
  void Reopen() override { library_->Reopen(); }
  void Shutdown(bool compact) override { library_->Shutdown(compact); }
  void SetFlags(uint32_t bits, uint32_t mask) override { library_->SetFlags(bits, mask); }
  int32_t GetStatus(LibraryStatus* status) override { return library_->GetStatus(status); }
  void ReserveSpace() override { library_->ReserveSpace(); }
  void TuneCacheSize() override { library_->TuneCacheSize(); }
  int32_t IsSourceStale(std::u16string_view source, bool* stale, ReaderRecord* reader) override {
    const std::u16string text(source);
    plat::files::FindData found;
    LibraryDatabase::SourceFileData file;
    const bool isFile =
        plat::files::GetFileAttributesEx(text, &found) && !(found.attributes & plat::files::FILE_ATTRIBUTE_DIRECTORY);
    // `found` counts only for an existing file. A directory, a missing path or a source that is no
    // path goes to the library as 0 with no file data.
    if (isFile) file = {found.size, found.lastWriteTime};
    // Starts as stale, so a call that fails without setting the flag makes the source look in need
    // of a scan rather than up to date.
    int32_t flag = 1;
    const int32_t result =
        library_->IsSourceStale(text.c_str(), reader, isFile ? 1 : 0, isFile ? &file : nullptr, &flag);
    *stale = flag != 0;
    return result;
  }
  int32_t CheckScannedFile(std::u16string_view source, uint64_t size, uint64_t lastWrite, bool* stale) override {
    int32_t flag = 1;
    // The temporary string lives until the call returns, which is long enough for its c_str().
    const int32_t result = library_->CheckScannedSource(std::u16string(source).c_str(), {size, lastWrite}, &flag);
    *stale = flag != 0;
    return result;
  }
  int32_t MarkSourcePresent(std::u16string_view source, bool prefix) override {
    return library_->MarkSourcePresent(std::u16string(source).c_str(), prefix);
  }
  int32_t MarkSourceMissing(std::u16string_view source, bool prefix) override {
    return library_->MarkSourceMissing(std::u16string(source).c_str(), prefix);
  }
  void InvalidateLocalSources() override { library_->InvalidateLocalSources(false); }
  bool IsBusy() override { return library_->IsBusy(); }
  MediaItemRef OpenDatabaseItem(std::u16string_view source) override {
    MediaItemRef item;
    // An empty source or a failed open gives an empty reference; the caller learns no error code.
    if (source.empty() || Failed(library_->OpenDatabaseItem(std::u16string(source).c_str(), item.put(), false)))
      item.reset();
    return item;
  }
  MediaItemRef CreateQueryItem() override {
    MediaItemRef query;
    if (Failed(library_->CreateItem(query.put()))) query.reset();
    return query;
  }
  ComPtr<MediaCollection> QueryItems(MediaItem* query) override {
    ComPtr<MediaCollection> found;
    if (Failed(library_->QueryItems(query, found.put()))) found.reset();
    return found;
  }
  ComPtr<ValueList> QueryValues(MediaItem* query) override {
    ComPtr<ValueList> found;
    if (Failed(library_->QueryValues(query, found.put()))) found.reset();
    return found;
  }
  int32_t StoreItem(const MediaItemRef& item) override { return library_->StoreItem(item.get()); }
  void ScheduleMaintenance() override { library_->ScheduleMaintenance(); }
  int32_t RegisterQueryCancel(QueryCancelFn cancel) override {
    if (!cancel) return 0;
    std::lock_guard<std::mutex> guard(lock_);
    // One handle per function: the map creates a 0 entry on first sight, which is then filled by
    // registering. The orv:: is needed because this method hides the free function of the same
    // name.
    int32_t& handle = cancelHandles_[cancel];
    if (!handle) handle = orv::RegisterQueryCancel(cancel);
    return handle;
  }
  int32_t QueryMediaLibrary(void** out) override { return library_->QueryInterface(kIID_MediaLibrary, out); }
  int32_t MoveDatabase(std::u16string_view newPath, const std::function<int32_t(int32_t)>& progress) override {
    // The library takes a plain function and a void pointer, so the address of `progress` travels
    // as the context. The const removed for that is put back inside the lambda, and an empty
    // function answers 0.
    return library_->MoveDatabase(
        newPath,
        [](int32_t code, void* context) {
          const auto& hear = *static_cast<const std::function<int32_t(int32_t)>*>(context);
          return hear ? hear(code) : 0;
        },
        const_cast<std::function<int32_t(int32_t)>*>(&progress));
  }

 private:
  static void Deliver(int32_t event, void* context, const char16_t* argument, const void*) {
    auto* self = static_cast<CoreLibraryAdapter*>(context);
    LibraryEventCallback callback;
    {
      std::lock_guard<std::mutex> guard(self->lock_);
      auto it = self->callbacks_.find(event);
      if (it == self->callbacks_.end()) return;
      // Copied under the lock and called outside it, so that a callback may itself subscribe or
      // unsubscribe. The copy also stays valid if the map entry is replaced or erased during the
      // call.
      callback = it->second;
    }
    if (callback) callback(event, argument ? std::u16string_view(argument) : std::u16string_view());
  }

  ComPtr<LibraryDatabase> library_;
  // Guards callbacks_ and cancelHandles_.
  std::mutex lock_;
  std::map<int32_t, LibraryEventCallback> callbacks_;
  // Handles stay registered for the process: a query may still name one while the adapter goes.
  std::map<QueryCancelFn, int32_t> cancelHandles_;
};

// The stand-ins for every neighbour not built yet, and the real library.
class FactoryWithLibrary final : public CoreFactory {
 public:
  std::unique_ptr<CoreJobScheduler> CreateJobScheduler() override { return others_->CreateJobScheduler(); }
  std::unique_ptr<CoreLibrary> CreateLibrary(void* instance, CoreJobScheduler* owner) override {
    // The job scheduler is handed on as the library's owner.
    return MakeCoreLibrary(instance, owner);
  }
  std::unique_ptr<CoreSkinView> CreateSkinView() override { return others_->CreateSkinView(); }
  std::unique_ptr<CoreStreamCache> CreateStreamCache(int32_t size) override { return others_->CreateStreamCache(size); }
  std::unique_ptr<VisPanel> CreateVisPanel() override { return others_->CreateVisPanel(); }
  std::unique_ptr<CoreEqDialogs> CreateEqDialogs() override { return others_->CreateEqDialogs(); }

 private:
  std::unique_ptr<CoreFactory> others_ = MakeStandInCoreFactory();
};

}  // namespace

std::unique_ptr<CoreLibrary> MakeCoreLibrary(void* module, LibraryOwner* owner) {
  return std::make_unique<CoreLibraryAdapter>(module, owner);
}

LibraryDatabase* LibraryObjectOf(CoreLibrary* library) {
  // Null for a null pointer and for a CoreLibrary that is not this adapter, such as another
  // factory's.
  auto* adapter = dynamic_cast<CoreLibraryAdapter*>(library);
  return adapter ? adapter->Object() : nullptr;
}

std::unique_ptr<CoreFactory> MakeCoreFactoryWithLibrary() { return std::make_unique<FactoryWithLibrary>(); }

void OpenLibrariesReadOnly() { g_readOnly = true; }

void OpenLibrariesPrivate() { g_private = true; }

}  // namespace orv
