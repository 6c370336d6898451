// The graph decoder: its record, the type filter, the slots and the video window.
#include "decoders/dshow/dshow_decoder.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <thread>

#include "decoders/dshow/capture_filter.h"
#include "platform/gdi/gdi.h"
#include "platform/ipc/named_event.h"
#include "platform/media/engine_formats.h"
#include "platform/registry/registry.h"
#include "platform/text/case.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "pluginapi/host_messages.h"
#include "pluginapi/window_messages.h"

namespace orv {
namespace {

namespace ui = plat::ui;
namespace reg = plat::registry;
namespace media = plat::media;
namespace gr = plat::media::graph_result;

constexpr const char16_t* kClassName = kDirectShowVideoClass;
constexpr char16_t kMutexName[] = u"OrvantoDirectShowPlugin1";
constexpr char16_t kExtensionsKey[] = u"Media Type\\Extensions";
constexpr char16_t kDescription[] = u"Media Files (DirectShow)";
// Extensions other decoders or the Windows Media host play better; matched as whole entries.
constexpr std::u16string_view kExcludedVideo = u".avi.3gp.3gpp.3g2.mp4.m4v.mov.wmv.wm.mpg.mpeg.ra.ram.rm.rmf.rmvb.sdp.";
// Both lists must end in a dot: a lookup searches for the extension plus a closing dot, so a last
// entry without one would not be found.
constexpr std::u16string_view kExcludedAudio = u".wma.wmv.asf.mp1.mp2.mp3.wav.";
constexpr std::size_t kFilterChars = 512;
// Checked before an entry is added, so the pattern can reach 255 + 2 + 64 = 321 characters. With
// the separating NUL and the 24 of the description that makes 346, which leaves room in
// kFilterChars for the closing NULs.
constexpr std::size_t kPatternLimit = 256;
constexpr std::uint32_t kMaxExtensionChars = 64;

constexpr ui::UINT kGraphNotify = ui::WM_USER + 20;
constexpr std::int32_t kKeepSetting = -666;
constexpr std::int32_t kPointerResult = static_cast<std::int32_t>(0x80004003u);
constexpr std::int32_t kFailResult = static_cast<std::int32_t>(0x80004005u);

// Window styles and flags the platform's headers do not name.
constexpr ui::UINT kRedrawOnResize = 0x0001 | 0x0002;  // CS_VREDRAW | CS_HREDRAW
constexpr ui::UINT kNoOwnerZOrder = 0x0200;
constexpr std::uint32_t kVideoChildStyle = 0x46000000;  // WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN

// Decoder control codes.
constexpr std::uint32_t kCtlLayoutChanged = 0x200B;
constexpr std::uint32_t kCtlIdleFlags = 0x6001;
constexpr std::uint32_t kCtlVideoRequest = 0x6002;

// Decoder host queries.
constexpr std::uint32_t kQueryVideoOn = 0, kQueryVideoOff = 1, kQueryVideoRect = 2, kQueryFullRect = 3,
                        kQueryFullScreenWanted = 4, kQueryFullScreenNow = 5, kQueryFullScreenMode = 6,
                        kQueryStretchMode = 7;

// The order matters: DirectShowIsPaused treats values below kRunning as paused, so an opening
// graph counts as paused and a closed one does not.
enum GraphState : std::int32_t { kOpening = 0, kPaused = 1, kRunning = 2, kClosed = 3 };

// State shared by the decoder's slots, the graph building and the window procedure. videoWindow
// outlives a graph: stopping hides it, and the next play uses it again.
struct State {
  ui::HWND videoWindow = nullptr;
  std::int32_t fullScreen = 0;
  std::int32_t lastVolume = 0;
  std::int32_t graphState = kClosed;
  std::unique_ptr<media::FilterGraph> graph;
  std::int32_t noVideo = 1;
  ui::HWND savedDrain = nullptr;
  bool classRegistered = false;
  bool typesRegistered = false;
  // The record keeps a pointer to this array, so it is refilled in place and must not move.
  std::array<char16_t, kFilterChars> typeFilter{};
};

State& S() {
  static State state;
  return state;
}

DecModule& Record();

DirectShowGraphHooks PlatformHooks() {
  return {&media::IsFilterGraphAvailable, &media::CreateFilterGraph, &media::ListEngineFormats};
}
DirectShowGraphHooks& Hooks() {
  static DirectShowGraphHooks hooks = PlatformHooks();
  return hooks;
}

// Without a host callback nothing is written to out, so callers set their variables to zero first
// and go on with those values.
std::int32_t HostQuery(std::uint32_t query, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  DecModule& m = Record();
  return m.hostQuery ? m.hostQuery(query, in, inSize, out, outSize) : 0;
}

std::uint32_t HostProperty(std::uint32_t code) {
  DecModule& m = Record();
  std::uint32_t value = 0;
  if (m.hostCall) m.hostCall(HOSTMSG_GET_PROPERTY, &code, sizeof code, &value, sizeof value);
  return value;
}

// -666 stands for the player's own setting.
std::int32_t PlayerSetting(std::int32_t value, std::uint32_t property) {
  return value == kKeepSetting ? static_cast<std::int32_t>(HostProperty(property)) : value;
}

// Whether the graph's renderer implements the audio control that `get` reads.
bool RendererTakes(std::int32_t (media::FilterGraph::*get)(std::int32_t*) const) {
  std::int32_t current = 0;
  // Errors other than kNotImplemented still count as implemented. A missing graph gives false,
  // which lets the volume and pan slots use the graph without a check of their own.
  return S().graph && ((*S().graph).*get)(&current) != gr::kNotImplemented;
}

// Only another holder keeps the name alive: the handle made here is closed at once. Another process
// probing at the same moment keeps it for microseconds, so the name must outlast a few looks.
bool MutexHeldElsewhere() {
  // Three looks about 20 ms apart must find the name in use; the first that does not ends the
  // search with false. A probe that cannot be created also counts as not held.
  for (int look = 0; look < 3; ++look) {
    if (look > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    plat::ipc::NamedEvent probe = plat::ipc::NamedEvent::Create(kMutexName, false, false);
    if (!probe.valid() || probe.error() != plat::ipc::ERROR_ALREADY_EXISTS) return false;
  }
  return true;
}

bool IsWholeEntry(std::u16string_view list, std::u16string_view extension) {
  // The extension carries its leading dot; an entry ends at the next dot.
  if (extension.empty()) return false;
  // The closing dot keeps partial names out: ".mp" becomes ".mp.", which the audio list does not
  // contain, while ".mp3." is found.
  const std::u16string needle = std::u16string(extension) + u'.';
  return list.find(needle) != std::u16string_view::npos;
}

bool TakenByAnotherDecoder(const std::u16string& extension) {
  DecModule& m = Record();
  if (!m.hostCall) return false;
  std::u16string name = extension;
  std::uint32_t taken = 0;
  m.hostCall(HOSTMSG_HAS_DECODER_FOR_EXT, name.data(), static_cast<std::uint32_t>((name.size() + 1) * 2), &taken,
             sizeof taken);
  return taken != 0;
}

bool TypesListed() {
  reg::HKEY key{};
  if (reg::RegOpenKeyEx(reg::HKEY_CLASSES_ROOT, kExtensionsKey, &key) != 0) return false;
  reg::RegCloseKey(key);
  return true;
}

// Builds the pattern, a NUL and the description in place, such as "*.ogg;*.flac", NUL, "Media
// Files (DirectShow)". The array must be zero on entry, as DirectShowGetModule leaves it: the
// zeros after the text end it, and with no usable extension they are the whole result.
void BuildTypeFilter(bool askHost) {
  State& s = S();
  std::u16string pattern;
  reg::HKEY key{};
  std::vector<std::u16string> names;
  if (reg::RegOpenKeyEx(reg::HKEY_CLASSES_ROOT, kExtensionsKey, &key) == 0) {
    reg::ReadSubKeyNames(key, &names);
    reg::RegCloseKey(key);
  }
  for (const std::u16string& name : names) {
    if (pattern.size() >= kPatternLimit) break;
    if (name.size() > kMaxExtensionChars) continue;  // longer than an extension can be
    const std::u16string extension = plat::text::ToLower(name);
    if (extension.empty() || IsWholeEntry(kExcludedVideo, extension) || IsWholeEntry(kExcludedAudio, extension))
      continue;
    if (askHost && TakenByAnotherDecoder(extension)) continue;
    pattern += (pattern.empty() ? u"*" : u";*") + extension;
  }
  if (pattern.empty()) return;
  const std::u16string filter = pattern + u'\0' + kDescription;
  std::copy(filter.begin(), filter.end(), s.typeFilter.begin());
}

ui::ATOM RegisterVideoClass() {
  ui::WNDCLASS wc;
  wc.style = kRedrawOnResize;
  wc.lpfnWndProc = &DirectShowWndProc;
  wc.hInstance = Record().hDllInstance;
  wc.hbrBackground = plat::gdi::GetStockObject(plat::gdi::WHITE_BRUSH);
  wc.lpszClassName = kClassName;
  return ui::RegisterClass(&wc);
}

bool HasVideo() { return S().graph && !S().noVideo; }

// ---- Full screen and placing -------------------------------------------------------------------------

void SetFullScreen(bool enter) {
  // Switches the graph in or out of full screen and reports the resulting state to the host, also
  // when nothing had to change. Without video it returns before doing either.
  State& s = S();
  if (!HasVideo()) return;
  bool now = false;
  s.graph->get_FullScreenMode(&now);
  if (enter) {
    if (!now) {
      // Saved just on an actual switch; a second entry would otherwise save the video window
      // itself as the earlier drain. The drain brings input made in full screen to the video
      // window, where a left click ends it.
      s.graph->get_MessageDrain(&s.savedDrain);
      s.graph->put_MessageDrain(s.videoWindow);
      s.graph->put_FullScreenMode(true);
      s.fullScreen = 1;
    }
  } else {
    s.graph->put_FullScreenMode(false);
    s.graph->put_MessageDrain(s.savedDrain);
    ui::UpdateWindow(s.videoWindow);
    ui::SetForegroundWindow(s.videoWindow);
    ui::SetFocus(s.videoWindow);
    s.fullScreen = 0;
  }
  std::uint32_t flag = static_cast<std::uint32_t>(s.fullScreen);
  HostQuery(kQueryFullScreenNow, &flag, sizeof flag, nullptr, 0);
}

// The full-screen decision of mode 2: a video larger than the area goes full screen, one that fits
// stays; without a size the wanted value stands.
bool DecideFullScreen(std::uint32_t mode, bool wanted, const ui::RECT& area) {
  if (mode == 1) return true;
  if (mode == 0) return false;
  if (mode != 2) return wanted;
  // In a 1280 x 720 area a 1920 x 1080 video goes full screen and a 640 x 480 one stays; a
  // reported 0 x 0 falls through to the wanted value.
  std::int32_t width = 0, height = 0;
  if (S().graph->GetVideoSize(&width, &height) != gr::kOk) return wanted;
  if (width > area.right - area.left || height > area.bottom - area.top) return true;
  if (width != 0 && height != 0) return false;
  return wanted;
}

// decide is true while a graph is being built and false for a layout change, which moves the
// window without touching full screen or announcing the video again. Without video there is
// nothing to place, and that counts as success.
std::int32_t PlaceVideo(bool decide) {
  State& s = S();
  if (!HasVideo()) return gr::kOk;
  std::uint32_t stretch = 0, mode = 0, wanted = 0;
  ui::RECT area{}, full{};
  HostQuery(kQueryStretchMode, nullptr, 0, &stretch, sizeof stretch);
  HostQuery(kQueryFullScreenMode, nullptr, 0, &mode, sizeof mode);
  HostQuery(kQueryVideoRect, nullptr, 0, &area, sizeof area);
  HostQuery(kQueryFullScreenWanted, nullptr, 0, &wanted, sizeof wanted);
  const bool fullScreen = decide ? DecideFullScreen(mode, wanted != 0, area) : false;
  HostQuery(kQueryFullRect, nullptr, 0, &full, sizeof full);
  if (decide) {
    ui::HWND window = s.videoWindow;
    HostQuery(kQueryVideoOn, &window, sizeof window, nullptr, 0);
  }
  ui::SetWindowPos(s.videoWindow, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                   ui::SWP_SHOWWINDOW | kNoOwnerZOrder);
  ui::RECT client{};
  ui::GetClientRect(s.videoWindow, &client);
  // The video is placed in client coordinates of its owner window, so it fills that window from
  // its top left corner.
  const std::int32_t placed =
      s.graph->SetWindowPosition(client.left, client.top, client.right - client.left, client.bottom - client.top);
  ui::ShowWindow(s.videoWindow, ui::SW_SHOWNORMAL);
  ui::UpdateWindow(s.videoWindow);
  ui::SetForegroundWindow(s.videoWindow);
  if (decide) SetFullScreen(fullScreen);
  return placed;
}

// ---- Graph building --------------------------------------------------------------------------------

bool GraphFailed(std::int32_t result) { return result < 0; }

// Inserts the capture filter; false when the audio cannot be routed through it.
bool RouteAudio() {
  State& s = S();
  std::shared_ptr<CaptureFilter> filter = CreateCaptureFilter();
  // The filter must be set up before it is inserted: it announces the format once, and a bit rate
  // set after that would come too late. A fresh filter per build lets the next file announce its
  // own format.
  filter->SetModule(&Record());
  filter->SetNoVideo(s.noVideo);
  // The display shows what the file holds, not the PCM the graph hands the filter.
  if (std::int32_t kbps = 0; s.graph->GetSourceKbps(&kbps) == gr::kOk) filter->SetStreamKbps(kbps);
  return s.graph->InsertAudioFilter(std::move(filter)) == gr::kOk;
}

std::int32_t BuildGraph(const char16_t* path) {
  State& s = S();
  DecModule& m = Record();
  s.lastVolume = 0;
  // An early return leaves the state at kOpening, perhaps with a partly built graph;
  // DirectShowPlay answers a failure with DirectShowStop, which clears both.
  s.graphState = kOpening;
  if (!path) return kPointerResult;
  ui::UpdateWindow(s.videoWindow);
  bool reused = false;
  // A graph left from an earlier play is offered the new file first; if it does not take it, it is
  // dropped and a new graph is rendered from scratch.
  if (s.graph) {
    reused = s.graph->LoadSource(path) == gr::kOk;
    if (!reused) s.graph.reset();
  }
  if (!reused) {
    s.graph = Hooks().create ? Hooks().create() : nullptr;
    if (!s.graph) return kFailResult;
    if (const std::int32_t r = s.graph->RenderFile(path); GraphFailed(r)) return r;
  }
  if (const std::int32_t r = s.graph->SetNotifyWindow(s.videoWindow, kGraphNotify, 0); GraphFailed(r)) return r;

  bool visible = false;
  // The conditional applies to the whole or-expression. noVideo must be settled here, because
  // PlaceVideo and SetFullScreen do nothing while HasVideo is false.
  s.noVideo = !s.graph->HasVideo() || s.graph->get_Visible(&visible) == gr::kNoInterface ? 1 : 0;
  if (!s.noVideo) {
    if (const std::int32_t r = s.graph->put_Owner(s.videoWindow); GraphFailed(r)) return r;
    if (const std::int32_t r = s.graph->put_WindowStyle(kVideoChildStyle); GraphFailed(r)) return r;
    if (const std::int32_t r = PlaceVideo(true); GraphFailed(r)) return r;
  } else {
    ui::SetWindowPos(s.videoWindow, nullptr, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_HIDEWINDOW | kNoOwnerZOrder);
  }

  m.flags = s.graph->CanSeekAbsolute() ? DEC_FLAG_SEEKABLE : 0;
  // Volume and balance go to the new renderer before Run, so playback starts at the player's own
  // settings.
  DirectShowSetVolume(kKeepSetting);
  DirectShowSetPan(kKeepSetting);
  if (!RouteAudio()) {
    // The graph plays on its own; the display still gets a format.
    if (m.visOpen) m.visOpen(2000, 44100);
    if (m.visSelect) m.visSelect(44100, 2);
    if (m.setInfo) m.setInfo(128, 44, 2, 0);
  }
  if (const std::int32_t r = s.graph->Run(); GraphFailed(r)) return r;
  s.graphState = kRunning;
  ui::SetFocus(s.videoWindow);
  return gr::kOk;
}

void TakeGraphEvents() {
  State& s = S();
  const ui::HWND owner = Record().hwndParent;
  std::int32_t code = 0;
  intptr_t p1 = 0, p2 = 0;
  // One notification can stand for several queued events, so the queue is emptied. Messages to the
  // player are posted, not sent, so this loop does not wait for its reaction.
  while (s.graph && s.graph->GetEvent(&code, &p1, &p2) == gr::kOk) {
    const bool freed = !GraphFailed(s.graph->FreeEventParams(code, p1, p2));
    if (code == media::kGraphEventComplete) ui::PostMessage(owner, WMU_END_OF_STREAM, 0, 0);
    if (!freed) ui::PostMessage(owner, WMU_END_OF_STREAM, 1, 0);
    if (code == media::kGraphEventErrorAbort) {
      ui::PostMessage(owner, WMU_END_OF_STREAM, 1, 0);
      break;
    }
  }
}

// Turns 100-ns units into milliseconds, so 35,000,000 gives 3500. The clamp keeps a time longer
// than 32 bits hold, about 24.8 days, from wrapping.
std::int32_t ToMs(std::int64_t units) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(units / 10000, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

DecModule& Record() {
  static DecModule record = [] {
    // Zeroed first, so the host callbacks are null until the host fills them in; that is why the
    // helpers test them before a call.
    DecModule m{};
    m.version = 1;
    m.description = u"Quillora DirectShow Decoder";
    m.typeFilter = S().typeFilter.data();
    m.flags = DEC_FLAG_SEEKABLE;
    m.config = [](HWND) {};
    m.about = [](HWND) {};
    m.init = DirectShowInit;
    m.quit = DirectShowQuit;
    m.isOurFile = [](const char16_t*) -> std::int32_t { return 0; };
    m.getFileInfo = [](ReaderRecord*, const char16_t*, char16_t*, std::int32_t*) {};
    m.play = DirectShowPlay;
    m.pause = DirectShowPause;
    m.unpause = DirectShowUnpause;
    m.isPaused = DirectShowIsPaused;
    m.stop = DirectShowStop;
    m.getLength = DirectShowGetLength;
    m.getOutputTime = DirectShowGetOutputTime;
    m.setOutputTime = DirectShowSetOutputTime;
    m.setVolume = DirectShowSetVolume;
    m.setPan = DirectShowSetPan;
    m.eqSet = [](std::int32_t, std::int32_t, const std::uint8_t*, std::int32_t, std::int32_t) -> std::int32_t {
      return 0;
    };
    m.control = DirectShowControl;
    m.readMetadata = DirectShowTagFormat;
    m.writeMetadata = [](ReaderRecord*, const char16_t*, MediaItem*) -> std::int32_t { return kFailResult; };
    return m;
  }();
  return record;
}

}  // namespace

void SetDirectShowGraphHooks(const DirectShowGraphHooks* hooks) {
  // The hooks are copied, and null brings back the platform's own. Clearing typesRegistered makes
  // the next DirectShowGetModule that gets past its checks list the types again with the new set.
  Hooks() = hooks ? *hooks : PlatformHooks();
  S().typesRegistered = false;
}

DecModule* DirectShowGetModule(std::int32_t askHost) {
  State& s = S();
  // Cleared before the checks, so a refused call leaves no types from an earlier one behind.
  s.typeFilter.fill(0);
  // Without a graph engine the class the decoder builds on is missing.
  if (!Hooks().available || !Hooks().available()) return nullptr;
  if (MutexHeldElsewhere()) return nullptr;
  // Each data folder has a registry of its own: list the types in this one when it has none yet.
  if (!s.typesRegistered || !TypesListed()) {
    s.typesRegistered = true;
    if (Hooks().registerTypes) Hooks().registerTypes();
  }
  BuildTypeFilter(askHost == 1);
  return &Record();
}

std::int32_t DirectShowInit() {
  State& s = S();
  // Called for its effect on the filter: with askHost 1 it is rebuilt without the extensions
  // another decoder already takes.
  DirectShowGetModule(1);
  // A failed registration leaves the flag clear, so the next init tries again.
  if (!s.classRegistered) s.classRegistered = RegisterVideoClass() != 0;
  s.graphState = kClosed;
  return 0;
}

void DirectShowQuit() {
  State& s = S();
  // The graph goes before the window it draws into. DestroyWindow then sends WM_DESTROY, so the
  // window procedure clears videoWindow as well.
  s.graph.reset();
  // The window lives as long as the player; the player ends here.
  if (s.videoWindow) ui::DestroyWindow(s.videoWindow);
  s.videoWindow = nullptr;
}

std::int32_t DirectShowPlay(const char16_t* path) {
  State& s = S();
  DecModule& m = Record();
  if (!s.videoWindow || !ui::IsWindow(s.videoWindow)) {
    s.videoWindow =
        ui::CreateWindowEx(ui::WS_EX_NOACTIVATE, kClassName, u"", ui::WS_POPUP, ui::CW_USEDEFAULT, ui::CW_USEDEFAULT,
                           ui::CW_USEDEFAULT, ui::CW_USEDEFAULT, m.hwndParent, nullptr, m.hDllInstance, nullptr);
    if (!s.videoWindow) return -1;
  }
  if (GraphFailed(BuildGraph(path))) {
    DirectShowStop();
    return -1;
  }
  return 0;
}

void DirectShowPause() {
  State& s = S();
  // Ignored while a graph is opening. The state changes only once the graph reports success, so a
  // refused pause still shows as running.
  if (!s.graph || s.graphState == kPaused || s.graphState == kOpening) return;
  if (s.graph->Pause() == gr::kOk) s.graphState = kPaused;
}

void DirectShowUnpause() {
  State& s = S();
  if (!s.graph || (s.graphState != kPaused && s.graphState != kOpening)) return;
  if (s.graph->Run() == gr::kOk) s.graphState = kRunning;
}

std::int32_t DirectShowIsPaused() { return S().graphState < kRunning ? 1 : 0; }

void DirectShowStop() {
  State& s = S();
  DecModule& m = Record();
  if (s.graph) {
    s.graph->Stop();
    // Done before noVideo is reset below, so the host hears of the video going away only if there
    // was one.
    if (!s.noVideo) HostQuery(kQueryVideoOff, nullptr, 0, nullptr, 0);
  }
  s.graphState = kOpening;
  // From here HasVideo is false, so window messages that arrive during the teardown neither place
  // the video nor switch full screen.
  s.noVideo = 1;
  s.fullScreen = 0;
  if (s.graph) {
    // The video is hidden and detached from its owner, and notifications are turned off, while the
    // graph still exists to take these calls.
    s.graph->put_Visible(false);
    s.graph->put_Owner(nullptr);
    s.graph->SetNotifyWindow(nullptr, 0, 0);
    s.graph.reset();
  }
  s.graphState = kClosed;
  if (s.videoWindow) {
    ui::InvalidateRect(s.videoWindow, nullptr, true);
    ui::ShowWindow(s.videoWindow, ui::SW_HIDE);
  }
  if (m.visClose) m.visClose();
}

std::int32_t DirectShowGetLength() {
  std::int64_t duration = 0;
  if (!S().graph || S().graph->GetDuration(&duration) != gr::kOk) return -1;
  return ToMs(duration);
}

std::int32_t DirectShowGetOutputTime() {
  std::int64_t position = 0;
  if (!S().graph || S().graph->GetCurrentPosition(&position) != gr::kOk) return 0;
  return ToMs(position);
}

void DirectShowSetOutputTime(std::int32_t ms) {
  // Widened before multiplying: in 32 bits the product would overflow past 214,748 ms, about three
  // and a half minutes.
  if (S().graph) S().graph->SetPositions(static_cast<std::int64_t>(ms) * 10000);
}

void DirectShowSetVolume(std::int32_t volume) {
  State& s = S();
  volume = PlayerSetting(volume, HOSTPROP_VOLUME);
  if (!RendererTakes(&media::FilterGraph::get_Volume)) return;
  // Maps 0 to 255 onto the renderer's -10000 to 0, in hundredths of a decibel: 255 gives 0, 128
  // gives 5019 - 10000 = -4981 and 0 gives -10000, silence.
  s.lastVolume = volume * 10000 / 255 - 10000;
  s.graph->put_Volume(s.lastVolume);
}

void DirectShowSetPan(std::int32_t pan) {
  // A pan of 64 ends up as 64 * 10000 / 127 = 5039, and -127 as -10000, full left.
  pan = PlayerSetting(pan, HOSTPROP_PANNING);
  if (!RendererTakes(&media::FilterGraph::get_Balance)) return;
  // Full right (128) would ask for more than the renderer accepts.
  S().graph->put_Balance(std::clamp(pan * 10000 / 127, -10000, 10000));
}

std::int32_t DirectShowControl(std::uint32_t code, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  State& s = S();
  switch (code) {
    case kCtlLayoutChanged: PlaceVideo(false); return -1;
    case kCtlIdleFlags:
      // The answer is written just when out has exactly four bytes and no input is given; the call
      // returns 0 either way.
      if (out && outSize == 4 && !in) {
        const std::uint32_t flags = s.noVideo ? 6 : 5;
        std::memcpy(out, &flags, sizeof flags);
      }
      return 0;
    case kCtlVideoRequest: {
      std::uint32_t what = 0;
      if (!in || inSize != 4) return -1;
      std::memcpy(&what, in, sizeof what);
      return what == 1 ? s.fullScreen : -1;
    }
    default: return -1;
  }
}

// Picks a format code from the extension alone and leaves the item untouched. An unknown extension
// or none gives 0, and a dot in a folder name, as in "a.b/song", yields ".b/song", which matches
// no list.
std::int32_t DirectShowTagFormat(ReaderRecord* reader, const char16_t* path, MediaItem*) {
  if (!reader || !path || !*path) return kFailResult;
  const std::u16string_view p(path);
  const auto dot = p.find_last_of(u'.');
  if (dot == std::u16string_view::npos) return 0;
  // The lists are lower case and the extension keeps its case.
  const std::u16string_view extension = p.substr(dot);
  struct Entry {
    std::u16string_view list;
    std::uint32_t code;
  };
  static constexpr Entry kFormats[] = {{u".m4a.m4b.m4v.m4p.mp4.mpeg4.3g2.3gp.", 0x8C0F1021u},
                                       {u".wma.wmv.asf.", 0x8C0F1003u},
                                       {u".wav.avi.", 0x8C0F1008u},
                                       {u".mp3.mp3d.", 0x8C0F1011u}};
  for (const Entry& e : kFormats)
    if (IsWholeEntry(e.list, extension)) return static_cast<std::int32_t>(e.code);
  return 0;
}

ui::LRESULT DirectShowWndProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  State& s = S();
  bool handled = true;
  switch (message) {
    case ui::WM_DESTROY:
      // The player goes on without its video window; a new one is made by the next play.
      if (window == s.videoWindow) s.videoWindow = nullptr;
      break;
    case ui::WM_MOVE:
    case ui::WM_SIZE:
      if (HasVideo() && window == s.videoWindow) {
        ui::RECT client{};
        ui::GetClientRect(window, &client);
        s.graph->SetWindowPosition(client.left, client.top, client.right - client.left, client.bottom - client.top);
      }
      break;
    case ui::WM_PAINT: {
      ui::PAINTSTRUCT paint;
      ui::BeginPaint(window, &paint);
      ui::EndPaint(window, &paint);
      break;
    }
    // The video window takes the focus when a file starts, so keys that reach it are passed on to
    // the player's main window.
    case ui::WM_KEYDOWN:
    case ui::WM_KEYUP:
    case ui::WM_CHAR:
    case ui::WM_HOTKEY: ui::SendMessage(Record().hwndParent, message, wParam, lParam); break;
    case ui::WM_LBUTTONDOWN: SetFullScreen(false); break;
    case kGraphNotify: TakeGraphEvents(); break;
    default: handled = false; break;
  }
  // The graph is told of the handled messages too, as its video lives inside this window. The
  // check is needed because the window outlasts the graph.
  if (handled && s.graph) s.graph->NotifyOwnerMessage(window, message, wParam, lParam);
  return ui::DefWindowProc(window, message, wParam, lParam);
}

ui::HWND DirectShowVideoWindow() { return S().videoWindow; }
std::int32_t DirectShowGraphState() { return S().graphState; }
std::int32_t DirectShowFullScreen() { return S().fullScreen; }

}  // namespace orv
