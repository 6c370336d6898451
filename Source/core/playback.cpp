// Playback control: start, stop, pause, seek, next and back, and the end-of-stream advance through the
// playlist. Everything here runs on the user-interface thread; the decoder's own thread only posts
// WMU_END_OF_STREAM, which the main window hands to OnEndOfStream.
#include <cmath>
#include <string>

#include "core/decoder_choice.h"
#include "core/output/output_writers.h"
#include "core/player_core.h"
#include "platform/sync/thread.h"
#include "platform/text/case.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace orv {
namespace {

// Tag whose values (4-byte tag ids) name tags a plug-in set on the playing item for one play only.
constexpr TagId kOnePlayTags = 0x80027FFF;
// Play answers with these top 12 bits ask for another attempt.
constexpr uint32_t kRetryMarker = 0x808;
constexpr uint32_t kRetryWindowsMedia = 0x8000;
constexpr uint32_t kRetryDocument = 0x4000;
constexpr uint32_t kRetryMedia = 0x2000;
constexpr uint32_t kRetrySkip = 0x10000;
constexpr char16_t kWmaSuffix[] = u"?ext=.wma";
// Content types are asked for in a buffer of this many wide characters.
constexpr uint32_t kContentTypeChars = 128;
// Priority of the interface thread while a start runs (above normal).
constexpr int kStartPriority = 2;

// The first pattern of a type filter, without a leading '*', up to the first ';'.
std::u16string FirstPatternExtension(const char16_t* filter) {
  if (!filter) return {};
  std::u16string_view pattern(filter);
  if (!pattern.empty() && pattern.front() == u'*') pattern.remove_prefix(1);
  return std::u16string(pattern.substr(0, pattern.find(u';')));
}

}  // namespace

int32_t ModuleHost::DrainWriter(int32_t ms) { return WaveOutDrain(ms); }

int32_t PlayerCore::Request(CoreRequest request, const void* in, uint32_t inSize, void* out, uint32_t outSize) {
  uint32_t size = outSize;
  return modules_->SendRequest(request, in, inSize, out, out ? &size : nullptr);
}

void PlayerCore::SetLibraryFlags(uint32_t bits, uint32_t mask) {
  if (library) library->SetFlags(bits, mask);
}

void PlayerCore::StoreResumePosition(const std::u16string& file, int32_t ms) {
  plat::sync::CriticalSectionLock lock(currentFileLock);
  if (bookmarks && !file.empty()) bookmarks->Set(file, ms);
}

// The stop-time store: only for a seekable decoder and beyond the first 7.5 s; -1 removes the name.
void PlayerCore::StoreCurrentResumePosition() {
  DecModule* decoder = CurrentDecoder();
  if (!decoder || !(decoder->flags & DEC_FLAG_SEEKABLE)) return;
  plat::sync::CriticalSectionLock lock(currentFileLock);
  if ((positionMs == -1 || positionMs > kResumeThresholdMs) && bookmarks && !currentFile.empty())
    bookmarks->Set(currentFile, positionMs);
}

void PlayerCore::ClearResumePosition() {
  plat::sync::CriticalSectionLock lock(currentFileLock);
  if (bookmarks && !currentFile.empty()) bookmarks->Set(currentFile, -1);
}

bool PlayerCore::SkinHasStop() { return SendPlayerEvent(22, 0) != 0; }

bool PlayerCore::ComputeForgetFlag() {
  auto compute = [&] { return settings_.resetBookmarksAuto != 0 && SkinHasStop(); };
  int32_t flag = compute() ? 1 : 0;
  if (Request(CoreRequest::ForgetResume, nullptr, 0, &flag, sizeof flag) < 0) flag = compute() ? 1 : 0;
  return flag != 0;
}

void PlayerCore::RemoveOnePlayTags() {
  if (!currentItem) return;
  MediaItem& item = *currentItem.get();
  std::vector<TagId> tags;
  for (int32_t instance = 0;; ++instance) {
    TagId tag = 0;
    uint32_t size = sizeof tag;
    if (item.GetExtendedBlob(kOnePlayTags, instance, &tag, &size) < 0 || size != sizeof tag) break;
    tags.push_back(tag);
  }
  for (TagId tag : tags) item.RemoveTag(tag);
}

