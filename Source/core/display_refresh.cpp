/*
 * Brings the skin view, the window words and the title event up to date with the playing decoder
 * or, while stopped, with the file that would resume. The stopped path shows a resume time once
 * per file, remembered in shownFile_; the playing path clears that memory, moves positionMs_ on
 * and reports the markers passed. Skin view calls are made under lock_, while requests to the core
 * are made outside it.
 */
#include "core/display_refresh.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/core_strings.h"
#include "core/player_core.h"
#include "metadata/tag_id.h"
#include "platform/sync/waitable.h"
#include "platform/text/case.h"
#include "platform/text/format.h"
#include "platform/time/time.h"
#include "platform/ui/window.h"

namespace orv {
namespace {

// Window words of the skin view's window that its controls read: position and length in ms.
constexpr int kSkinWordPosition = 4;
constexpr int kSkinWordLength = 8;
// Characters a formatted song title may take.
constexpr size_t kTitleLimit = 1024;

struct Clock {
  int32_t hours = 0, minutes = 0, seconds = 0;
};

// 3725000 ms gives 1, 2 and 5. Zero and negative times, such as the -1 left when no resume is
// wanted, give 0:00:00.
Clock ClockOf(int32_t ms) {
  if (ms <= 0) return {};
  const int32_t total = ms / 1000;
  return {total / 3600, total / 60 % 60, total % 60};
}

}  // namespace

bool FormatSongTitle(MediaItem& item, const char16_t* format, std::u16string* out) {
  ComPtr<MediaItemEx> ex;
  if (Failed(item.QueryInterface(kIID_MediaItemEx, reinterpret_cast<void**>(ex.put()))) || !ex) return false;
  Bstr text = nullptr;
  // Starts nonzero, so a call that leaves it unwritten does not count as complete.
  int32_t missing = -1;
  const HRESULT hr = ex->Format(1, kTitleLimit, format, &text, &missing);
  // The text is handed out even when a field is missing; the result alone tells the caller so.
  if (Succeeded(hr)) out->assign(plat::text::BstrView(text).substr(0, kTitleLimit));
  plat::text::SysFreeString(text);
  return Succeeded(hr) && missing == 0;
}

void ShowTitleMarkAsDash(std::u16string& text) {
  std::replace(text.begin(), text.end(), u'\u00AC', u'-');
}

void DisplayRefresh::Update() {
  if (core_.shutDown_) return;
  const plat::ui::HWND skin = core_.GetSkinWindow();
  DecModule* decoder = core_.CurrentDecoder();
  if ((core_.state_ & kStatePlaying) && decoder)
    RefreshPlaying(*decoder, skin);
  else
    RefreshStopped(skin);
  core_.SendPlayerEvent(27, static_cast<intptr_t>(plat::time::GetTickCount()));
  core_.SendPlayerEvent(1, core_.settings_.scrollTitle);
}

void DisplayRefresh::RefreshStopped(plat::ui::HWND skin) {
  if (skin) {
    plat::ui::SetWindowLong(skin, kSkinWordLength, -1);
    plat::ui::SetWindowLong(skin, kSkinWordPosition, 0);
  }
  std::u16string file = core_.GetCurrentFile();
  if (file.empty() && core_.playlist_) {
    std::u16string path;
    const int32_t index = core_.playlist_->GetCurrentPath(&path);
    if (!path.empty()) {
      std::u16string name = core_.playlist_->GetEntryDisplayName(index);
      core_.SwitchCurrentItem(&path, &name);
      file = core_.GetCurrentFile();
    }
  }
  // The resume time is shown once for each file that becomes current while stopped.
  if (plat::text::EqualsNoCase(file, shownFile_)) return;
  shownFile_ = file;

  // A negative answer to either request falls back on the core's own value. When resuming is not
  // wanted, the position is not asked for at all.
  int32_t wanted = 0;
  if (core_.Request(CoreRequest::AutoResume, nullptr, 0, &wanted, sizeof wanted) < 0)
    wanted = core_.settings_.autoResume;
  int32_t position = -1;
  if (wanted && core_.Request(CoreRequest::ResumePosition, nullptr, 0, &position, sizeof position) < 0)
    position = core_.GetResumePosition();
  const Clock at = ClockOf(position);
  plat::sync::CriticalSectionLock lock(lock_);
  if (core_.skinView_) {
    core_.skinView_->UpdateTime(0, at.hours, at.minutes, at.seconds);
    core_.skinView_->UpdatePlayState();
  }
}

void DisplayRefresh::RefreshPlaying(DecModule& decoder, plat::ui::HWND skin) {
  auto decoderLength = [&] { return decoder.getLength ? decoder.getLength() : 0; };
  const int32_t index = core_.playlist_ ? core_.playlist_->GetCurrentIndex() : -1;
  // Index 0 gives "1. "; titleStart marks where the number ends, so the bare title can be cut out
  // again below.
  std::u16string text = index >= 0 ? plat::text::Format(u"%d. ", index + 1) : std::u16string();
  const size_t titleStart = text.size();
  bool useTitle = false;
  int32_t length = 0;
  if (!core_.settings_.readTitles) {
    const std::u16string file = core_.GetCurrentFile();
    const size_t slash = file.rfind(u'/');
    text += slash == std::u16string::npos ? file : file.substr(slash + 1);
    length = decoderLength();
    useTitle = true;
  } else if (plat::sync::WaitForSingleObject(*core_.trackChangedEvent_, 0) == plat::sync::WAIT_OBJECT_0) {
    // The zero timeout polls the event without waiting. Unless it is signalled, useTitle stays
    // false and no title is sent.
    MediaItemRef item = core_.currentItem_;
    int32_t entries = 0;
    if (item && Succeeded(item->GetCount(&entries)) && entries > 0) {
      std::u16string title;
      const bool formatted = FormatSongTitle(*item.get(), core_.settings_.songTitleFormat, &title);
      text += title;
      // A number with an empty title still counts and gets the unknown-title text; a title lacking
      // a field is not sent.
      useTitle = formatted && !text.empty();
      int32_t stored = 0;
      if (ItemGetInt(*item.get(), TAG_LENGTH, 0, &stored)) {
        length = stored;
        // A negative stored length makes the decoder the source, and a positive answer is saved in
        // the item for later reads.
        if (length < 0) {
          length = decoderLength();
          if (length > 0) ItemSetInt(*item.get(), TAG_LENGTH, 0, length);
        }
      }
    }
  }

  if (useTitle) {
    if (text.size() == titleStart) {
      text += CoreText(kStrUnknownTitle);
    } else {
      // The playlist gets the title without number or length and with its mark intact, so this
      // comes before the steps below.
      const std::u16string title = text.substr(titleStart);
      plat::sync::CriticalSectionLock lock(core_.currentFileLock_);
      if (core_.playlist_) core_.playlist_->UpdateEntryInfo(-1, core_.currentFile_, &title, length);
    }
    // 225000 ms gives " <03:45>". Minutes are not split into hours: 3725000 ms gives " <62:05>".
    if (length > 0) text += plat::text::Format(u" <%02i:%02i>", length / 60000, length / 1000 % 60);
    ShowTitleMarkAsDash(text);
    core_.SendPlayerEvent(6, reinterpret_cast<intptr_t>(text.c_str()));
  }

  const int32_t output = decoder.getOutputTime ? decoder.getOutputTime() : 0;
  const int32_t total = decoderLength();
  if (skin) plat::ui::SetWindowLong(skin, kSkinWordLength, total);
  if (output != core_.positionMs_) {
    // Handlers add and remove markers through host messages, which run under coreLock; they hear of the
    // passed ones only after it is left.
    std::vector<int32_t> passed;
    {
      plat::sync::CriticalSectionLock lock(core_.coreLock_);
      // Going from 1000 to 1500 passes a marker at 1500 but not one at 1000, and a jump backwards
      // passes none. The old position is needed here, so positionMs_ changes only afterwards.
      for (const auto& [id, at] : core_.positionMarkers_)
        if (core_.positionMs_ < at && at <= output) passed.push_back(id);
    }
    {
      plat::sync::CriticalSectionLock lock(core_.currentFileLock_);
      core_.positionMs_ = output;
    }
    if (skin) plat::ui::SetWindowLong(skin, kSkinWordPosition, output);
    for (int32_t id : passed) core_.Request(CoreRequest::PositionMarker, &id, sizeof id);
  }
  const int32_t seconds = total / 1000;
  const Clock at = ClockOf(output);
  {
    plat::sync::CriticalSectionLock lock(lock_);
    if (core_.skinView_) {
      // The sign carries seekability: a 225 second track that cannot be sought is passed as -225.
      core_.skinView_->UpdateTime((decoder.flags & DEC_FLAG_SEEKABLE) ? seconds : -seconds, at.hours, at.minutes,
                                  at.seconds);
      core_.skinView_->UpdatePlayState();
    }
  }
  // Lets the next stopped refresh show the resume time even if the file is still the same.
  shownFile_.clear();
}

}  // namespace orv
