// The current item: the context switch, player events, library follow-ups and play statistics.
#include <algorithm>
#include <string>
#include <vector>

#include "core/context_switch.h"
#include "core/player_core.h"
#include "platform/files/files.h"
#include "platform/text/case.h"
#include "platform/time/time.h"

namespace orv {
namespace {

bool IsExistingFile(const std::u16string& path) {
  uint32_t attributes = plat::files::GetFileAttributes(path);
  // A folder has valid attributes too, so it has to be ruled out separately.
  return attributes != plat::files::INVALID_FILE_ATTRIBUTES && !(attributes & plat::files::FILE_ATTRIBUTE_DIRECTORY);
}

bool IsListedAsGuessed(MediaItem& item, uint32_t tag) {
  const std::vector<int32_t> listed = ItemIntList(item, TAG_GUESSED_TAGS);
  return std::find(listed.begin(), listed.end(), static_cast<int32_t>(tag)) != listed.end();
}

// Sets a derived tag from its source and carries the source's "guessed" mark over to it.
void SetDerived(MediaItem& item, uint32_t derived, uint32_t source, const std::u16string& text) {
  ItemSetString(item, derived, 0, text);
  // The guessed list holds tag ids. Without this step a derived tag would look certain although
  // its source was only guessed.
  if (IsListedAsGuessed(item, source)) ItemListIntOnce(item, TAG_GUESSED_TAGS, static_cast<int32_t>(derived));
}

// Instance of "Play count" for the time of day: 1 morning 06-12, 2 afternoon 12-17, 3 evening 17-20,
// 4 night.
uint32_t DayPartInstance(int hour) {
  // Each range leaves out its end: 12 is already afternoon and 20 already night. Hours 20 to 23
  // and 0 to 5 fall through to 4.
  if (hour >= 6 && hour < 12) return 1;
  if (hour >= 12 && hour < 17) return 2;
  if (hour >= 17 && hour < 20) return 3;
  return 4;
}

// Player events whose argument is a pointer (an element, a DC, a control name, the title text, a command
// record, the current item, a status text): it goes out pointer-sized.
bool EventCarriesPointer(uint32_t event) {
  // A pointer event missing from this list would take the 4-byte path in SendPlayerEvent and lose
  // the upper half of its pointer in a 64-bit build.
  switch (event) {
    case 6:
    case 8:
    case 9:
    case 10:
    case 16:
    case 18:
    case 21:
    case 23:
    case 29:
    case 30: return true;
    default: return false;
  }
}

void IncrementInstance(MediaItem& item, uint32_t tag, int32_t instance) {
  int32_t count = 0;
  // A missing instance counts as 0, so the first increment stores 1.
  if (!ItemGetInt(item, tag, instance, &count)) count = 0;
  ItemSetInt(item, tag, instance, count + 1);
}

}  // namespace

// Plug-in modules hear the event first and may change its argument; the skin view then gets the
// changed value, and its answer is the result, 0 without a view. Event 26 goes out as UiReady
// instead, and its argument reaches the view unchanged.
intptr_t PlayerCore::SendPlayerEvent(uint32_t event, intptr_t argument) {
  if (event == 26) {
    int32_t show = settings_.showLibraryOnStartup;
    uint32_t size = sizeof show;
    modules_->SendRequest(CoreRequest::UiReady, &show, sizeof show, &show, &size);
  } else if (EventCarriesPointer(event)) {
    uint32_t code = event;
    uint32_t size = sizeof argument;
    modules_->SendRequest(CoreRequest::StatusChanging, &code, sizeof code, &argument, &size);
  } else {
    // Handlers answer into a 4-byte word and check its size before they write.
    uint32_t code = event;
    int32_t word = static_cast<int32_t>(argument);
    uint32_t size = sizeof word;
    modules_->SendRequest(CoreRequest::StatusChanging, &code, sizeof code, &word, &size);
    argument = word;
  }
  intptr_t answer = 0;
  {
    // The view is tested and called under one lock, so it cannot be replaced in between by code
    // that takes the same lock.
    plat::sync::CriticalSectionLock lock(display_.SkinViewLock());
    if (skinView_) answer = skinView_->OnEvent(event, argument);
  }
  // Here the argument is a device context; the panel paints after the skin view has handled the
  // event.
  if (event == 9 && visPanel_) visPanel_->Paint(reinterpret_cast<plat::gdi::HDC>(argument));
  return answer;
}

// Makes a file the current item: sets the path, prepares the decoder, brings the library row up to
// date, opens the item and then tells other processes, plug-ins, panel and skin. A null path keeps
// the current file and only reopens its item.
void PlayerCore::SwitchCurrentItem(const std::u16string* path, const std::u16string* title) {
  if (shutDown_) return;
  std::u16string file;
  {
    plat::sync::CriticalSectionLock lock(currentFileLock_);
    if (path) {
      currentFile_ = *path;
      // -1 means no known position; AddUserBookmark stores it as 0.
      positionMs_ = -1;
    }
    // Copied under the lock so that the slow work below can run without it.
    file = currentFile_;
  }

  PrepareDecoder(path ? path->c_str() : nullptr);
  SetVolume(kVolumeFromDevice);

  // An empty item stands in while the row is read, so the panel is not left with the previous
  // file's item.
  currentItem_ = CreateEmptyMediaItem();
  if (visPanel_) visPanel_->SetMediaItem(currentItem_);

  // Without a path nothing is read or stored; the row of the current file is reopened below.
  bool stale = false;
  if (path && library_) {
    // A path counts as stale until it is an existing file whose row the library confirms as
    // current. A stream address therefore stays stale, and its tags are asked from the decoder.
    stale = true;
    if (IsExistingFile(*path)) {
      bool rowStale = true;
      if (library_->IsSourceStale(*path, &rowStale) >= 0 && !rowStale) {
        library_->MarkSourcePresent(*path, false);
        stale = false;
      }
    }
  }

  MediaItemRef fallback;
  if (stale) {
    MediaItemRef item = CreateEmptyMediaItem();
    if (item) {
      if (modules_->ReadTagsWithDecoder(item, *path) < 0) {
        item->RemoveAll();
      } else {
        int32_t readFailed = 0;
        // Tags marked as failed are neither stored nor kept as the fallback, so they do not
        // replace what the library already has.
        if (!ItemGetInt(*item.get(), TAG_READ_FAILED, 0, &readFailed) || readFailed == 0) {
          // Must come before StoreItem, so that the stored row includes the derived artist tags.
          DeriveArtistTags(item);
          if (library_->StoreItem(item) < 0) {
            // Tags that were read but could not be stored can still serve as the current item for
            // this session.
            fallback = item;
          }
        }
      }
      item.reset();
    }
  }

  currentItem_.reset();
  // The library's own row wins over the tags just read; the fallback and the empty item are used
  // only when no row opens.
  if (library_) currentItem_ = library_->OpenDatabaseItem(file);
  if (!currentItem_) {
    if (fallback) {
      currentItem_ = fallback;
    } else {
      currentItem_ = CreateEmptyMediaItem();
      if (currentItem_ && !file.empty() && file.front() == u'/') modules_->FillFromFileReader(currentItem_, file);
    }
  }

  // Plug-ins and the panel get a read-only view of the item, and the raw pointer in the request
  // relies on this reference staying alive until the call returns.
  MediaItemRef readOnly = MakeReadOnlyItem(currentItem_);
  SignalContextSwitch();
  MediaItem* raw = readOnly.get();
  modules_->SendRequest(CoreRequest::TrackStarting, &raw, sizeof raw, nullptr, nullptr);
  if (visPanel_) visPanel_->SetMediaItem(readOnly);
  readOnly.reset();

  if (!path && !title) {
    SendPlayerEvent(6, 0);
  } else {
    std::u16string text;
    int32_t index = playlist_ ? playlist_->GetCurrentIndex() : -1;
    if (index >= 0) {
      // The list index starts at 0 and the shown number at 1: index 4 with the title "Song" gives
      // "5. Song".
      for (char c : std::to_string(index + 1)) text += static_cast<char16_t>(c);
      text += u". ";
    }
    if (title) text += *title;
    ShowTitleMarkAsDash(text);
    // The pointer leads into a local string, so a receiver that needs the text after this call
    // must copy it.
    SendPlayerEvent(6, reinterpret_cast<intptr_t>(text.c_str()));
    SendPlayerEvent(21, reinterpret_cast<intptr_t>(currentItem_.get()));
  }
  // The given title is the playlist's name for the entry, often only its file name until the list
  // reads it: the next playing refresh shows the title the new item's tags give.
  if (settings_.readTitles) trackChangedEvent_->Set();
}

// Fills the derived artist tags, each falling back to the other source: with only an artist, both
// derived tags get it. A compilation gets no derived album artist, since one track's artist does
// not speak for the whole album.
void PlayerCore::DeriveArtistTags(const MediaItemRef& item) {
  if (!item) return;
  MediaItem& target = *item.get();
  std::u16string artist, albumArtist;
  const bool hasArtist = ItemGetString(target, TAG_ARTIST, 0, &artist);
  const bool hasAlbumArtist = ItemGetString(target, TAG_ALBUM_ARTIST, 0, &albumArtist);

  int32_t compilation = 0;
  const bool isCompilation = ItemGetInt(target, TAG_IS_PART_OF_COMPILATION, 0, &compilation) && compilation != 0;
  if (!isCompilation && (hasAlbumArtist || hasArtist)) {
    if (hasAlbumArtist)
      SetDerived(target, TAG_DERIVED_ALBUM_ARTIST, TAG_ALBUM_ARTIST, albumArtist);
    else
      SetDerived(target, TAG_DERIVED_ALBUM_ARTIST, TAG_ARTIST, artist);
  }
  if (hasArtist)
    SetDerived(target, TAG_DERIVED_TRACK_ARTIST, TAG_ARTIST, artist);
  else if (hasAlbumArtist)
    SetDerived(target, TAG_DERIVED_TRACK_ARTIST, TAG_ALBUM_ARTIST, albumArtist);

  MediaItem* raw = item.get();
  // Sent after the derivation, so that plug-ins see the finished tags; in SwitchCurrentItem this
  // is also before the item is stored.
  modules_->SendRequest(CoreRequest::TrackInfo, &raw, sizeof raw, nullptr, nullptr);
}

// Library events come on whatever thread changed the library: only timers are armed from them.
void PlayerCore::OnLibraryEvent(int32_t event, std::u16string_view source) {
  if (shutDown_) return;
  // Compares without regard to case, as the library's spelling of a path may differ from the
  // player's.
  auto isCurrent = [&] {
    plat::sync::CriticalSectionLock lock(currentFileLock_);
    return plat::text::EqualsNoCase(source, currentFile_);
  };
  switch (event) {
    case EVT_LIBRARY_ITEM_CHANGED:
      if (isCurrent()) mainWindowLink_->SetTimer(TIMER_TRACK_CHANGED, 200);
      break;
    case EVT_LIBRARY_STATUS_CHANGED:
    case EVT_LIBRARY_CLOSED: mainWindowLink_->SetTimer(TIMER_LIBRARY_RETRY, 2000); break;
    case EVT_LIBRARY_OPENED: mainWindowLink_->SetTimer(TIMER_LIBRARY_OPENED, 200); break;
    case EVT_LIBRARY_ITEM_REPLACED:
      // Raised on the thread that stored the row, also from inside a start's own store: switching here
      // would bind the pathless fallback decoder under the start.
      if (isCurrent()) mainWindowLink_->SetTimer(TIMER_ROW_REPLACED, 0);
      break;
    default: break;
  }
}

// The one-shot timers are killed before their work, as they would otherwise keep firing and repeat
// it.
void PlayerCore::OnTimer(uint32_t id) {
  if (shutDown_) return;
  switch (id) {
    case kIdleTimerId: OnIdleTimer(); break;
    case TIMER_LIBRARY_RETRY: {
      if (!library_) return;
      LibraryStatus status;
      library_->GetStatus(&status);
      if (!status.isOpen)
        library_->Reopen();
      else if (status.hasFailed)
        library_->ReserveSpace();
      // The status is read again after the repair: the timer stops only once the library is open
      // without a failure, and otherwise tries again in 5 seconds.
      LibraryStatus again;
      library_->GetStatus(&again);
      if (again.isOpen && !again.hasFailed)
        mainWindowLink_->KillTimer(TIMER_LIBRARY_RETRY);
      else
        mainWindowLink_->SetTimer(TIMER_LIBRARY_RETRY, 5000);
      break;
    }
    case TIMER_TRACK_CHANGED:
      mainWindowLink_->KillTimer(TIMER_TRACK_CHANGED);
      modules_->NotifyPlugins(PluginEvent::TrackChanged, visPanel_.get(), SelectedDspForEvents());
      SendPlayerEvent(21, reinterpret_cast<intptr_t>(currentItem_.get()));
      if (playlist_) playlist_->RequestEntryInfo(playlist_->GetCurrentIndex(), 0);
      trackChangedEvent_->Set();
      break;
    case TIMER_EOS_ONCE:
      mainWindowLink_->KillTimer(TIMER_EOS_ONCE);
      OnEndOfStream(kEosDecoderError);
      break;
    case TIMER_EOS_REPEAT: OnEndOfStream(kEosDrainPoll); break;
    case TIMER_LIST_SAVE: OnListSaveTimer(); break;
    case TIMER_RESUME_SAVE: {
      // The position is taken over only while a decoder plays, which includes a pause; the list is
      // written out only when SuspendLibrary answers false.
      if (state_ & kStatePlaying) {
        StoreCurrentResumePosition();
        if (!SuspendLibrary()) resume_.Save();
      }
      if (!library_) return;
      LibraryStatus status;
      if (library_->GetStatus(&status) >= 0 && !(status.flags & 0x1)) library_->TuneCacheSize();
      break;
    }
    case TIMER_ROW_REPLACED: {
      mainWindowLink_->KillTimer(TIMER_ROW_REPLACED);
      // A pathless switch calls PrepareDecoder without a file, which must not happen under a
      // running or starting decoder.
      if (state_ & (kStatePlaying | kStateOpening)) break;
      bool current = false;
      {
        plat::sync::CriticalSectionLock lock(currentFileLock_);
        current = !currentFile_.empty();
      }
      if (current) SwitchCurrentItem(nullptr, nullptr);
      break;
    }
    case TIMER_LIBRARY_OPENED: {
      mainWindowLink_->KillTimer(TIMER_LIBRARY_OPENED);
      std::u16string file = GetCurrentFile();
      const int32_t index = playlist_ ? playlist_->GetCurrentIndex() : -1;
      std::u16string name = index >= 0 ? playlist_->GetEntryDisplayName(index) : std::u16string();
      // With nothing current there is nothing to read again, and the welcome title stays.
      if (file.empty())
        SwitchCurrentItem(nullptr, nullptr);
      else
        SwitchCurrentItem(&file, index >= 0 ? &name : nullptr);
      if (settings_.disableLocalContent) RefreshPlaylistFilesList(QueryPlaylistFiles().get());
      break;
    }
    default: break;
  }
}

// Updates the play statistics in the file's library row. Both early returns come before the update
// flag is raised, so it cannot stay set.
void PlayerCore::RecordPlayedInLibrary(const std::u16string& path) {
  if (!library_) return;
  MediaItemRef item = library_->OpenDatabaseItem(path);
  if (!item) return;
  MediaItem& row = *item.get();
  library_->SetFlags(LIBSTATE_ITEM_UPDATE, LIBSTATE_ITEM_UPDATE);
  const FileTime now = plat::time::GetSystemTimeAsFileTime();
  item->SetFileTime(TAG_FILE_LAST_PLAYED_DATE, &now);

  int32_t count = 0;
  if (!ItemGetInt(row, TAG_PLAY_COUNT, 0, &count)) count = 0;
  ++count;
  ItemSetInt(row, TAG_PLAY_COUNT, 0, count);
  // The count already includes this play: the third play still gives 75, the fourth 99.
  ItemSetInt(row, TAG_AUTO_RATING, 0, count < 4 ? 75 : 99);

  plat::time::SystemTime local = plat::time::GetLocalTime();
  // Instance 0 is the total, 1 to 4 the part of the day, 5 weekdays and 6 weekends. A play on
  // Saturday at 18:00 raises instances 0, 3 and 6.
  IncrementInstance(row, TAG_PLAY_COUNT, DayPartInstance(local.hour));
  // Day 0 is Sunday and 6 is Saturday.
  const bool weekend = local.dayOfWeek == 0 || local.dayOfWeek == 6;
  IncrementInstance(row, TAG_PLAY_COUNT, weekend ? 6 : 5);
  library_->SetFlags(0, LIBSTATE_ITEM_UPDATE);
}

}  // namespace orv
