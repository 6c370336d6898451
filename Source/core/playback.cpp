// Playback control: start, stop, pause, seek, next and back, and the end-of-stream advance through the
// playlist. Everything here runs on the user-interface thread; the decoder's own thread only posts
// WMU_END_OF_STREAM, which the main window hands to OnEndOfStream.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/decoder_choice.h"
#include "core/output/output_writers.h"
#include "core/player_core.h"
#include "platform/files/files.h"
#include "platform/sync/thread.h"
#include "platform/text/case.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "pluginapi/host_messages.h"

namespace orv {
namespace {

// Tag whose values (4-byte tag ids) name tags a plug-in set on the playing item for one play only.
// Play answers with these top 12 bits ask for another attempt.
constexpr uint32_t kRetryMarker = 0x808;
constexpr uint32_t kRetryWindowsMedia = 0x8000;
constexpr uint32_t kRetryDocument = 0x4000;
constexpr uint32_t kRetryMedia = 0x2000;
constexpr uint32_t kRetrySkip = 0x10000;
// Remote playlists expanded in one start at most.
constexpr int32_t kMaxExpansions = 4;
// Events of the selected effect module's event slot: playback starts, playback stopped.
constexpr uint32_t kDspEventStarting = 1;
constexpr uint32_t kDspEventStopped = 2;
constexpr char16_t kWmaSuffix[] = u"?ext=.wma";
// Content types are asked for in a buffer of this many wide characters.
constexpr uint32_t kContentTypeChars = 128;
// Priority of the interface thread while a start runs (above normal).
constexpr int kStartPriority = 2;

// Raises the calling thread's priority for its lifetime; every way out of the scope puts it back.
class ThreadPriorityScope {
 public:
  explicit ThreadPriorityScope(int priority)
      : self_(plat::sync::GetCurrentThreadId()),
        old_(plat::sync::GetThreadPriority(self_)) {
    plat::sync::SetThreadPriority(self_, priority);
  }
  ~ThreadPriorityScope() { plat::sync::SetThreadPriority(self_, old_); }
  ThreadPriorityScope(const ThreadPriorityScope&) = delete;
  ThreadPriorityScope& operator=(const ThreadPriorityScope&) = delete;

