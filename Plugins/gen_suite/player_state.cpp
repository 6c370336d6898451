/*
 * Mirrors what the player is doing into registry values of the current user, where other programs
 * can read it. PlayerStateInit adds PlayerStateOnRequest as a handler, and from then on the host's
 * requests drive every write: play state and remote-query answers are merged into one "State"
 * word, a starting track supplies its texts and length, and a position marker moved on about every
 * second keeps the elapsed time fresh. The shared record g holds the current word, the marker and
 * the track length between requests. Quit deletes the published values except "Position".
 */
#include "gen_suite/player_state.h"

#include <cstring>
#include <string>

#include "gen_suite/host.h"
#include "gen_suite/plugin_settings.h"
#include "platform/device/device.h"
#include "platform/registry/registry.h"
#include "platform/registry/state.h"
#include "platform/text/format.h"
#include "platform/ui/window.h"
#include "pluginapi/host_requests.h"
#include "pluginapi/system_string.h"
#include "pluginapi/tag_ids.h"

namespace gen_suite {

namespace {

namespace reg = plat::registry;

constexpr const char16_t* kStateKey = kPlayerStateKey;
constexpr char16_t kEnabledSetting[] = u"PlayerStateNotifications";

// Both bits clear means stopped, or resumed and not yet reported as playing again.
constexpr std::uint32_t kPlayingBit = 0x200000;
constexpr std::uint32_t kPausedBit = 0x400000;
constexpr std::uint32_t kPlayBits = kPlayingBit | kPausedBit;

// The main window keeps the position in milliseconds in this window word.
constexpr int kPositionWord = 4;
// In milliseconds like the window's position, so markers lie one second apart.
constexpr std::int32_t kMarkerStep = 1000;
constexpr std::int32_t kNoMarker = -1;
constexpr std::uint32_t kRemoteTimeRemaining = 137;
// STATUS_CHANGING's player event that carries the display title.
constexpr std::uint32_t kEventDisplayTitle = 6;

// Each remote query and where its answer sits in "State", in the order they are all asked.
struct QueryBits {
  std::uint32_t code;
  int shift;
  // The mask applies after the shift, so it is given in the bits of "State" itself.
  std::uint32_t mask;
};
// The masks neither overlap each other nor reach the play bits at 0x200000 and 0x400000; a new row
// needs bits that are still free.
constexpr QueryBits kQueries[] = {{110, 0, 0xFF},     {140, 8, 0xFF00},   {131, 16, 0x10000}, {132, 17, 0x20000},
                                  {112, 18, 0x40000}, {106, 19, 0x80000}, {108, 20, 0x100000}};

struct TextValue {
  const char16_t* name;
  orv::TagId tag;
};
// A name added here also belongs in kClearedValues, or quit leaves its value behind.
constexpr TextValue kTextValues[] = {{u"WM/OriginalArtist", orv::TAG_DERIVED_TRACK_ARTIST},
                                     {u"WM/AlbumArtist", orv::TAG_DERIVED_ALBUM_ARTIST},
                                     {u"WM/AlbumTitle", orv::TAG_ALBUM},
                                     {u"WM/Genre", orv::TAG_GENRE},
                                     {u"Title", orv::TAG_TITLE},
                                     {u"WM/TrackNumber", orv::TAG_TRACK_NUMBER}};

// What quit takes away; "Position" stays.
constexpr const char16_t* kClearedValues[] = {
    u"WM/OriginalArtist", u"WM/AlbumArtist", u"WM/AlbumTitle", u"WM/Genre",       u"Title", u"WM/TrackNumber",
    u"Bitrate",           u"TotalDuration",  u"Elapsed",       u"FormattedTitle", u"State"};

struct PublisherState {
  // Holds the last "State" written, so a few bits can change without reading the registry back.
  std::uint32_t stateWord = 0;
  bool publishing = false;  // the user interface is up: the remote-query bits are published too
  bool registered = false;
  // The id of the one marker this module has set. PublishPosition also takes it as the sign that
  // the position is being followed.
  std::int32_t marker = kNoMarker;
  // Length of the current track in the unit of the position, or -1 when the track gives none.
  std::int32_t totalDuration = -1;
};
PublisherState g;

std::int32_t Call(std::uint32_t id, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  return HostCallOf(kPlayerStateRecord, id, in, inSize, out, outSize);
}

void BrokerSetDword(const char16_t* name, std::uint32_t value) {
  reg::RegistrySetDWORD(reg::HKEY_CURRENT_USER, kStateKey, name, value);
}

void BrokerDeleteValue(const char16_t* name) { reg::RegistryDeleteValue(reg::HKEY_CURRENT_USER, kStateKey, name); }

// A failed query reads as 0, so its bits in "State" are cleared rather than left at an older
// answer.
std::uint32_t RunRemoteQuery(std::uint32_t code) {
  std::uint32_t answer = 0;
  if (Call(orv::HOSTMSG_RUN_COMMAND, &code, sizeof code, &answer, sizeof answer) < 0) return 0;
  return answer;
}

std::int32_t CurrentPosition() {
  return static_cast<std::int32_t>(plat::ui::GetWindowLong(Record(kPlayerStateRecord).hwndParent, kPositionWord));
}

// Replaces only the bits in the mask, then writes the whole word. Pausing with 0x200005 stored,
// value 0x400000 and mask 0x600000 gives 0x400005: the play bits change and the query bits stay.
// Bits of the value outside the mask are dropped, so a too large answer cannot spill into its
// neighbours.
void SetPublishedStateBits(std::uint32_t value, std::uint32_t mask) {
  g.stateWord = (g.stateWord & ~mask) | (value & mask);
  BrokerSetDword(u"State", g.stateWord);
}

void PublishQueryState(std::uint32_t code) {
  // Nothing is asked until the user interface is ready. The play bits do not pass through here and
  // are published earlier too.
  if (!g.publishing) return;
  for (const QueryBits& q : kQueries) {
    if (q.code == code) {
      SetPublishedStateBits(RunRemoteQuery(code) << q.shift, q.mask);
      return;
    }
  }
}

void PublishAllQueryStates() {
  for (const QueryBits& q : kQueries) PublishQueryState(q.code);
}

// The old marker goes first, so at most one of ours is set. The new one lies a second past the
// current position: at 42300 it is set to 43300. If adding it fails, g.marker stays kNoMarker and
// PublishPosition removes "Elapsed" until a later call succeeds.
void RearmPositionMarker(bool arm) {
  if (g.marker != kNoMarker) {
    std::int32_t id = g.marker;
    Call(orv::HOSTMSG_REMOVE_POSITION_MARKER, &id, sizeof id, nullptr, 0);
    g.marker = kNoMarker;
  }
  if (!arm) return;
  std::int32_t at = CurrentPosition() + kMarkerStep;
  std::int32_t id = kNoMarker;
  if (Call(orv::HOSTMSG_ADD_POSITION_MARKER, &at, sizeof at, &id, sizeof id) >= 0) g.marker = id;
}

void PublishPosition() {
  const std::int32_t position = CurrentPosition();
  const bool remaining = (RunRemoteQuery(kRemoteTimeRemaining) & 1) != 0;
  // Without a marker or with a negative position there is no time worth showing, so "Elapsed" is
  // removed; "Position" keeps its last value.
  if (g.marker == kNoMarker || position < 0) {
    BrokerDeleteValue(u"Elapsed");
    return;
  }
  BrokerSetDword(u"Position", static_cast<std::uint32_t>(position));
  std::int32_t elapsed = position;
  // A missing length is held as -1, so the remaining time of a stream reads 0.
  if (remaining) elapsed = position > g.totalDuration ? 0 : g.totalDuration - position;
  BrokerSetDword(u"Elapsed", static_cast<std::uint32_t>(elapsed));
}

// The key for several writes in a row; HKEY{} when it cannot be opened or made.
reg::HKEY CreateStateKey() {
  reg::HKEY key{};
  return reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, kStateKey, &key) == reg::ERROR_SUCCESS ? key : reg::HKEY{};
}

void WriteText(reg::HKEY key, const char16_t* name, const std::u16string& text) {
  // The size is in bytes and includes the closing zero, as REG_SZ expects: "Rock" takes (4 + 1) *
  // 2 = 10.
  reg::RegSetValueEx(key, name, reg::REG_SZ, text.c_str(),
                     static_cast<reg::DWORD>((text.size() + 1) * sizeof(char16_t)));
}

// A null title deletes the value, so readers can tell no title from an empty one.
void PublishFormattedTitle(const char16_t* text) {
  reg::HKEY key = CreateStateKey();
  if (key == reg::HKEY{}) return;
  if (text)
    WriteText(key, u"FormattedTitle", text);
  else
    reg::RegDeleteValue(key, u"FormattedTitle");
  reg::RegCloseKey(key);
}

// A tag that is there but holds a null string counts as found and reads as empty. When the tag is
// missing, *out is left as it was. The string received is freed here in both cases.
bool ReadText(orv::MediaItem* item, orv::TagId tag, std::u16string* out) {
  orv::Bstr text = nullptr;
  const bool found = item->GetString(tag, &text) >= 0;
  if (found) out->assign(text ? text : u"");
  plat::text::SysFreeString(text);
  return found;
}

// The tag holds bits per second; a kilobit is 1000 of them, as every decoder reports it.
std::u16string BitrateText(std::int32_t bitsPerSecond) {
  // The division drops the rest: 128000 gives "128Kbps", 1411200 gives "1411Kbps" and 999 stays
  // "999bps".
  return bitsPerSecond >= 1000 ? plat::text::Format(u"%dKbps", bitsPerSecond / 1000)
                               : plat::text::Format(u"%dbps", bitsPerSecond);
}

// Each value is either written or deleted, so nothing of the previous track remains when the new
// one lacks a tag.
void PublishTrackInfo(orv::MediaItem* item) {
  reg::HKEY key = CreateStateKey();
  if (key == reg::HKEY{}) return;
  for (const TextValue& v : kTextValues) {
    std::u16string text;
    bool found = ReadText(item, v.tag, &text);
    // Only the title has a substitute: the display title is tried before the value is deleted.
    if (!found && v.tag == orv::TAG_TITLE) found = ReadText(item, orv::TAG_DISPLAY_TITLE, &text);
    if (found)
      WriteText(key, v.name, text);
    else
      reg::RegDeleteValue(key, v.name);
  }
  std::int32_t number = 0;
  if (item->GetInt(orv::TAG_BIT_RATE, &number) >= 0)
    WriteText(key, u"Bitrate", BitrateText(number));
  else
    reg::RegDeleteValue(key, u"Bitrate");
  if (item->GetInt(orv::TAG_LENGTH, &number) >= 0) {
    reg::RegSetValueEx(key, u"TotalDuration", reg::REG_DWORD, &number, sizeof number);
    // Kept for PublishPosition, which works out the remaining time from it; a track without a
    // length must reset it, or the previous track's length would be used.
    g.totalDuration = number;
  } else {
    reg::RegDeleteValue(key, u"TotalDuration");
    g.totalDuration = -1;
  }
  reg::RegCloseKey(key);
}

void ClearPublishedState() {
  reg::HKEY key{};
  // Opens the key instead of creating it, so quitting does not make an empty key where there was
  // none.
  if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, kStateKey, &key) != reg::ERROR_SUCCESS) return;
  for (const char16_t* name : kClearedValues) reg::RegDeleteValue(key, name);
  reg::RegCloseKey(key);
}