void PlayerCore::PostToSkinWindow(plat::ui::UINT message, plat::ui::WPARAM wParam, plat::ui::LPARAM lParam) {
  plat::ui::HWND window = GetSkinWindow();
  if (!window) window = mainWindowHandle_;
  if (window) plat::ui::PostMessage(window, message, wParam, lParam);
}

// The player went idle: stopped on the current entry.
void PlayerCore::GoIdle() {
  // TODO(lead): NotifyUserActivity(0) when postStopWakeup is on (main window) and ResetDisplay(1)
  // (visualization and skin view display values) once they exist.
  Request(CoreRequest::Idle);
}

void PlayerCore::PlayGuarded(uint32_t startPaused) {
  RunGuardedStart([&] { StartPlayback(startPaused); });
}

void PlayerCore::StartPlayback(uint32_t startPaused) {
  if (shutDown_) return;
  DecModule* decoder = CurrentDecoder();
  if ((state & kStatePlaying) && decoder && decoder->isPaused && decoder->isPaused()) {
    TogglePause();
    return;
  }
  Stop(0);
  if (Request(CoreRequest::Playing) >= 0) return;
  mainWindowLink_->KillTimer(TIMER_EOS_REPEAT);
  drainPending_ = false;

  std::u16string path, name;
  bool playable = false;
  if (playlist) {
    playable = playlist->GetCurrentIndex() >= 0 || playlist->Next(1);
    if (playable) {
      auto read = [&] {
        const int32_t index = playlist->GetCurrentIndex();
        name = playlist->GetEntryDisplayName(index);
        path = playlist->GetEntryPath(index);
      };
      read();
      if (path.empty() && playlist->Next(1)) read();
      playable = !path.empty();
    }
  }
  ClearDecoderDoesEqualizer();
  if (!playable) {
    if (SuspendLibrary()) SetLibraryFlags(0, 8);
    return;
  }

  urlSuffix.clear();
  const plat::sync::ThreadId self = plat::sync::GetCurrentThreadId();
  const int oldPriority = plat::sync::GetThreadPriority(self);
  plat::sync::SetThreadPriority(self, kStartPriority);
  for (;;) {
    SwitchCurrentItem(&path, &name);
    decoder = CurrentDecoder();
    if (decoder && decoder->reader) decoder->reader->openFlags = 0;
    state = (state & ~kStateStopped) | kStateOpening;
    RemoveOnePlayTags();
    AutoLoadEqualizer(path);

    int32_t resume = -1;
    int32_t autoResume = 0;
    if (Request(CoreRequest::AutoResume, nullptr, 0, &autoResume, sizeof autoResume) < 0) {
      autoResume = settings_.autoResume;
      if (autoResume == 1) {
        // Only the file whose position was stored last resumes.
        plat::sync::CriticalSectionLock lock(currentFileLock);
        std::u16string last;
        if (bookmarks) bookmarks->LastResumeName(&last);
        autoResume = !last.empty() && plat::text::EqualsNoCase(last, currentFile) ? 1 : 0;
      }
    }
    if (autoResume) {
      if (Request(CoreRequest::ResumePosition, nullptr, 0, &resume, sizeof resume) < 0) resume = GetResumePosition();
    }
    if (decoder) {
      decoder->startFlags = (startPaused ? DEC_START_PAUSED : 0) | (resume >= 0 ? DEC_START_AT_POSITION : 0);
      decoder->startPosition = resume >= 0 ? static_cast<ModuleWord>(resume) : 0;
    }

    // TODO(lead): event 1 to the selected effect module (flags bit 1, event slot) once the effect chain
    // is the core's.
    if (SuspendLibrary()) SetLibraryFlags(1, 1);
    const std::u16string bound = path + urlSuffix;
    const int32_t result = decoder && decoder->play ? decoder->play(bound.c_str()) : kEFail;

    if (result >= 0) {
      state = (state & ~kStateOpening) | kStatePlaying;
      uint32_t word = state;
      if (Request(CoreRequest::Playing, &word, sizeof word) >= 0) {
        plat::sync::SetThreadPriority(self, oldPriority);
        return;
      }
      if (resume >= 0 && (decoder->startFlags & DEC_START_AT_POSITION)) Seek(static_cast<uint32_t>(resume), 0);
      if (startPaused && (decoder->startFlags & DEC_START_PAUSED) && !(decoder->isPaused && decoder->isPaused()))
        TogglePause();
      break;
    }

    SetLibraryFlags(0, 1);
    const uint32_t bits = static_cast<uint32_t>(result);
    if ((bits >> 20) != kRetryMarker) {
      // A hard failure is not retried: the end of stream with reason 2 follows.
      mainWindowLink_->SetTimer(TIMER_EOS_ONCE, 50);
      state = (state & ~kStateOpening) | kStatePlaying;
      plat::sync::SetThreadPriority(self, oldPriority);
      return;
    }
    if ((bits & kRetryWindowsMedia) && urlSuffix != kWmaSuffix) {
      // TODO(lead): with bit 0x4000 also set, try Playlist::ExpandEntry (playlist files) first.
      urlSuffix = kWmaSuffix;
      continue;
    }
    if (bits & kRetryDocument) {
      // TODO(lead): expand the entry as a remote playlist (Playlist::ExpandEntry, playlist files) and
      // keep only its first stream with autoPlayStreamPlaylists; until then nothing plays.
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
          if (!plat::text::EqualsNoCase(suffix, urlSuffix)) {
            urlSuffix = suffix;
            continue;
          }
        }
      }
      break;
    }
    if (bits & kRetrySkip) PostToSkinWindow(WMU_END_OF_STREAM, kEosEnded, 0);
    break;
  }
  plat::sync::SetThreadPriority(self, oldPriority);

  if (state & kStateOpening) {
    state = (state & ~kStateOpening) | kStateStopped;
  } else if (settings_.autoResumePlaylists && playlist && IsResumablePlaylistFile(playlist->GetSource())) {
    plat::sync::CriticalSectionLock lock(currentFileLock);
    if (bookmarks) bookmarks->Set(playlist->GetSource(), playlist->GetCurrentIndex());
  }
  if (SuspendLibrary()) SetLibraryFlags(0, 8);
}