 private:
  plat::sync::ThreadId self_;
  int old_;
};

// The first pattern of a type filter, without a leading '*', up to the first ';'.
std::u16string FirstPatternExtension(const char16_t* filter) {
  if (!filter) return {};
  std::u16string_view pattern(filter);
  if (!pattern.empty() && pattern.front() == u'*') pattern.remove_prefix(1);
  return std::u16string(pattern.substr(0, pattern.find(u';')));
}

}  // namespace

int32_t ModuleHost::DrainWriter(int32_t ms) { return WaveOutDrain(ms); }
bool ModuleHost::WriterResumeFailed() { return WaveOutResumeFailed(); }
void ModuleHost::CutWriterDelay() { WaveOutCutHardwareDelay(); }
void ModuleHost::StopWriterTail() { WaveOutStopTail(); }
int32_t ModuleHost::WriterOutputTime() { return WaveOutOutputTime(); }

int32_t PlayerCore::Request(CoreRequest request, const void* in, uint32_t inSize, void* out, uint32_t outSize) {
  uint32_t size = outSize;
  return modules_->SendRequest(request, in, inSize, out, out ? &size : nullptr);
}

void PlayerCore::SetLibraryFlags(uint32_t bits, uint32_t mask) {
  if (library_) library_->SetFlags(bits, mask);
}

// Only for a seekable decoder, and positions in the first 7.5 s are not worth resuming; -1 removes the
// name.
void PlayerCore::StoreCurrentResumePosition() {
  if (!modules_->CurrentDecoderSeekable()) return;
  std::u16string file;
  int32_t position;
  {
    plat::sync::CriticalSectionLock lock(currentFileLock_);
    file = currentFile_;
    position = positionMs_;
  }
  if (position == -1 || position > kResumeThresholdMs) resume_.Set(file, position);
}

bool PlayerCore::SkinHasStop() { return SendPlayerEvent(22, 0) != 0; }

bool PlayerCore::ComputeForgetFlag() {
  auto compute = [&] { return settings_.resetBookmarksAuto != 0 && SkinHasStop(); };
  int32_t flag = compute() ? 1 : 0;
  if (Request(CoreRequest::ForgetResume, nullptr, 0, &flag, sizeof flag) < 0) flag = compute() ? 1 : 0;
  return flag != 0;
}

void PlayerCore::RemoveOnePlayTags() {
  if (!currentItem_) return;
  MediaItem& item = *currentItem_.get();
  std::vector<TagId> tags;
  for (int32_t instance = 0;; ++instance) {
    TagId tag = 0;
    uint32_t size = sizeof tag;
    if (item.GetExtendedBlob(kChangedTagsTag, instance, &tag, &size) < 0 || size != sizeof tag) break;
    tags.push_back(tag);
  }
  for (TagId tag : tags) item.RemoveTag(tag);
}

void PlayerCore::PostToSkinWindow(plat::ui::UINT message, plat::ui::WPARAM wParam, plat::ui::LPARAM lParam) {
  plat::ui::HWND window = GetSkinWindow();
  if (!window) window = mainWindowHandle_;
  if (window) plat::ui::PostMessage(window, message, wParam, lParam);
}

void PlayerCore::NotifySelectedDsp(uint32_t event) {
  DspModule* dsp = SelectedDspForEvents();
  if (dsp && (DspFlags(*dsp) & DSP_FLAG_HOST_EVENTS) && dsp->eventCallback)
    dsp->eventCallback(event, nullptr, 0, nullptr, 0);
}

// The player went idle: stopped on the current entry.
void PlayerCore::GoIdle() {
  if (settings_.postStopWakeup) mainWindowLink_->NotifyUserActivity(0);
  ResetDisplay(1);
  Request(CoreRequest::Idle);
}

void PlayerCore::PlayGuarded(uint32_t startPaused) {
  RunGuardedStart([&] { StartPlayback(startPaused); });
}

void PlayerCore::StartPlayback(uint32_t startPaused) {
  if (shutDown_) return;
  DecModule* decoder = CurrentDecoder();
  if ((state_ & kStatePlaying) && decoder && decoder->isPaused && decoder->isPaused()) {
    TogglePause();
    return;
  }
  Stop(0);
  if (Request(CoreRequest::Playing) >= 0) return;
  mainWindowLink_->KillTimer(TIMER_EOS_REPEAT);
  // The error end of a start that failed just before must not end this one.
  mainWindowLink_->KillTimer(TIMER_EOS_ONCE);
  drainPending_ = false;

  std::u16string path, name;
  auto readCurrent = [&] {
    const int32_t index = playlist_->GetCurrentIndex();
    name = playlist_->GetEntryDisplayName(index);
    path = playlist_->GetEntryPath(index);
  };
  bool playable = false;
  if (playlist_) {
    playable = playlist_->GetCurrentIndex() >= 0 || playlist_->Next(1);
    if (playable) {
      readCurrent();
      if (path.empty() && playlist_->Next(1)) readCurrent();
      playable = !path.empty();
    }
  }
  EqualizerState::ClearDecoderDoesEqualizer();
  if (!playable) {
    if (SuspendLibrary()) SetLibraryFlags(0, LIBSTATE_BUSY);
    return;
  }

  if (startElsewhere_ && startElsewhere_(path, startPaused)) {
    // The entry shows meanwhile, stopped.
    if (path != GetCurrentFile()) SwitchCurrentItem(&path, &name);
    if (SuspendLibrary()) SetLibraryFlags(0, LIBSTATE_BUSY);
    return;
  }

  // A start that goes on after a fetch (ExpandFetched) goes on where it stood; any other starts anew.
  int32_t expansions = 0;
  urlSuffix_.clear();
  if (startCarry_.path == path) {
    expansions = startCarry_.expansions;
    urlSuffix_ = startCarry_.suffix;
  }
  startCarry_ = {};
  {
    ThreadPriorityScope raised(kStartPriority);
    for (;;) {
      SwitchCurrentItem(&path, &name);
      decoder = CurrentDecoder();
      if (decoder && decoder->reader) decoder->reader->openFlags = 0;
      state_ = (state_ & ~kStateStopped) | kStateOpening;
      RemoveOnePlayTags();
      AutoLoadEqualizer(path);

      int32_t resume = -1;
      int32_t autoResume = 0;
      if (Request(CoreRequest::AutoResume, nullptr, 0, &autoResume, sizeof autoResume) < 0) {
        autoResume = settings_.autoResume;
        if (autoResume == 1) {
          // Only the file whose position was stored last resumes.
          const std::u16string last = resume_.LastResumeName();
          autoResume = !last.empty() && plat::text::EqualsNoCase(last, GetCurrentFile()) ? 1 : 0;
        }
      }
      if (autoResume) {
        if (Request(CoreRequest::ResumePosition, nullptr, 0, &resume, sizeof resume) < 0) resume = GetResumePosition();
      }
      if (decoder) {
        decoder->startFlags = (startPaused ? DEC_START_PAUSED : 0) | (resume >= 0 ? DEC_START_AT_POSITION : 0);
        decoder->startPosition = resume >= 0 ? static_cast<ModuleWord>(resume) : 0;
      }

      NotifySelectedDsp(kDspEventStarting);
      if (SuspendLibrary()) SetLibraryFlags(LIBSTATE_PLAYING, LIBSTATE_PLAYING);
      const std::u16string bound = path + urlSuffix_;
      const int32_t result = decoder && decoder->play ? decoder->play(bound.c_str()) : E_FAIL;

      if (result >= 0) {
        state_ = (state_ & ~kStateOpening) | kStatePlaying;
        uint32_t word = state_;
        if (Request(CoreRequest::Playing, &word, sizeof word) >= 0) return;
        if (resume >= 0 && (decoder->startFlags & DEC_START_AT_POSITION)) Seek(static_cast<uint32_t>(resume), 0);
        if (startPaused && (decoder->startFlags & DEC_START_PAUSED) && !(decoder->isPaused && decoder->isPaused())) {
          TogglePause();
        } else if (startPaused && decoder->isPaused && decoder->isPaused()) {
          // The decoder started paused itself: the view, the library and the handlers (the published
          // state, the audio flags) learn it as from a pause. The stream is paused already, so a
          // handler's answer changes nothing.
          Request(CoreRequest::Pause);
          PostToSkinWindow(WMU_PLAY_STATE, 1, -1);
          SetLibraryFlags(0, LIBSTATE_PLAYING);
        }
        break;
      }

      SetLibraryFlags(0, LIBSTATE_PLAYING);
      const uint32_t bits = static_cast<uint32_t>(result);
      if ((bits >> 20) != kRetryMarker) {
        // A hard failure is not retried: the end of stream with reason 2 follows.
        mainWindowLink_->SetTimer(TIMER_EOS_ONCE, 50);
        state_ = (state_ & ~kStateOpening) | kStatePlaying;
        return;
      }
      if ((bits & kRetryWindowsMedia) && urlSuffix_ != kWmaSuffix) {
        if ((bits & kRetryDocument) && expansions < kMaxExpansions && playlist_) {
          ++expansions;
          if (ExpandRemoteElsewhere(path, startPaused, expansions, true)) break;
          if (playlist_->ExpandEntry(path, playlist_->GetCurrentIndex(), this)) {
            readCurrent();
            continue;
          }
        }
        urlSuffix_ = kWmaSuffix;
        continue;
      }
      if (bits & kRetryDocument) {
        // A playlist that leads back to a playlist again and again ends here instead of looping.
        if (expansions >= kMaxExpansions || !playlist_) break;
        ++expansions;
        if (ExpandRemoteElsewhere(path, startPaused, expansions, false)) break;
        SetWaitCursor(true);
        const int32_t before = playlist_->GetCount();
        const int32_t index = playlist_->GetCurrentIndex();
        const bool expanded = playlist_->ExpandEntry(path, index, this) != 0;
        bool again = false;
        if (expanded && settings_.autoPlayStreamPlaylists) {
          // Only the first stream of the expansion stays.
          const int32_t after = playlist_->GetCount();
          if (after > before && index < after)
            for (int32_t n = after - before; n > 0; --n) playlist_->Remove(index + 1);
          readCurrent();
          again = !path.empty();
        }
        SetWaitCursor(false);
        if (again) continue;
        break;
      }
      if (bits & kRetryMedia) {
        ReaderRecord* reader = decoder ? decoder->reader : nullptr;
        char16_t type[kContentTypeChars] = {};
        if (reader && reader->control)
          reader->control(reader, READER_CTL_CONTENT_TYPE, bound.c_str(),
                          static_cast<uint32_t>((bound.size() + 1) * sizeof(char16_t)), type, sizeof type);
        type[kContentTypeChars - 1] = 0;
        DecModule* byType = type[0] ? modules_->ChooseDecoderByMime(type) : nullptr;
        if (byType && byType != decoder) {
          const std::u16string extension = FirstPatternExtension(byType->typeFilter);
          if (!extension.empty()) {
            std::u16string suffix = std::u16string(kUrlExtSuffix) + extension;
            if (!plat::text::EqualsNoCase(suffix, urlSuffix_)) {
              urlSuffix_ = suffix;
              continue;
            }
          }
        }
        break;
      }
      if (bits & kRetrySkip) PostToSkinWindow(WMU_END_OF_STREAM, kEosEnded, 0);
      break;
    }
  }

  if (state_ & kStateOpening) {
    state_ = (state_ & ~kStateOpening) | kStateStopped;
  } else if (settings_.autoResumePlaylists && playlist_ && IsResumablePlaylistFile(playlist_->GetSource())) {
    resume_.Set(playlist_->GetSource(), playlist_->GetCurrentIndex());
  }
  if (SuspendLibrary()) SetLibraryFlags(0, LIBSTATE_BUSY);
}

bool PlayerCore::ExpandRemoteElsewhere(const std::u16string& path, uint32_t startPaused, int32_t expansions,
                                       bool windowsMedia) {
  if (!expandElsewhere_ || !plat::text::StartsWithNoCase(path, u"http://") ||
      plat::files::GetFileAttributes(path) != plat::files::INVALID_FILE_ATTRIBUTES)
    return false;
  if (!expandElsewhere_(path, playlist_->GetCurrentIndex(), startPaused, windowsMedia)) return false;
  // The start goes on from here once the document is in.
  startCarry_ = {path, {}, expansions};
  return true;
}

bool PlayerCore::ExpandInsteadOfPlay(const std::u16string& url) {
  const int32_t expansions = startCarry_.path == url ? startCarry_.expansions : 0;
  if (shutDown_ || !playlist_ || expansions >= kMaxExpansions || GetEntryPath(GetCurrentIndex()) != url) return false;
  startCarry_ = {url, {}, expansions + 1};
  return true;
}

void PlayerCore::ExpandFetched(const std::u16string& url, int32_t index, const std::u16string& file,
                               uint32_t startPaused, bool windowsMedia) {
  StartCarry carry = std::exchange(startCarry_, {});
  if (shutDown_ || !playlist_ || playlist_->GetEntryPath(index) != url) return;
  // Another start since the hand-over took the place of this one: the entries come, nothing plays.
  const bool goesOn = carry.path == url && playlist_->GetCurrentIndex() == index;
  const int32_t before = playlist_->GetCount();
  const bool expanded = !file.empty() && playlist_->ExpandFromFile(file, url, index) != 0;
  if (!goesOn) return;
  if (!expanded) {
    // A Windows Media address that is no playlist is tried once more as Windows Media.
    if (!windowsMedia) return;
    carry.suffix = kWmaSuffix;
  } else if (windowsMedia || settings_.autoPlayStreamPlaylists) {
    // Only the first stream of the expansion stays.
    const int32_t after = playlist_->GetCount();
    if (!windowsMedia && after > before && index < after)
      for (int32_t n = after - before; n > 0; --n) playlist_->Remove(index + 1);
    carry.path = playlist_->GetEntryPath(playlist_->GetCurrentIndex());
    if (carry.path.empty()) return;
  } else {
    return;
  }
  startCarry_ = carry;
  Play(startPaused);
}

void PlayerCore::Stop(uint32_t byUser) {
  if (!(state_ & kStatePlaying)) {
    // The user's Stop also silences an ended track that still plays out of the writer.
    if (byUser && drainPending_) {
      modules_->StopWriterTail();
      EndDrainWait();
    }
    SetLibraryFlags(0, LIBSTATE_PLAYING);
    return;
  }
  uint32_t phase = 0;
  if (Request(CoreRequest::Stopped, &phase, sizeof phase) >= 0) return;
  DecModule* decoder = CurrentDecoder();
  if (byUser) {
    if (decoder && decoder->isPaused && !decoder->isPaused()) TogglePause();
    if (settings_.postStopWakeup) mainWindowLink_->NotifyUserActivity(0);
    Request(CoreRequest::Idle);
  }
  EnterStopped();
  StoreCurrentResumePosition();
  // Its thread may be waiting for the device in a first write; the stop would wait with it.
  modules_->CutWriterDelay();
  if (decoder && decoder->stop) decoder->stop();
  // Ends its threads posted are this stream's: handled after the next start they would stop or advance
  // that one.
  if (mainWindowHandle_) plat::ui::RemovePostedMessages(mainWindowHandle_, WMU_END_OF_STREAM, WMU_END_OF_STREAM);
  ResetDisplay(byUser);
  UpdateDisplay();
  NotifySelectedDsp(kDspEventStopped);
  phase = 1;
  if (Request(CoreRequest::Stopped, &phase, sizeof phase) < 0) SetLibraryFlags(0, LIBSTATE_PLAYING);
}

void PlayerCore::PlayPauseStop() {
  if (!IsPlaying())
    Play(0);
  else if (CanPause())
    TogglePause();
  else
    Stop(1);
}

void PlayerCore::TogglePause() {
  if (!(state_ & kStatePlaying)) return;
  DecModule* decoder = CurrentDecoder();
  const bool paused = decoder && decoder->isPaused && decoder->isPaused();
  if (!paused) {
    if (Request(CoreRequest::Pause) < 0) {
      if (decoder && decoder->pause) decoder->pause();
      PostToSkinWindow(WMU_PLAY_STATE, 1, -1);
    }
    SetLibraryFlags(0, LIBSTATE_PLAYING);
  } else {
    if (SuspendLibrary()) SetLibraryFlags(LIBSTATE_PLAYING, LIBSTATE_PLAYING);
    if (Request(CoreRequest::Resume) < 0) {
      if (decoder && decoder->unpause) decoder->unpause();
      PostToSkinWindow(WMU_PLAY_STATE, 0, -1);
    }
    // No device takes the audio again: the track fails as one whose device cannot open.
    if (modules_->WriterResumeFailed()) mainWindowLink_->SetTimer(TIMER_EOS_ONCE, 50);
  }
}

int32_t PlayerCore::Seek(uint32_t position, uint32_t scale) {
  if (!(state_ & kStatePlaying)) return 0;
  const uint32_t in[2] = {scale, position};
  if (Request(CoreRequest::Seek, in, sizeof in) >= 0) return 0;
  DecModule* decoder = CurrentDecoder();
  if (!decoder || !(decoder->flags & DEC_FLAG_SEEKABLE) || !decoder->setOutputTime) return 0;
  if (visPanel_) visPanel_->ClearSamples();
  int32_t target = static_cast<int32_t>(position);
  if (scale != 0) {
    const double length = decoder->getLength ? decoder->getLength() : 0;
    target = static_cast<int32_t>(std::trunc(length * static_cast<double>(position) / static_cast<double>(scale)));
  }
  decoder->setOutputTime(target);
  if (plat::ui::HWND skin = GetSkinWindow(); skin && decoder->getOutputTime)
    plat::ui::SetWindowLong(skin, 4, decoder->getOutputTime());
  Request(CoreRequest::Seeked, &target, sizeof target);
  return 1;
}

int32_t PlayerCore::SeekBy(int32_t deltaMs) {
  DecModule* decoder = CurrentDecoder();
  if (!(state_ & kStatePlaying) || !decoder) return 0;
  const int64_t length = decoder->getLength ? decoder->getLength() : 0;
  int64_t target = (decoder->getOutputTime ? decoder->getOutputTime() : 0) + static_cast<int64_t>(deltaMs);
  if (target < 0) target = 0;
  if (target >= length) target = length - 1;
  if (target < 0) target = 0;
  return Seek(static_cast<uint32_t>(target), static_cast<uint32_t>(length));
}

int32_t PlayerCore::Next(int32_t step) {
  if (!playlist_) return 0;
  const bool forget = ComputeForgetFlag();
  if ((state_ & kStatePlaying) && forget) ClearResumePosition();

  const int32_t remembered = playlist_->GetCurrentIndex();
  int32_t moved = 0;
  if (Request(CoreRequest::Step, &step, sizeof step, &moved, sizeof moved) < 0) {
    moved = playlist_->Next(step);
    const int32_t tries = playlist_->GetCount() + 1;
    // Skipping stops at the end of the list: an entry skipped there must not start the list over.
    for (int32_t i = 0; i < tries && moved; ++i) {
      if (Request(CoreRequest::SkipEntry, &step, sizeof step) < 0) break;
      moved = playlist_->Next(step);
    }
  }

  if (!moved) {
    if (step == 0 && settings_.manualPlaylistAdvance && settings_.manualPlaylistCue) {
      const uint32_t saved = state_;
      EnterStopped();
      Next(1);
      state_ = saved;
    } else if (playlist_->GetCurrentIndex() != remembered) {
      const int32_t index = playlist_->GetCurrentIndex();
      std::u16string path = playlist_->GetEntryPath(index), name = playlist_->GetEntryDisplayName(index);
      SwitchCurrentItem(&path, &name);
    }
    return 0;
  }

  const int32_t index = playlist_->GetCurrentIndex();
  std::u16string path = playlist_->GetEntryPath(index), name = playlist_->GetEntryDisplayName(index);
  if (!(state_ & kStatePlaying)) {
    SwitchCurrentItem(&path, &name);
    return 1;
  }
  DecModule* decoder = CurrentDecoder();
  const uint32_t paused = decoder && decoder->isPaused && decoder->isPaused() ? 1 : 0;
  const std::u16string left = GetCurrentFile();
  Stop(0);
  if (forget) resume_.Set(left, -1);
  if (step == 0 || !paused || SkinHasStop()) {
    Play(paused);
  } else {
    // Skins without a STOP control leave a paused player stopped on the new entry.
    SwitchCurrentItem(&path, &name);
    ResetDisplay(1);
  }
  return 1;
}

void PlayerCore::Previous() {
  if (!playlist_) return;
  int32_t moved = 0;
  if (Request(CoreRequest::Previous, nullptr, 0, &moved, sizeof moved) < 0) {
    DecModule* decoder = CurrentDecoder();
    if ((state_ & kStatePlaying) && decoder) {
      const int32_t length = decoder->getLength ? decoder->getLength() : 0;
      const int32_t time = decoder->getOutputTime ? decoder->getOutputTime() : 0;
      if (length > kResumeThresholdMs && time > kResumeThresholdMs && Seek(0, 1)) {
        resume_.Set(GetCurrentFile(), time);
        return;
      }
    }
    moved = playlist_->Previous();
    const int32_t tries = playlist_->GetCount() + 1;
    for (int32_t i = 0; i < tries; ++i) {
      if (Request(CoreRequest::SkipEntry) < 0) break;
      moved = playlist_->Previous();
    }
  }
  if (!moved) return;

  const int32_t index = playlist_->GetCurrentIndex();
  std::u16string path = playlist_->GetEntryPath(index), name = playlist_->GetEntryDisplayName(index);
  if (!(state_ & kStatePlaying)) {
    SwitchCurrentItem(&path, &name);
    return;
  }
  DecModule* decoder = CurrentDecoder();
  const uint32_t paused = decoder && decoder->isPaused && decoder->isPaused() ? 1 : 0;
  if (SuspendLibrary()) SetLibraryFlags(LIBSTATE_BUSY, LIBSTATE_BUSY);
  const std::u16string left = GetCurrentFile();
  Stop(0);
  if (ComputeForgetFlag()) resume_.Set(left, -1);
  if (paused && !SkinHasStop()) {
    SwitchCurrentItem(&path, &name);
    ResetDisplay(1);
  } else {
    Play(paused);
  }
  if (SuspendLibrary()) SetLibraryFlags(0, LIBSTATE_BUSY);
}

void PlayerCore::EndDrainWait() {
  mainWindowLink_->KillTimer(TIMER_EOS_REPEAT);
  drainPending_ = false;
  uint32_t stopped = 2;
  Request(CoreRequest::PlayState, &stopped, sizeof stopped);
  if (SuspendLibrary()) SetLibraryFlags(0, LIBSTATE_BUSY);
}

void PlayerCore::OnEndOfStream(uint32_t reason) {
  if (shutDown_) return;
  if (reason == kEosDrainPoll) {
    if (modules_->DrainWriter(0) == 0) EndDrainWait();
    return;
  }

  std::u16string failedFile;
  int32_t failedPosition = -1;
  const bool failed = reason == 1 || reason == kEosDecoderError;
  if (failed) {
    plat::sync::CriticalSectionLock lock(currentFileLock_);
    failedFile = currentFile_;
    failedPosition = positionMs_;
  }
  uint32_t begin = 0;
  Request(CoreRequest::PlayState, &begin, sizeof begin);
  const uint32_t remembered = state_;
  if (reason == kEosEnded) RecordPlayedInLibrary(GetCurrentFile());

  if (SuspendLibrary()) SetLibraryFlags(LIBSTATE_BUSY, LIBSTATE_BUSY);
  SetPositionMs(-1);
  Stop(0);
  if (remembered & kStatePlaying) state_ = (state_ & ~(kStatePlaying | kStateStopped)) | kStatePlaying;

  int32_t advance = reason == kEosEnded ? 1 : 0;
  Request(CoreRequest::PlayState, nullptr, 0, &advance, sizeof advance);
  auto idle = [&](bool forgetPlaylistIndex) {
    if (forgetPlaylistIndex && settings_.autoResumePlaylists && playlist_ &&
        IsResumablePlaylistFile(playlist_->GetSource()))
      resume_.Set(playlist_->GetSource(), -1);
    GoIdle();
    if (remembered & kStatePlaying) EnterStopped();
  };
  if (!advance) {
    idle(false);
  } else if (!Next(0)) {
    idle(true);
  }

  if (failed && failedPosition >= 0) resume_.Set(failedFile, failedPosition);

  uint32_t report;
  if (state_ & kStatePlaying) {
    report = 1;
  } else if (modules_->DrainWriter(0) == 0) {
    report = 2;
  } else {
    report = 3;
    drainPending_ = true;
    mainWindowLink_->SetTimer(TIMER_EOS_REPEAT, 50);
  }
  Request(CoreRequest::PlayState, &report, sizeof report);
  if (report != 3 && SuspendLibrary()) SetLibraryFlags(0, LIBSTATE_BUSY);
}

int32_t PlayerCore::GetPosition() {
  DecModule* decoder = CurrentDecoder();
  if (state_ & kStatePlaying) return decoder && decoder->getOutputTime ? decoder->getOutputTime() : 0;
  // The writer's clock goes on with the track it still plays out.
  return drainPending_ ? std::max(modules_->WriterOutputTime(), 0) : 0;
}

int32_t PlayerCore::GetLength() {
  DecModule* decoder = CurrentDecoder();
  return (state_ & kStatePlaying) && decoder && decoder->getLength ? decoder->getLength() : 0;
}

int32_t PlayerCore::IsPaused() {
  if (!(state_ & kStatePlaying)) return 1;
  DecModule* decoder = CurrentDecoder();
  return decoder && decoder->isPaused ? decoder->isPaused() : 0;
}

int32_t PlayerCore::CanPause() {
  DecModule* decoder = CurrentDecoder();
  return (state_ & kStatePlaying) && decoder && !(decoder->flags & DEC_FLAG_NO_PAUSE) ? 1 : 0;
}

}  // namespace orv