// Has to name the same codes as the switch in PlayerStateOnRequest, as probes are answered from
// here; 0 is the probe without a code.
bool Takes(std::uint32_t code) {
  switch (code) {
    case 0:
    case orv::HOSTREQ_STOPPED:
    case orv::HOSTREQ_PLAYING:
    case orv::HOSTREQ_PAUSE:
    case orv::HOSTREQ_RESUME:
    case orv::HOSTREQ_PLAY_STATE:
    case orv::HOSTREQ_POSITION_MARKER:
    case orv::HOSTREQ_SEEKED:
    case orv::HOSTREQ_UI_READY:
    case orv::HOSTREQ_STATUS_CHANGING:
    case orv::HOSTREQ_QUERY_CHANGED:
    case orv::HOSTREQ_TRACK_STARTING: return true;
    default: return false;
  }
}

// Only an exact four-byte input is accepted; otherwise *out is untouched and the caller skips the
// request.
bool ReadWord(const void* in, std::uint32_t inSize, std::uint32_t* out) {
  if (!in || inSize != sizeof *out) return false;
  std::memcpy(out, in, sizeof *out);
  return true;
}

}  // namespace

void PlayerStateAbout(orv::HWND owner) { SuiteMessageBox(owner, 633); }

// Answers 0 also when it declines to run: on an old system, with the setting at 0 (it defaults to
// 1) or without a host call. In those cases no handler is added and quit does nothing.
std::int32_t PlayerStateInit() {
  if (plat::device::OsVersionMajor() < 5) return 0;
  if (GetPluginDword(kEnabledSetting, 1) == 0) return 0;
  orv::HostCallFn call = Record(kPlayerStateRecord).hostCall;
  if (!call) return 0;
  // Init runs once after the library loads: the module starts from its load-time state.
  g = PublisherState{};
  g.registered = true;
  AddRequestHandler(call, PlayerStateOnRequest);
  return 0;
}

