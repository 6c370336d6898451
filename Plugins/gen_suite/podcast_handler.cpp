/*
 * Decides whether a media item is a podcast, and uses that verdict to answer the host's decision
 * requests and to mark items the library adds. Init registers the request handler; the EVT_STARTED
 * notification then takes hold of the library, switches the keyword cache on and subscribes to
 * library events, and quit undoes all of it. IsPodcastItem gives the verdict, with the keyword
 * text from MatchKeywords, whose cache sits behind a mutex because library events arrive on other
 * threads. The settings dialog writes the same registry values that the requests read on each
 * call, so a change applies without a restart.
 */
#include "gen_suite/podcast_handler.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

#include "foundation/menu_bar.h"
#include "foundation/shell.h"
#include "gen_suite/dialog_shell.h"
#include "gen_suite/host.h"
#include "gen_suite/library_status.h"
#include "gen_suite/player_link.h"
#include "gen_suite/plugin_settings.h"
#include "gen_suite/tag_choice.h"
#include "platform/controls/edit.h"
#include "platform/controls/menu_bar.h"
#include "platform/dialogs/dialogs.h"
#include "platform/registry/state.h"
#include "platform/shell/shell.h"
#include "platform/text/case.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "pluginapi/host_requests.h"
#include "pluginapi/media_library.h"