void PlayerCore::Stop(uint32_t byUser) {
  if (!(state & kStatePlaying)) {
    SetLibraryFlags(0, 1);
    return;
  }
  uint32_t phase = 0;
  if (Request(CoreRequest::Stopped, &phase, sizeof phase) >= 0) return;
  DecModule* decoder = CurrentDecoder();
  if (byUser) {
    if (decoder && decoder->isPaused && !decoder->isPaused()) TogglePause();
    // TODO(lead): NotifyUserActivity(0) when postStopWakeup is on (main window).
    Request(CoreRequest::Idle);
  }
  EnterStopped();
  StoreCurrentResumePosition();
  if (decoder && decoder->stop) decoder->stop();
  // TODO(lead): ResetDisplay(byUser) before the refresh, and event 2 to the selected effect module
  // after it.
  UpdateDisplay();
  phase = 1;
  if (Request(CoreRequest::Stopped, &phase, sizeof phase) < 0) SetLibraryFlags(0, 1);
}

void PlayerCore::TogglePause() {
  if (!(state & kStatePlaying)) return;
  DecModule* decoder = CurrentDecoder();
  const bool paused = decoder && decoder->isPaused && decoder->isPaused();
  if (!paused) {
    if (Request(CoreRequest::Pause) < 0) {
      if (decoder && decoder->pause) decoder->pause();
      PostToSkinWindow(WMU_PLAY_STATE, 1, -1);
    }
    SetLibraryFlags(0, 1);
  } else {
    if (SuspendLibrary()) SetLibraryFlags(1, 1);
    if (Request(CoreRequest::Resume) < 0) {
      if (decoder && decoder->unpause) decoder->unpause();
      PostToSkinWindow(WMU_PLAY_STATE, 0, -1);
    }
  }
}

