// Starting the job windows, the Saver and the Duplicator.
#include "playlist/playlist_jobs.h"

#include <mutex>

#include "platform/base/errors.h"
#include "platform/files/files.h"
#include "platform/text/case.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "playlist/playlist.h"
#include "playlist/playlist_saving.h"

namespace orv {

namespace ui = plat::ui;
using ui::HWND;
using ui::LRESULT;
using ui::UINT;

namespace {

// A structural change is written one second after the last one. Changed entries wait five seconds,
// and so does the next try after a failed write.
constexpr uint32_t kSaveSoonMs = 1000;
constexpr uint32_t kSaveLaterMs = 5000;
// Masks the other flags out of a WMU_PL_FIND_JOB request, so that just the kind is compared.
constexpr uint32_t kJobKinds = JOBF_SAVER | JOBF_UPDATER | JOBF_DUPLICATOR;
constexpr UINT kClassStyle = 0x0002 | 0x0001;  // redrawn on any resize (never shown)

// Safe to call before every window creation: call_once lets the first call register the four
// classes and makes the later ones do nothing.
void RegisterJobClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    const std::pair<const char16_t*, ui::WNDPROC> classes[] = {
        {kUpdaterClass, &PlaylistUpdaterWndProc},
        {kUpdaterHelperClass, &PlaylistUpdaterHelperWndProc},
        {kSaverClass, &PlaylistSaverWndProc},
        {kDuplicatorClass, &PlaylistDuplicatorWndProc},
    };
    for (const auto& [name, procedure] : classes) {
      ui::WNDCLASS windowClass;
      windowClass.style = kClassStyle;
      windowClass.lpfnWndProc = procedure;
      windowClass.lpszClassName = name;
      ui::RegisterClass(&windowClass);
    }
  });
}

// Expects exactly one kind bit. A combination falls to the default and gives null, so callers
// reduce the flags with KindOf first.
const char16_t* ClassOfKind(uint32_t kind) {
  switch (kind) {
    case JOBF_SAVER: return kSaverClass;
    case JOBF_UPDATER: return kUpdaterClass;
    case JOBF_DUPLICATOR: return kDuplicatorClass;
    default: return nullptr;
  }
}

// The order of the tests decides when several kinds are set: JOBF_SAVER | JOBF_UPDATER gives
// JOBF_SAVER. Other flags are ignored, and 0 means no kind.
uint32_t KindOf(uint32_t flags) {
  if (flags & JOBF_SAVER) return JOBF_SAVER;
  if (flags & JOBF_UPDATER) return JOBF_UPDATER;
  if (flags & JOBF_DUPLICATOR) return JOBF_DUPLICATOR;
  return 0;
}

// ---- Saver ----------------------------------------------------------------------------------------------

// `retry`: a failed write is tried again a while later (not while the window goes).
void SaveNow(HWND window, PlaylistJobState* state, bool retry = true) {
  // Remembered because the result of the write is judged by it: a result of 0 ends the job only
  // when a pendingSave change was waiting, not when just a title or length was.
  const bool wasPending = state->pendingSave != 0;
  if (!state->path.empty()) {
    // Cleared first so that an error left by some earlier call is not reported as the reason for
    // this write's failure.
    plat::SetLastError(plat::ERROR_SUCCESS);
    const int32_t written = state->playlist->Save(state->path);
    const std::u16string file = PlaylistFileWritten(state->path);
    if (written < 0) {
      // The file is as it was: the change stays pending and is written once the file can be.
      ReportBackgroundSave(file, false, plat::GetLastError());
      state->pendingSave = wasPending ? 1 : 0;
      if (retry) ui::SetTimer(window, TIMER_SAVE_LATER, kSaveLaterMs, nullptr);
      return;
    }
    if (written == 1) ReportBackgroundSave(file, true, 0);
    // Posted, not sent: the detach handling can destroy the window and free `state`, which is
    // still written to below.
    if (written == 0 && wasPending) ui::PostMessage(window, WMU_JOB_DETACH, 0, 0);
  }
  // Also reached with an empty path: nothing is written then and both marks are simply dropped. A
  // failed write returns earlier and so keeps pendingInfo as well.
  state->pendingSave = 0;
  state->pendingInfo = 0;
}

// A paused core counts as not running, and so does a missing one, so timed saves go ahead in both
// cases.
bool PlaybackRuns() {
  PlaylistCore* core = GetPlaylistCore();
  return core && core->IsPlaying() && !core->IsPaused();
}

void KillSaveTimers(HWND window) {
  ui::KillTimer(window, TIMER_SAVE_SOON);
  ui::KillTimer(window, TIMER_SAVE_LATER);
}

}  // namespace