void PlayerStateQuit() {
  // A publisher that never started leaves the registry alone, values from elsewhere included.
  if (!g.registered) return;
  ClearPublishedState();
  if (orv::HostCallFn call = Record(kPlayerStateRecord).hostCall) RemoveRequestHandler(call, PlayerStateOnRequest);
  g.registered = false;
}

// Every request except a probe gets E_FAIL, even one that was acted on: this handler only watches.
// Input of an unexpected size is ignored.
std::int32_t PlayerStateOnRequest(std::uint32_t code, void* in, std::uint32_t inSize, void* out,
                                  std::uint32_t* outSize) {
  if (code & orv::HOSTREQ_PROBE) return Takes(code & ~orv::HOSTREQ_PROBE) ? 0 : orv::E_FAIL;
  std::uint32_t word = 0;
  switch (code) {
    case orv::HOSTREQ_UI_READY:
      // Must be set before the queries are published, because PublishQueryState returns at once
      // without it.
      g.publishing = true;
      PublishAllQueryStates();
      break;
    case orv::HOSTREQ_QUERY_CHANGED:
      if (ReadWord(in, inSize, &word)) PublishQueryState(word);
      break;
    case orv::HOSTREQ_STOPPED:
      SetPublishedStateBits(0, kPlayBits);
      // Drops the marker without setting a new one, so no further position is published by it
      // while stopped.
      RearmPositionMarker(false);
      break;
    case orv::HOSTREQ_PLAYING:
      SetPublishedStateBits(kPlayingBit, kPlayingBit);
      RearmPositionMarker(true);
      break;
    case orv::HOSTREQ_PAUSE:
      // The mask covers both play bits, so setting paused clears playing in the same write.
      SetPublishedStateBits(kPausedBit, kPlayBits);
      // Publishes the exact place of the pause; the last marker's value may be up to a second
      // behind.
      PublishPosition();
      break;
    case orv::HOSTREQ_RESUME: SetPublishedStateBits(0, kPlayBits); break;
    case orv::HOSTREQ_PLAY_STATE:
      // 3: the decoder is done but the writer still plays the track out (a short one, with gapless
      // playback, is done for the decoder at once); 2: that has ended too.
      if (ReadWord(in, inSize, &word) && (word == 2 || word == 3))
        SetPublishedStateBits(word == 3 ? kPlayingBit : 0, kPlayBits);
      break;
    case orv::HOSTREQ_SEEKED:
      // The old marker was set from the position before the seek, so it is replaced, but only
      // after publishing, which needs a marker to be present.
      PublishPosition();
      RearmPositionMarker(true);
      break;
    case orv::HOSTREQ_POSITION_MARKER:
      if (!ReadWord(in, inSize, &word)) break;
      // Another plug-in's marker publishes nothing, but ours still moves on from the current position.
      if (g.marker != kNoMarker && static_cast<std::int32_t>(word) == g.marker) PublishPosition();
      // Comes after the comparison above, since it replaces g.marker and the id just reported
      // would no longer match.
      RearmPositionMarker(true);
      break;
    case orv::HOSTREQ_STATUS_CHANGING:
      if (ReadWord(in, inSize, &word) && word == kEventDisplayTitle && out && outSize &&
          *outSize == sizeof(const char16_t*)) {
        const char16_t* text = nullptr;
        // Here `out` holds a pointer to the title text, which is read and not changed; the text
        // may be null.
        std::memcpy(&text, out, sizeof text);
        PublishFormattedTitle(text);
      }
      break;
    case orv::HOSTREQ_TRACK_STARTING:
      if (in && inSize == sizeof(orv::MediaItem*)) {
        orv::MediaItem* item = nullptr;
        // The input is the pointer to the item itself, copied out of the buffer. The item is used
        // during this call only and not released here.
        std::memcpy(&item, in, sizeof item);
        if (item) PublishTrackInfo(item);
      }
      break;
    default: break;
  }
  return orv::E_FAIL;
}

}  // namespace gen_suite