int32_t PlayerCore::Seek(uint32_t position, uint32_t scale) {
  if (!(state & kStatePlaying)) return 0;
  const uint32_t in[2] = {scale, position};
  if (Request(CoreRequest::Seek, in, sizeof in) >= 0) return 0;
  DecModule* decoder = CurrentDecoder();
  if (!decoder || !(decoder->flags & DEC_FLAG_SEEKABLE) || !decoder->setOutputTime) return 0;
  if (visPanel) visPanel->ClearSamples();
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
  if (!(state & kStatePlaying) || !decoder) return 0;
  const int64_t length = decoder->getLength ? decoder->getLength() : 0;
  int64_t target = (decoder->getOutputTime ? decoder->getOutputTime() : 0) + static_cast<int64_t>(deltaMs);
  if (target < 0) target = 0;
  if (target >= length) target = length - 1;
  if (target < 0) target = 0;
  return Seek(static_cast<uint32_t>(target), static_cast<uint32_t>(length));
}

int32_t PlayerCore::Next(int32_t step) {
  if (!playlist) return 0;
  const bool forget = ComputeForgetFlag();
  if ((state & kStatePlaying) && forget) ClearResumePosition();

  const int32_t remembered = playlist->GetCurrentIndex();
  int32_t moved = 0;
  if (Request(CoreRequest::Step, &step, sizeof step, &moved, sizeof moved) < 0) {
    moved = playlist->Next(step);
    const int32_t tries = playlist->GetCount() + 1;
    for (int32_t i = 0; i < tries; ++i) {
      if (Request(CoreRequest::SkipEntry, &step, sizeof step) < 0) break;
      moved = playlist->Next(step);
    }
  }

  if (!moved) {
    if (step == 0 && settings_.manualPlaylistAdvance && settings_.manualPlaylistCue) {
      const uint32_t saved = state;
      EnterStopped();
      Next(1);
      state = saved;
    } else if (playlist->GetCurrentIndex() != remembered) {
      const int32_t index = playlist->GetCurrentIndex();
      std::u16string path = playlist->GetEntryPath(index), name = playlist->GetEntryDisplayName(index);
      SwitchCurrentItem(&path, &name);
    }
    return 0;
  }

  const int32_t index = playlist->GetCurrentIndex();
  std::u16string path = playlist->GetEntryPath(index), name = playlist->GetEntryDisplayName(index);
  if (!(state & kStatePlaying)) {
    SwitchCurrentItem(&path, &name);
    return 1;
  }
  DecModule* decoder = CurrentDecoder();
  const uint32_t paused = decoder && decoder->isPaused && decoder->isPaused() ? 1 : 0;
  const std::u16string left = GetCurrentFile();
  Stop(0);
  if (forget) StoreResumePosition(left, -1);
  if (step == 0 || !paused || SkinHasStop()) {
    Play(paused);
  } else {
    // Skins without a STOP control leave a paused player stopped on the new entry.
    SwitchCurrentItem(&path, &name);
    // TODO(lead): ResetDisplay(1).
  }
  return 1;
}

void PlayerCore::Previous() {
  if (!playlist) return;
  int32_t moved = 0;
  if (Request(CoreRequest::Previous, nullptr, 0, &moved, sizeof moved) < 0) {
    DecModule* decoder = CurrentDecoder();
    if ((state & kStatePlaying) && decoder) {
      const int32_t length = decoder->getLength ? decoder->getLength() : 0;
      const int32_t time = decoder->getOutputTime ? decoder->getOutputTime() : 0;
      if (length > kResumeThresholdMs && time > kResumeThresholdMs && Seek(0, 1)) {
        StoreResumePosition(GetCurrentFile(), time);
        return;
      }
    }
    moved = playlist->Previous();
    const int32_t tries = playlist->GetCount() + 1;
    for (int32_t i = 0; i < tries; ++i) {
      if (Request(CoreRequest::SkipEntry) < 0) break;
      moved = playlist->Previous();
    }
  }
  if (!moved) return;

  const int32_t index = playlist->GetCurrentIndex();
  std::u16string path = playlist->GetEntryPath(index), name = playlist->GetEntryDisplayName(index);
  if (!(state & kStatePlaying)) {
    SwitchCurrentItem(&path, &name);
    return;
  }
  DecModule* decoder = CurrentDecoder();
  const uint32_t paused = decoder && decoder->isPaused && decoder->isPaused() ? 1 : 0;
  if (SuspendLibrary()) SetLibraryFlags(8, 8);
  const std::u16string left = GetCurrentFile();
  Stop(0);
  if (ComputeForgetFlag()) StoreResumePosition(left, -1);
  if (paused && !SkinHasStop()) {
    SwitchCurrentItem(&path, &name);
    // TODO(lead): ResetDisplay(1).
  } else {
    Play(paused);
  }
  if (SuspendLibrary()) SetLibraryFlags(0, 8);
}