// One counter for the whole process, created on first use. Each Updater state points to it.
std::atomic<int32_t>& UpdaterHoldCounter() {
  static std::atomic<int32_t> counter{0};
  return counter;
}

// Shared by all Duplicator pairs: while one pair replays a change, the target windows of the other
// pairs see the counter raised too.
std::atomic<int32_t>& DuplicatorHoldCounter() {
  static std::atomic<int32_t> counter{0};
  return counter;
}

// Batch marks and changed entry information are not structural, so they do not make a mirror stop
// following its source.
bool IsStructuralChange(UINT message) {
  return message == WMU_PL_CLEARED || message == WMU_PL_ENTRY_REMOVED || message == WMU_PL_ENTRY_INSERTED ||
         message == WMU_PL_ENTRY_MOVED;
}

PlaylistJobState* GetPlaylistJobState(HWND window) {
  if (!window || !ui::IsWindow(window)) return nullptr;
  char16_t name[64] = {};
  ui::GetClassName(window, name, 64);
  const std::u16string_view view(name);
  // The class is checked before the user data is read, since another window may keep something
  // else there. If the name cannot be read the buffer stays empty and matches no class. The
  // Updater's helper window is refused as well.
  if (view != kSaverClass && view != kDuplicatorClass && view != kUpdaterClass) return nullptr;
  return reinterpret_cast<PlaylistJobState*>(ui::GetWindowLongPtr(window, ui::GWL_USERDATA));
}

HWND CreatePlaylistJobWindow(const PlaylistJobRequest& request, Playlist* playlist) {
  if (!playlist) return nullptr;
  const uint32_t kind = KindOf(request.flags);
  if (kind == 0) return nullptr;
  if (kind == JOBF_SAVER && request.path.empty()) return nullptr;
  if (kind == JOBF_DUPLICATOR && (!request.source || !request.target)) return nullptr;
  RegisterJobClasses();
  // Messages that arrive during creation find no state yet, which is why the window procedures
  // must cope with a null one.
  HWND window = ui::CreateWindowEx(0, ClassOfKind(kind), u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!window) return nullptr;

  auto* state = new PlaylistJobState;
  state->playlist = playlist;
  state->flags = request.flags;
  state->path = request.path;
  state->patterns = request.patterns;
  state->source = request.source;
  state->target = request.target;
  state->option = request.option;
  state->minimumSize = request.minimumSize;
  // The Saver's hold stays null, which JobHold accepts. The Duplicator's procedure reads its
  // counter without a null check, so it has to be set here.
  if (kind == JOBF_UPDATER) state->hold = &UpdaterHoldCounter();
  if (kind == JOBF_DUPLICATOR) state->hold = &DuplicatorHoldCounter();
  ui::SetWindowLongPtr(window, ui::GWL_USERDATA, reinterpret_cast<ui::LONG_PTR>(state));
  // The core is given the address of the atomic inside the record, so the record must outlive that
  // registration. Without a core the job starts unscheduled and scheduledWith stays null.
  if (kind == JOBF_UPDATER && (request.flags & JOBF_SCHEDULED)) {
    if (PlaylistCore* core = GetPlaylistCore()) {
      state->scheduledWith = core;
      core->RegisterJob(window, &state->state);
    }
  }
  // The state is attached before this, so that the first notification and WMU_JOB_START already
  // find it.
  playlist->AddListener(window);
  ui::SendMessage(window, WMU_JOB_START, 0, 0);
  // WMU_JOB_START is sent and has run by now. If its handling destroyed the window, the caller
  // gets null instead of a dead handle.
  return ui::IsWindow(window) ? window : nullptr;
}

HWND StartPlaylistJob(const PlaylistJobRequest& request, Playlist* playlist) {
  RegisterJobClasses();
  if (playlist) return CreatePlaylistJobWindow(request, playlist);
  if (KindOf(request.flags) != JOBF_DUPLICATOR || !request.source || !request.target) return nullptr;
  // The source window comes first: its WMU_JOB_START copies the entries over while the target
  // window is not yet listening.
  HWND sourceWindow = CreatePlaylistJobWindow(request, request.source);
  CreatePlaylistJobWindow(request, request.target);
  return sourceWindow;
}

bool HandleCommonJobMessage(HWND window, PlaylistJobState* state, uint32_t kind, UINT message, ui::WPARAM wParam,
                            ui::LPARAM lParam, LRESULT* result) {
  if (message == WMU_PL_FIND_JOB) {
    // Answered even without a state. The masked kind must match exactly, so a request for
    // JOBF_SAVER | JOBF_UPDATER finds neither job.
    if ((static_cast<uint32_t>(wParam) & kJobKinds) != kind || !lParam) return false;
    *reinterpret_cast<HWND*>(lParam) = window;
    *result = 1;
    return true;
  }
  if (message != WMU_JOB_DETACH) return false;
  *result = 0;
  // No record is attached yet, or WM_DESTROY has already cleared it: there is no playlist to
  // leave.
  if (!state) return true;
  // Giving the playlist no source may destroy this very window (and free its state): take what is
  // needed first and look whether the window is still there afterwards.
  Playlist* list = state->playlist;
  list->SetSource(nullptr);
  if (!ui::IsWindow(window)) return true;
  // The playlist forgets the window before the handle becomes invalid. `state` must not be used
  // from here on, because WM_DESTROY frees it in the Saver and the Duplicator.
  list->RemoveListener(window);
  ui::DestroyWindow(window);
  return true;
}