namespace gen_suite {

namespace dlg = plat::dialogs;
namespace ui = plat::ui;

namespace {

constexpr std::uint32_t kRecord = 3;
constexpr char16_t kMatchValue[] = u"podcast_match";
constexpr char16_t kSkipValue[] = u"podcast_skipWhenShuffling";
constexpr char16_t kResumeValue[] = u"podcast_autoResume";
constexpr char16_t kNoAdvanceValue[] = u"podcast_noAdvance";
constexpr char16_t kDefaultMatch[] = u"podcast";
constexpr orv::TagId kPodcastFlag = 0x22D53;
// The flag's tag is searched as text here too; IsPodcastItem asks for it as an integer only after
// no keyword matched.
constexpr orv::TagId kKeywordTags[] = {orv::TAG_GENRE, 0x1001E, kPodcastFlag};
// The general media subtype, which a more specific one may replace.
constexpr orv::Guid kGeneralSubtype = {0x3cb1e0fb, 0x0f0b, 0x473c, {0x84, 0x10, 0xda, 0x25, 0x2f, 0xa4, 0x89, 0x4f}};
// One list serves both Subscribe and Unsubscribe, so an event added here is also dropped at quit.
constexpr std::int32_t kLibraryEvents[] = {orv::EVT_LIBRARY_ITEM_ADDED, orv::EVT_LIBRARY_OPENED,
                                           orv::EVT_LIBRARY_STATUS_CHANGED, orv::EVT_LIBRARY_CLOSED};
constexpr std::uint32_t kEmptyMatchText = 131;
constexpr int kMatchEdit = 1000, kSkipCheck = 1001, kResumeCheck = 1002, kNoAdvanceCheck = 1003, kPcstCheck = 1004;

// True only after a successful registration; it keeps a second init from registering twice and
// tells quit whether there is anything to remove.
bool g_handlerAdded = false;
// Events of the library arrive on its threads.
std::atomic<orv::MediaLibrary*> g_library{nullptr};
plat::shell::SHACTIVATEINFO g_activation;

// A value too long to read counts as missing for this read only: the default, and the value is kept.
std::u16string ReadMatchText() {
  EnsurePluginString(kMatchValue, kDefaultMatch);
  std::u16string text;
  if (!GetPluginString(kMatchValue, &text, kPluginShortStringChars)) text = kDefaultMatch;
  return text;
}

// While the library is held a scan asks about every file it stores: the keyword text is read once and
// kept, lower-cased, for as long as the registry has seen no write. Asking the store's change count takes
// its file lock, so it is asked again only after this process wrote or a short while passed (another
// process's change is seen within that while).
constexpr auto kMatchRecheck = std::chrono::milliseconds(500);

// The lock guards all the fields. `keywords` may be used only while both `enabled` and `valid`
// hold; `changeCount` is the store's count the text was read under, while `localWrites` and
// `checkedAt` decide whether that count must be asked for again.
struct MatchCache {
  std::mutex lock;
  bool enabled = false;  // from EVT_STARTED to quit
  bool valid = false;
  std::int64_t changeCount = 0;
  std::int64_t localWrites = 0;
  std::chrono::steady_clock::time_point checkedAt;
  std::u16string keywords;
};

MatchCache& Match() {
  static MatchCache cache;
  return cache;
}

// Tries three steps, cheapest first: the cached text as it is, the cached text after the store's
// count proves unchanged, and a new read. The lock is not held during the registry calls, so two
// threads may read at once; each stores its text together with the count it was read under.
std::u16string MatchKeywords() {
  MatchCache& cache = Match();
  const auto now = std::chrono::steady_clock::now();
  // Taken before the count: a write in between makes the next question look again.
  const std::int64_t localWrites = plat::registry::RegistryLocalWriteCount();
  {
    std::lock_guard<std::mutex> lock(cache.lock);
    // With the text checked at 0 ms and no local write since, a call at 400 ms returns here, while
    // one at 600 ms goes on to ask for the count.
    if (cache.enabled && cache.valid && cache.localWrites == localWrites && now - cache.checkedAt < kMatchRecheck)
      return cache.keywords;
  }
  std::int64_t count = 0;
  const bool counted = orv::Succeeded(plat::registry::RegistryGetChangeCount(&count));
  {
    std::lock_guard<std::mutex> lock(cache.lock);
    // The store has not changed, so only the time and the local write number are renewed, which
    // opens the short path for another 500 ms.
    if (cache.enabled && counted && cache.valid && cache.changeCount == count) {
      cache.localWrites = localWrites;
      cache.checkedAt = now;
      return cache.keywords;
    }
  }
  std::u16string keywords = plat::text::ToLower(ReadMatchText());
  // Kept only when nothing was written around the read (the read itself may write the default).
  std::int64_t after = 0;
  // A count of 7 before and after the read lets the text be kept. If it is 8 afterwards, the text
  // is still returned but marked invalid, and the next call reads again.
  const bool unchanged = counted && orv::Succeeded(plat::registry::RegistryGetChangeCount(&after)) && after == count;
  std::lock_guard<std::mutex> lock(cache.lock);
  cache.valid = cache.enabled && unchanged;
  cache.changeCount = count;
  cache.localWrites = localWrites;
  cache.checkedAt = now;
  cache.keywords = keywords;
  return keywords;
}

// Drops the cached text in both directions, so switching on starts with a new read. While off,
// each call of MatchKeywords goes to the registry.
void KeepMatchKeywords(bool keep) {
  std::lock_guard<std::mutex> lock(Match().lock);
  Match().enabled = keep;
  Match().valid = false;
}

// Looks for each part between semicolons as a plain substring: "podcast;news" matches a text
// holding either word. Spaces around a semicolon are not trimmed and case is not folded, so the
// caller passes both texts lower-cased.
bool KeywordIn(const std::u16string& text, const std::u16string& keywords) {
  std::size_t start = 0;
  // After the last part `start` is size + 1, which ends the loop; a trailing semicolon gives one
  // more, empty part.
  while (start <= keywords.size()) {
    std::size_t end = keywords.find(u';', start);
    if (end == std::u16string::npos) end = keywords.size();
    // Empty parts are skipped because an empty string is found in any text, so ";;" would turn
    // everything into a podcast.
    if (end > start && text.find(keywords.substr(start, end - start)) != std::u16string::npos) return true;
    start = end + 1;
  }
  return false;
}

// The 4-byte word a decision request carries.
bool DecisionWord(void* out, const std::uint32_t* outSize) { return out && outSize && *outSize == 4; }

// The caller must have checked the buffer with DecisionWord first.
void WriteWord(void* out, std::uint32_t value) { std::memcpy(out, &value, sizeof value); }

// The playing item (or the entry's) when it is a podcast.
bool PodcastAt(std::int32_t index) {
  orv::MediaItem* item = PlaylistItem(index);
  const bool podcast = IsPodcastItem(item);
  if (item) item->Release();
  return podcast;
}

// Settings are loaded when the dialog opens and written only on OK; Cancel ends it with 0 and
// leaves the registry alone.
intptr_t PodcastDialogProc(ui::HWND dialog, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  switch (message) {
    case ui::WM_INITDIALOG: {
      g_activation = plat::shell::SHACTIVATEINFO{};
      InitFullScreenDialog(dialog, 0);
      dlg::SetDlgItemText(dialog, kMatchEdit, ReadMatchText().c_str());
      dlg::CheckDlgButton(dialog, kSkipCheck, GetPluginDword(kSkipValue, 1) ? dlg::BST_CHECKED : 0);
      dlg::CheckDlgButton(dialog, kResumeCheck, GetPluginDword(kResumeValue, 1) ? dlg::BST_CHECKED : 0);
      dlg::CheckDlgButton(dialog, kNoAdvanceCheck, GetPluginDword(kNoAdvanceValue, 0) ? dlg::BST_CHECKED : 0);
      // The control stays hidden, and its state is neither loaded nor saved.
      ui::ShowWindow(dlg::GetDlgItem(dialog, kPcstCheck), ui::SW_HIDE);
      plat::shell::SHSipPreference(dialog, plat::shell::SIP_UP);
      return 1;
    }
    case ui::WM_COMMAND: {
      const auto id = static_cast<int>(wParam & 0xFFFF);
      // The high word of wParam is the notification code. Selecting the whole text on focus lets
      // typing replace it.
      if (id == kMatchEdit && ((wParam >> 16) & 0xFFFF) == plat::controls::EN_SETFOCUS) {
        ui::SendMessage(dlg::GetDlgItem(dialog, kMatchEdit), plat::controls::EM_SETSEL, 0, -1);
        return 1;
      }
      if (id == dlg::IDOK) {
        std::u16string text = ui::GetWindowTextString(dlg::GetDlgItem(dialog, kMatchEdit));
        // Escape empties the field: an empty text would quietly stop every tag from marking a podcast.
        if (text.empty()) {
          SuiteMessageBox(dialog, kEmptyMatchText);
          ui::SetFocus(dlg::GetDlgItem(dialog, kMatchEdit));
          return 1;
        }
        if (text.size() > kPluginStringChars) text.resize(kPluginStringChars);
        SetPluginString(kMatchValue, text);
        SetPluginDword(kSkipValue, dlg::IsDlgButtonChecked(dialog, kSkipCheck) ? 1 : 0);
        SetPluginDword(kResumeValue, dlg::IsDlgButtonChecked(dialog, kResumeCheck) ? 1 : 0);
        SetPluginDword(kNoAdvanceValue, dlg::IsDlgButtonChecked(dialog, kNoAdvanceCheck) ? 1 : 0);
        dlg::EndDialog(dialog, 1);
        return 1;
      }
      if (id == dlg::IDCANCEL) {
        dlg::EndDialog(dialog, 0);
        return 1;
      }
      return 0;
    }
    // The remaining messages go to the shared dialog handling with the activation record that
    // WM_INITDIALOG reset; no answer from it becomes 0, meaning not handled.
    default: return HandleDialogShellMessage(dialog, message, wParam, lParam, &g_activation, false).value_or(0);
  }
}

}  // namespace

// A keyword in one of the listed tags is enough. Otherwise the flag counts as soon as it can be
// read as an integer; its value is not looked at. With an empty keyword text only the flag
// decides.
bool IsPodcastItem(orv::MediaItem* item) {
  if (!item) return false;
  const std::u16string keywords = MatchKeywords();
  if (!keywords.empty()) {
    for (orv::TagId tag : kKeywordTags) {
      if (std::optional<std::u16string> text = ItemString(item, tag); text && KeywordIn(plat::text::ToLower(*text), keywords))
        return true;
    }
  }
  std::int32_t flag = 0;
  return orv::Succeeded(item->GetInt(kPodcastFlag, &flag));
}

namespace {

// A podcast whose subtype is none or the general one.
bool NeedsPodcastSubtype(orv::MediaItem* source) {
  // The subtype is tested first, so an item with a specific one is turned away without any keyword
  // search. A failed read counts as no subtype.
  orv::Guid subtype{};
  if (orv::Succeeded(source->GetGuid(orv::TAG_MEDIASUBTYPE, &subtype)) && subtype != kGeneralSubtype) return false;
  return IsPodcastItem(source);
}

}  // namespace

void MarkPodcastSubtype(orv::MediaItem* source, orv::MediaItem* target) {
  if (!source || !target) return;
  if (NeedsPodcastSubtype(source)) target->SetGuid(orv::TAG_MEDIASUBTYPE, &orv::kMediaSubtypePodcastGuid);
}

// Both cases set the podcast subtype as the value to compare. For everything else an operator is
// attached to the same tag: equality with the negation bit added.
void AddPodcastSubtypeMatch(orv::MediaItem* query, bool onlyPodcasts) {
  if (!query) return;
  query->SetGuid(orv::TAG_MEDIASUBTYPE, &orv::kMediaSubtypePodcastGuid);
  if (!onlyPodcasts) {
    const std::int32_t op = orv::kQueryOperatorGuidEqual | static_cast<std::int32_t>(orv::kQueryNegated);
    query->SetValue(orv::TAG_QUERY_OPERATOR, static_cast<std::int32_t>(orv::TAG_MEDIASUBTYPE), &op, sizeof op);
  }
}

// Does nothing unless a library is held. `added` stays null when the event has no detail, and such
// an event is dropped.
void PodcastOnLibraryEvent(std::int32_t event, void*, const char16_t* source, const void* detail) {
  orv::MediaLibrary* library = g_library.load();
  if (!library) return;
  if (event == orv::EVT_LIBRARY_ITEM_ADDED) {
    orv::MediaItem* added = nullptr;
    if (detail)
      std::memcpy(&added, static_cast<const std::uint8_t*>(detail) + orv::kItemAddedDetailItemOffset, sizeof added);
    // The stored row is opened only for a podcast to mark: a scan stores many files, and few are.
    if (!source || !added || !NeedsPodcastSubtype(added)) return;
    orv::MediaItem* stored = nullptr;
    if (orv::Succeeded(library->OpenItem(source, 1, 3, &stored)) && stored) {
      stored->SetGuid(orv::TAG_MEDIASUBTYPE, &orv::kMediaSubtypePodcastGuid);
      stored->Release();  // stores the subtype
    }
    return;
  }
  if (event == orv::EVT_LIBRARY_OPENED || event == orv::EVT_LIBRARY_STATUS_CHANGED || event == orv::EVT_LIBRARY_CLOSED)
    RefreshSharedLibraryStatus(library);
}

// With the probe bit set the answer only says whether the code is one handled here, without
// looking at settings or items. Otherwise 0 means a decision was made, and E_FAIL that this
// handler has none.
std::int32_t PodcastHandlerOnRequest(std::uint32_t code, void*, std::uint32_t, void* out, std::uint32_t* outSize) {
  if (code & orv::HOSTREQ_PROBE) {
    switch (code & ~orv::HOSTREQ_PROBE) {
      case 0:
      case orv::HOSTREQ_SKIP_ENTRY:
      case orv::HOSTREQ_PLAY_STATE:
      case orv::HOSTREQ_AUTO_RESUME:
      case orv::HOSTREQ_FORGET_RESUME: return 0;
      default: return orv::E_FAIL;
    }
  }
  switch (code) {
    case orv::HOSTREQ_SKIP_ENTRY:
      // This request is answered by the return value alone. The setting is read first, so the
      // playlist item is not fetched when skipping is off.
      if (!GetPluginDword(kSkipValue, 1)) return orv::E_FAIL;
      return PodcastAt(CurrentPlaylistIndex(kRecord)) && ShuffleOn(kRecord) ? 0 : orv::E_FAIL;
    case orv::HOSTREQ_PLAY_STATE:
      // Only the decision whether to advance; the reports of the state carry no out word.
      if (!DecisionWord(out, outSize) || !GetPluginDword(kNoAdvanceValue, 0) || !PodcastAt(-1)) return orv::E_FAIL;
      WriteWord(out, 0);
      return 0;
    // This and the next request hang on the same setting, on by default: 1 here asks to resume, 0
    // there asks not to forget the position.
    case orv::HOSTREQ_AUTO_RESUME:
      if (!DecisionWord(out, outSize) || !GetPluginDword(kResumeValue, 1) || !PodcastAt(-1)) return orv::E_FAIL;
      WriteWord(out, 1);
      return 0;
    case orv::HOSTREQ_FORGET_RESUME:
      if (!DecisionWord(out, outSize) || !GetPluginDword(kResumeValue, 1) || !PodcastAt(-1)) return orv::E_FAIL;
      WriteWord(out, 0);
      return 0;
    default: return orv::E_FAIL;
  }
}

// Acts once, at EVT_STARTED while no library is held. The pointer is stored before subscribing
// because the event callback returns at once without it, and the cache is on before the first
// added item arrives.
std::int32_t PodcastHandlerOnNotify(std::uint32_t event, void*, std::uint32_t, void*, std::uint32_t) {
  if (event != orv::EVT_STARTED || g_library.load()) return -1;
  orv::MediaLibrary* library = GetLibrary();
  if (!library) return -1;
  g_library.store(library);
  KeepMatchKeywords(true);
  for (std::int32_t e : kLibraryEvents) library->Subscribe(e, 0, PodcastOnLibraryEvent, nullptr);
  RefreshSharedLibraryStatus(library);
  return -1;
}

std::int32_t PodcastHandlerInit() {
  if (Record(kRecord).hostCall && !g_handlerAdded) {
    g_handlerAdded = AddRequestHandler(Record(kRecord).hostCall, PodcastHandlerOnRequest) >= 0;
  }
  return 0;
}

// Unsubscribes while the library pointer is still held, then clears it before releasing the
// reference taken at start.
void PodcastHandlerQuit() {
  if (g_handlerAdded) {
    RemoveRequestHandler(HostCall, PodcastHandlerOnRequest);
    g_handlerAdded = false;
  }
  if (orv::MediaLibrary* library = g_library.load()) {
    for (std::int32_t e : kLibraryEvents) library->Unsubscribe(e, 0, PodcastOnLibraryEvent, nullptr);
    g_library.store(nullptr);
    library->Release();
  }
  KeepMatchKeywords(false);
}

void PodcastHandlerConfig(ui::HWND parent) {
  HostCall(orv::HOSTMSG_BEFORE_DIALOG, nullptr, 0, nullptr, 0);
  dlg::DialogBoxParam(kModuleName, 111, parent, PodcastDialogProc, 0);
}

void PodcastHandlerAbout(ui::HWND parent) {
  SuiteMessageBox(parent, 122);
}

}  // namespace gen_suite