void PlayerCore::OnEndOfStream(uint32_t reason) {
  if (shutDown_) return;
  if (reason == kEosDrainPoll) {
    if (modules_->DrainWriter(0) == 0) {
      mainWindowLink_->KillTimer(TIMER_EOS_REPEAT);
      drainPending_ = false;
      uint32_t stopped = 2;
      Request(CoreRequest::PlayState, &stopped, sizeof stopped);
      if (SuspendLibrary()) SetLibraryFlags(0, 8);
    }
    return;
  }

  std::u16string failedFile;
  int32_t failedPosition = -1;
  const bool failed = reason == 1 || reason == kEosDecoderError;
  if (failed) {
    plat::sync::CriticalSectionLock lock(currentFileLock);
    failedFile = currentFile;
    failedPosition = positionMs;
  }
  uint32_t begin = 0;
  Request(CoreRequest::PlayState, &begin, sizeof begin);
  const uint32_t remembered = state;
  if (reason == kEosEnded) RecordPlayedInLibrary(GetCurrentFile());

  if (SuspendLibrary()) SetLibraryFlags(8, 8);
  positionMs = -1;
  Stop(0);
  if (remembered & kStatePlaying) state = (state & ~(kStatePlaying | kStateStopped)) | kStatePlaying;

  int32_t advance = reason == kEosEnded ? 1 : 0;
  Request(CoreRequest::PlayState, nullptr, 0, &advance, sizeof advance);
  auto idle = [&](bool forgetPlaylistIndex) {
    if (forgetPlaylistIndex && settings_.autoResumePlaylists && playlist &&
        IsResumablePlaylistFile(playlist->GetSource()))
      StoreResumePosition(playlist->GetSource(), -1);
    GoIdle();
    if (remembered & kStatePlaying) EnterStopped();
  };
  if (!advance) {
    idle(false);
  } else if (!Next(0)) {
    idle(true);
  }

  if (failed && failedPosition >= 0) StoreResumePosition(failedFile, failedPosition);

  uint32_t report;
  if (state & kStatePlaying) {
    report = 1;
  } else if (modules_->DrainWriter(0) == 0) {
    report = 2;
  } else {
    report = 3;
    drainPending_ = true;
    mainWindowLink_->SetTimer(TIMER_EOS_REPEAT, 50);
  }
  Request(CoreRequest::PlayState, &report, sizeof report);
  if (report != 3 && SuspendLibrary()) SetLibraryFlags(0, 8);
}

int32_t PlayerCore::GetPosition() {
  DecModule* decoder = CurrentDecoder();
  return (state & kStatePlaying) && decoder && decoder->getOutputTime ? decoder->getOutputTime() : 0;
}

int32_t PlayerCore::GetLength() {
  DecModule* decoder = CurrentDecoder();
  return (state & kStatePlaying) && decoder && decoder->getLength ? decoder->getLength() : 0;
}

int32_t PlayerCore::IsPaused() {
  if (!(state & kStatePlaying)) return 1;
  DecModule* decoder = CurrentDecoder();
  return decoder && decoder->isPaused ? decoder->isPaused() : 0;
}

int32_t PlayerCore::CanPause() {
  DecModule* decoder = CurrentDecoder();
  return (state & kStatePlaying) && decoder && !(decoder->flags & DEC_FLAG_NO_PAUSE) ? 1 : 0;
}

}  // namespace orv