// Playlist messages only set a pending mark and start a timer. The writing is done in SaveNow,
// reached from the timers, a flush, a change of source or the window's end.
LRESULT PlaylistSaverWndProc(HWND window, UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  auto* state = reinterpret_cast<PlaylistJobState*>(ui::GetWindowLongPtr(window, ui::GWL_USERDATA));
  LRESULT result = 0;
  if (HandleCommonJobMessage(window, state, JOBF_SAVER, message, wParam, lParam, &result)) return result;
  if (!state) return ui::DefWindowProc(window, message, wParam, lParam);
  switch (message) {
    case WMU_PL_CLEARED:
    case WMU_PL_ENTRY_REMOVED:
    case WMU_PL_ENTRY_INSERTED:
    case WMU_PL_ENTRY_MOVED:
      // Setting the timer again restarts it: one write a while after the last of a burst.
      ui::SetTimer(window, TIMER_SAVE_SOON, kSaveSoonMs, nullptr);
      state->pendingSave = 1;
      return 0;
    // Waits the longer time but sets pendingSave, so a flush or a change of source writes it
    // without waiting for the timer.
    case WMU_PL_ENTRIES_CHANGED:
      ui::KillTimer(window, TIMER_SAVE_LATER);
      ui::SetTimer(window, TIMER_SAVE_LATER, kSaveLaterMs, nullptr);
      state->pendingSave = 1;
      return 0;
    case WMU_PL_ENTRY_CHANGED:
      // A title or length read: written later, but a structural change still pending stays pending.
      ui::KillTimer(window, TIMER_SAVE_LATER);
      ui::SetTimer(window, TIMER_SAVE_LATER, kSaveLaterMs, nullptr);
      state->pendingInfo = 1;
      return 0;
    case ui::WM_TIMER:
      if (wParam == TIMER_SAVE_SOON || wParam == TIMER_SAVE_LATER) {
        // The timer is left running on purpose: it fires again after each interval, so the write
        // happens at the first tick after playback stops or pauses.
        if (PlaybackRuns()) return 0;
        // Must come before SaveNow, which may start TIMER_SAVE_LATER again after a failure;
        // killing it afterwards would lose that retry.
        ui::KillTimer(window, wParam);
        SaveNow(window, state);
      } else if (wParam == TIMER_SAVE_NOW) {
        // This timer does not wait for playback to end.
        SaveNow(window, state);
      }
      return 0;
    case WMU_PL_FLUSH:
      // A title or length read alone sets only pendingInfo and is not flushed; it waits for its
      // timer or the window's end.
      if (state->pendingSave) SaveNow(window, state);
      return 0;
    case WMU_PL_SOURCE_CHANGED: {
      const std::u16string next = state->playlist->GetSource();
      // An empty source or local content has no file to write, so the path becomes empty and
      // SaveNow writes nothing until a new source arrives.
      const std::u16string nextPath = !next.empty() && !IsLocalContentSource(next) ? next : std::u16string();
      // A file gone from the old name while the new one is there was renamed: a waiting edit goes
      // with it, rather than bringing the old name back beside it.
      const bool moved = state->pendingSave && !state->path.empty() && !nextPath.empty() &&
                         !plat::files::PathExists(PlaylistFileWritten(state->path)) &&
                         plat::files::PathExists(PlaylistFileWritten(nextPath));
      if (moved) state->path = nextPath;
      // Runs before the path is replaced: unless the file was renamed, the waiting edit belongs to
      // the old file and is written there.
      if (state->pendingSave) SaveNow(window, state);
      state->path = nextPath;
      // Comes last so that it also stops a retry SaveNow has just started, which would otherwise
      // fire with the new path.
      KillSaveTimers(window);
      return 0;
    }
    case ui::WM_DESTROY:
      KillSaveTimers(window);
      // Nothing is lost at shutdown: a waiting title read is written too.
      if (state->pendingSave || state->pendingInfo) SaveNow(window, state, false);
      // Cleared before the delete, so that messages still arriving during destruction see null and
      // go to DefWindowProc.
      ui::SetWindowLongPtr(window, ui::GWL_USERDATA, 0);
      delete state;
      return 0;
    default: break;
  }
  return ui::DefWindowProc(window, message, wParam, lParam);
}

// ---- Duplicator ---------------------------------------------------------------------------------------

namespace {

// The source window replays each change of the source on the target.
void ReplayOnTarget(PlaylistJobState* state, UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  Playlist* source = state->source;
  Playlist* target = state->target;
  // Passed on without raising the hold: a batch mark is not structural, so the target's window
  // does not detach over it.
  if (message == WMU_PL_BATCH) {
    target->Notify(WMU_PL_BATCH, wParam, 0);
    return;
  }
  // Held until the function returns. Notifications reaching the target's window during these edits
  // find the counter above 0 and are not taken for someone else's.
  JobHold hold(state->hold);
  switch (message) {
    case WMU_JOB_START:
      // The target is not cleared first. Later changes are replayed by position, so both lists
      // have to agree index for index.
      for (int32_t i = 0; i < source->GetCount(); ++i) target->Insert(source->GetEntryPath(i), -1, nullptr, -2);
      break;
    case WMU_PL_ENTRY_INSERTED: {
      const std::u16string path = source->GetEntryPath(static_cast<int32_t>(lParam));
      // lParam names the entry in the source, wParam the position handed to the target. The cast
      // through intptr_t keeps a negative position negative: a wParam made from -1 comes back as
      // -1.
      const int32_t at = target->Insert(path, static_cast<int32_t>(static_cast<intptr_t>(wParam)), nullptr, -2);
      // The entry that was current before the source was cleared (the library paused and resumed)
      // is current again once it is back.
      if (at >= 0 && !state->keptCurrentPath.empty() && plat::text::EqualsNoCase(path, state->keptCurrentPath)) {
        // Cleared at the first match, so a second entry with the same path does not become current
        // later. If the target has gained another current entry meanwhile, that one stays.
        state->keptCurrentPath.clear();
        if (target->GetCurrentIndex() < 0) target->SetCurrent(at);
      }
      break;
    }
    case WMU_PL_ENTRY_REMOVED: target->Remove(static_cast<int32_t>(static_cast<intptr_t>(wParam))); break;
    case WMU_PL_ENTRY_MOVED:
      // lParam packs both positions, which MoveFrom and MoveTo take apart.
      target->Move(MoveFrom(lParam), MoveTo(lParam), static_cast<int32_t>(static_cast<intptr_t>(wParam)));
      break;
    case WMU_PL_CLEARED: {
      std::u16string current;
      // Read before Clear, which empties the list. With no current entry the older path is kept,
      // so a second clear before the refill does not forget it.
      if (target->GetCurrentPath(&current) >= 0 && !current.empty()) state->keptCurrentPath = current;
      target->Clear();
      break;
    }
    default: break;
  }
}

}  // namespace

LRESULT PlaylistDuplicatorWndProc(HWND window, UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  auto* state = reinterpret_cast<PlaylistJobState*>(ui::GetWindowLongPtr(window, ui::GWL_USERDATA));
  LRESULT result = 0;
  if (HandleCommonJobMessage(window, state, JOBF_DUPLICATOR, message, wParam, lParam, &result)) return result;
  if (!state) return ui::DefWindowProc(window, message, wParam, lParam);
  // Both windows of a pair run this procedure with the same source and target; the playlist each
  // listens to tells which side it is.
  const bool sourceWindow = state->playlist == state->source;
  switch (message) {
    case WMU_PL_FIND_DUPLICATOR: {
      Playlist* other = sourceWindow ? state->target : state->source;
      // The caller passes the list at the other end: the source's window answers only for its
      // target, and the target's window only for its source.
      if (reinterpret_cast<Playlist*>(wParam) != other || !lParam) return 0;
      *reinterpret_cast<HWND*>(lParam) = window;
      return 1;
    }
    case WMU_JOB_START:
    case WMU_PL_ENTRY_INSERTED:
    case WMU_PL_ENTRY_REMOVED:
    case WMU_PL_ENTRY_MOVED:
    case WMU_PL_CLEARED:
    case WMU_PL_BATCH:
      if (sourceWindow) {
        ReplayOnTarget(state, message, wParam, lParam);
      } else if (IsStructuralChange(message) && state->hold->load() == 0) {
        // Someone else edited the mirror (an edit, a sort): it follows the source no longer.
        ui::PostMessage(window, WMU_JOB_DETACH, 0, 0);
      }
      return 0;
    case ui::WM_DESTROY:
      // Each window frees only its own record; the playlists and the shared counter belong to
      // others.
      ui::SetWindowLongPtr(window, ui::GWL_USERDATA, 0);
      delete state;
      return 0;
    default: break;
  }
  return ui::DefWindowProc(window, message, wParam, lParam);
}

}  // namespace orv
