// Volume, balance and mute from the core to the decoder, the writer and the audio device; the device's
// volume; the stream's display values; the stop and idle display reset; choosing, playing and losing
// paths; the status notification's out word; the playlist-files refresh when the library opens.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/output/output_writers.h"
#include "core_fixture.h"
#include "message_pump.h"
#include "platform/audio/wave_out.h"
#include "platform/device/device.h"
#include "platform/sync/thread.h"
#include "platform/time/time.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "pluginapi/host_requests.h"
#include "real_core_window.h"
#include "test_paths.h"

namespace orv::testing::core_player_core_volume_test {
namespace {

// ---- A decoder that records the slots the core calls, and the selected effect module's events -------
std::vector<std::string>* g_calls = nullptr;
void Call(std::string entry) {
  if (g_calls) g_calls->push_back(std::move(entry));
}
int32_t PlaySlot(const char16_t*) {
  Call("play");
  return 0;
}
void StopSlot() { Call("stop"); }
int32_t IsPausedSlot() { return 0; }
void SetVolumeSlot(int32_t volume) { Call("vol:" + std::to_string(volume)); }
void SetPanSlot(int32_t pan) { Call("pan:" + std::to_string(pan)); }
int32_t DspEvent(uint32_t event, void*, uint32_t, void*, uint32_t) {
  Call("dsp:" + std::to_string(event));
  return 0;
}

std::vector<std::string> Filtered(const std::vector<std::string>& calls, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& c : calls)
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  return out;
}

// The calls without the volume the context switch hands over.
std::vector<std::string> WithoutVolume(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  for (const std::string& c : calls)
    if (c.rfind("vol:", 0) != 0) out.push_back(c);
  return out;
}

// ---- A handler that hears the query changes and checks the status notification's out word -----------
std::vector<int32_t>* g_queries = nullptr;
std::vector<std::pair<uint32_t, uint32_t>>* g_status = nullptr;  // {event, out size}

int32_t Handler(uint32_t code, void* in, uint32_t inSize, void* out, uint32_t* outSize) {
  if (code & HOSTREQ_PROBE) return 0;
  if (code == HOSTREQ_QUERY_CHANGED && in && inSize == 4 && g_queries) g_queries->push_back(*static_cast<int32_t*>(in));
  if (code == HOSTREQ_STATUS_CHANGING && in && inSize == 4 && outSize && g_status) {
    const uint32_t event = *static_cast<uint32_t*>(in);
    g_status->emplace_back(event, *outSize);
    // As handlers do: a 4-byte answer is written only into a 4-byte word.
    if (event == 1 && *outSize == 4) {
      *static_cast<int32_t*>(out) += 100;
      return 0;
    }
  }
  return kHandlerNotHandled;
}

class VolumeControl : public CoreFixture {
 protected:
  VolumeControl() {
    g_calls = &calls;
    g_queries = &queries;
    g_status = &status;
    settings.Load();
    registry.RegisterDecoderModule(&decoder, nullptr, nullptr);
    handlers.AddHostHandler(&Handler);
  }
  ~VolumeControl() override {
    core.reset();
    g_calls = nullptr;
    g_queries = nullptr;
    g_status = nullptr;
  }
  // A core whose current item is the first of `paths`, bound to the test's decoder.
  PlayerCore& Bound(std::initializer_list<const char16_t*> paths = {u"/m/a.vol"}) {
    PlayerCore& c = core ? *core : MakeCore();
    for (const char16_t* p : paths) c.GetPlaylist()->Insert(p, -1, nullptr, -2);
    EXPECT_EQ(c.SelectEntry(0), 1);
    calls.clear();
    queries.clear();
    factory.skin->volumeUpdates = 0;
    return c;
  }

  DecModule decoder{.typeFilter = u"*.vol\0Volume test files\0",
                    .flags = DEC_FLAG_SEEKABLE,
                    .play = &PlaySlot,
                    .isPaused = &IsPausedSlot,
                    .stop = &StopSlot,
                    .setVolume = &SetVolumeSlot,
                    .setPan = &SetPanSlot};
  std::vector<std::string> calls;
  std::vector<int32_t> queries;
  std::vector<std::pair<uint32_t, uint32_t>> status;
};

TEST_F(VolumeControl, VolumeIsClampedKeptAndHandedToTheDecoder) {
  PlayerCore& c = Bound();
  struct Case {
    int32_t set, kept;
  };
  for (const Case& k : {Case{300, 255}, Case{-20, 0}, Case{128, 128}}) {
    SCOPED_TRACE(k.set);
    c.SetVolume(k.set);
    EXPECT_EQ(c.GetVolume(), k.kept);
    EXPECT_EQ(settings.ourVolume, k.kept);
    EXPECT_EQ(calls.back(), "vol:" + std::to_string(k.kept));
    EXPECT_EQ(queries.back(), 110);
  }
  c.ChangeVolume(10);
  EXPECT_EQ(c.GetVolume(), 138);
  c.ChangeVolume(-500);
  EXPECT_EQ(c.GetVolume(), 0);
  EXPECT_EQ(factory.skin->volumeUpdates, 5);
}

TEST_F(VolumeControl, MuteSilencesTheDecoderAndKeepsTheVolume) {
  PlayerCore& c = Bound({u"/m/a.vol", u"/m/b.vol"});
  c.SetVolume(200);
  calls.clear();
  queries.clear();
  c.SetMute(true);
  EXPECT_TRUE(c.IsMuted());
  EXPECT_EQ(c.GetVolume(), 200);
  EXPECT_EQ(calls, (std::vector<std::string>{"vol:0"}));
  EXPECT_EQ(queries, (std::vector<int32_t>{110, 131}));
  EXPECT_EQ(factory.skin->muteUpdates, 1);

  // The device's volume is not taken while muted: nothing at all happens, also at a context switch.
  calls.clear();
  queries.clear();
  c.SetVolume(kVolumeFromDevice);
  EXPECT_EQ(c.SelectEntry(1), 1);
  EXPECT_TRUE(Filtered(calls, "vol:").empty());
  EXPECT_TRUE(queries.empty());
  // A volume set while muted is kept; the decoder still gets silence.
  c.SetVolume(100);
  EXPECT_EQ(calls.back(), "vol:0");
  c.SetMute(false);
  EXPECT_EQ(calls.back(), "vol:100");
  EXPECT_FALSE(c.IsMuted());
}

TEST_F(VolumeControl, BalanceIsClampedIntoThePanningSetting) {
  PlayerCore& c = Bound();
  struct Case {
    int32_t set, kept;
  };
  for (const Case& k : {Case{-200, -128}, Case{200, 128}, Case{40, 40}}) {
    SCOPED_TRACE(k.set);
    c.SetPan(k.set);
    EXPECT_EQ(settings.panning, k.kept);
    EXPECT_EQ(calls.back(), "pan:" + std::to_string(k.kept));
    EXPECT_EQ(queries.back(), 140);
  }
  settings.panning = -30;
  c.SetPan(kVolumeFromDevice);
  EXPECT_EQ(calls.back(), "pan:-30");
}

TEST_F(VolumeControl, DeviceVolumeFollowsTheSystemOnlyWhereThePlayerDrivesIt) {
  struct Case {
    plat::device::Platform platform;
    int os;
    int32_t useSystemVolume;
    uint32_t systemVolume;
    int32_t ourVolume;
    int32_t expected;
  };
  using plat::device::Platform;
  const Case cases[] = {
      {Platform::PocketPC, 5, 0, 0x10001000u, 77, 77},      // the player's own volume
      {Platform::PocketPC, 5, 1, 0x4000C000u, 77, 0xC0},    // the louder channel of the system volume
      {Platform::Smartphone, 3, 0, 0x20002000u, 77, 0x20},  // an old system without a usable probe
      {Platform::PocketPC, 3, 1, 0x20002000u, 77, 255},     // an old Pocket PC trusts the probe's answer
      {Platform::Smartphone, 4, 0, 0x20002000u, 10, 10},
  };
  PlayerCore& c = MakeCore();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.expected);
    plat::device::Profile profile;
    profile.platform = k.platform;
    profile.osMajor = k.os;
    plat::device::ScopedProfile scoped(profile);
    settings.useSystemVolume = k.useSystemVolume;
    settings.ourVolume = k.ourVolume;
    plat::audio::waveOutSetVolume(nullptr, k.systemVolume);
    EXPECT_EQ(c.GetDeviceVolume(), k.expected);
    // The writer is told to keep its own volume when the device's is the core's.
    c.SetVolume(k.expected);
    EXPECT_EQ(c.ResolveDeviceVolume(), kVolumeFromDevice);
  }
  // Driving the system volume, the core's volume may differ from the device's: the writer takes that.
  plat::audio::waveOutSetVolume(nullptr, 0x4000C000u);
  settings.useSystemVolume = 1;
  c.SetVolume(5);
  EXPECT_EQ(c.ResolveDeviceVolume(), 0xC0);
  plat::audio::waveOutSetVolume(nullptr, 0xFFFFFFFFu);
}

TEST_F(VolumeControl, StatusNotificationPassesNumbersInAWordAndPointersWhole) {
  PlayerCore& c = MakeCore();
  status.clear();
  c.SendPlayerEvent(1, 7);
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.back(), (std::pair<uint32_t, uint32_t>{1, 4}));
  EXPECT_EQ(factory.skin->events.back(), (std::pair<uint32_t, intptr_t>{1, 107}));  // the handler's answer

  const std::u16string title = u"1. Song";
  c.SendPlayerEvent(6, reinterpret_cast<intptr_t>(title.c_str()));
  EXPECT_EQ(status.back(), (std::pair<uint32_t, uint32_t>{6, sizeof(intptr_t)}));
  EXPECT_EQ(factory.skin->titles.back(), title);
}

TEST_F(VolumeControl, SelectEntryDoesNotSwitchWhenTheEntryDidNotBecomeCurrent) {
  PlayerCore& c = Bound({u"/m/a.vol", u"/m/b.vol"});
  // A listener that moves the current entry back to the first as soon as the second becomes current.
  static Playlist* list = nullptr;
  list = c.GetPlaylist();
  plat::ui::WNDCLASS wc;
  wc.lpfnWndProc = [](HWND w, plat::ui::UINT m, plat::ui::WPARAM wp, plat::ui::LPARAM lp) -> plat::ui::LRESULT {
    if (m == WMU_PL_CURRENT_CHANGED && static_cast<int32_t>(wp) == 1) list->SetCurrent(0);
    return plat::ui::DefWindowProc(w, m, wp, lp);
  };
  wc.lpszClassName = u"OrvSelectListener";
  plat::ui::RegisterClass(&wc);
  HWND listener = plat::ui::CreateWindowEx(0, wc.lpszClassName, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  list->AddListener(listener);

  EXPECT_EQ(c.SelectEntry(1), 0);
  EXPECT_EQ(list->GetCurrentIndex(), 0);
  EXPECT_EQ(c.GetCurrentFile(), u"/m/a.vol");
  EXPECT_EQ(c.SelectEntry(5), 0);  // outside the list: nothing changes
  EXPECT_EQ(list->GetCurrentIndex(), 0);

  list->RemoveListener(listener);
  plat::ui::DestroyWindow(listener);
  plat::ui::UnregisterClass(wc.lpszClassName, nullptr);
}

TEST_F(VolumeControl, PlayPathPlaysAnEntryOfThePlaylist) {
  PlayerCore& c = Bound({u"/m/a.vol", u"/m/b.vol"});
  c.PlayPath(u"/M/B.VOL", 0);  // made current, not played
  EXPECT_EQ(c.GetPlaylist()->GetCurrentIndex(), 1);
  EXPECT_EQ(c.GetCurrentFile(), u"/m/b.vol");
  EXPECT_FALSE(c.IsPlaying());
  c.PlayPath(u"/m/a.vol", 1);
  EXPECT_TRUE(c.IsPlaying());
  EXPECT_EQ(c.GetCurrentFile(), u"/m/a.vol");
  c.PlayPath(u"/m/A.vol", 1);  // the current file: nothing
  EXPECT_EQ(Filtered(calls, "play"), (std::vector<std::string>{"play"}));
  // A path outside the playlist replaces it.
  c.PlayPath(u"/m/c.vol", 0);
  ASSERT_EQ(c.GetPlaylist()->GetCount(), 1);
  EXPECT_EQ(c.GetPlaylist()->GetEntryPath(0), u"/m/c.vol");
}

TEST_F(VolumeControl, MarkMissingStepsOffAMissingFileAndTellsTheLibrary) {
  PlayerCore& c = Bound({u"/m/dir/a.vol", u"/m/b.vol"});
  c.Play(0);
  ASSERT_TRUE(c.IsPlaying());
  EXPECT_EQ(c.MarkMissing(true, u"/M/DIR"), 0);
  EXPECT_EQ(c.GetCurrentFile(), u"/m/b.vol");
  EXPECT_TRUE(c.IsPlaying());
  EXPECT_EQ(log.back(), "lib.missing:/M/DIR,prefix");
  EXPECT_EQ(c.MarkMissing(false, u"/m/dir/a.vol"), 0);  // not the playing file: no step
  EXPECT_EQ(c.GetCurrentFile(), u"/m/b.vol");
  EXPECT_EQ(log.back(), "lib.missing:/m/dir/a.vol");
  EXPECT_EQ(Filtered(calls, "play"), (std::vector<std::string>{"play", "play"}));
}

TEST_F(VolumeControl, StopAndIdleResetTheDisplayWakeTheScreenAndTellTheEffect) {
  // The core over the test plug-ins: dsp_pair.so's first module asks for the host's events.
  CoreEnvironment env = Environment();
  env.programFolder = plat::text::Utf8ToUtf16(ORVANTO_CORE_TEST_PLUGINS);
  core = std::make_unique<PlayerCore>(nullptr, nullptr, env);
  DspModule* effect = nullptr;
  for (DspModule* m : registry.DspModules())
    if (DspFlags(*m) & DSP_FLAG_HOST_EVENTS) effect = m;
  ASSERT_NE(effect, nullptr);
  effect->eventCallback = &DspEvent;
  settings.DSPEnabled = 1;
  const std::u16string_view file = u"dsp_pair.so";
  std::copy(file.begin(), file.end(), settings.DSPPluginFile);
  settings.postStopWakeup = 1;
  PlayerCore& c = Bound();
  c.ResetDspSelection();

  c.Play(0);
  DecoderSetInfo(352, 11, 2, 0);
  EXPECT_EQ(c.GetBitrate(), 352);
  EXPECT_EQ(factory.skin->bitrate, 352);
  c.Stop(1);
  EXPECT_EQ(WithoutVolume(calls), (std::vector<std::string>{"dsp:1", "play", "stop", "dsp:2"}));
  EXPECT_EQ(mainWindow.activity, (std::vector<uint32_t>{0}));
  EXPECT_EQ(factory.vis->stops, (std::vector<int32_t>{1}));
  EXPECT_EQ(c.GetBitrate(), 0);
  EXPECT_EQ(c.GetChannels(), 0);
  EXPECT_EQ(c.GetSampleRate(), 0);
  EXPECT_EQ(factory.skin->bitrate, 0);
  EXPECT_EQ(factory.skin->channels, 0);
  EXPECT_EQ(factory.skin->sampleRate, 0);

  // The only entry ends: the core's own stop, then the player goes idle.
  c.Play(0);
  c.OnEndOfStream(kEosEnded);
  EXPECT_FALSE(c.IsPlaying());
  EXPECT_EQ(mainWindow.activity, (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(factory.vis->stops, (std::vector<int32_t>{1, 0, 1}));
  effect->eventCallback = nullptr;

  // The next stream's figures, however soon they come after the last, show at once; within one stream
  // the display still takes one refresh a second.
  {
    plat::time::FakeClock clock;
    plat::time::ScopedTestClock useClock(clock);
    for (const int32_t kbps : {128, 64}) {
      c.Play(0);
      DecoderSetInfo(kbps, 44, 1, 0);
      DecoderSetInfo(kbps + 1, 22, 2, 0);
      EXPECT_EQ(c.GetBitrate(), kbps);
      EXPECT_EQ(c.GetSampleRate(), 44);
      EXPECT_EQ(c.GetChannels(), 1);
      EXPECT_EQ(factory.skin->bitrate, kbps);
      c.Stop(1);
    }
  }
}

TEST_F(VolumeControl, OpenedLibraryRefillsThePlaylistFilesListWithoutLocalContent) {
  PlayerCore& c = Bound();
  factory.library->playlistFiles = {u"/p/one.m3u", u"/p/two.pls"};
  CreateFolderLists();
  Playlist& files = *GetPlaylistFilesList();
  files.Insert(u"/p/old.m3u", -1, nullptr, -2);
  const int32_t globalWas = GetSettings().disableLocalContent;

  c.OnTimer(TIMER_LIBRARY_OPENED);  // Local Content on: the list stays
  EXPECT_EQ(files.GetCount(), 1);
  settings.disableLocalContent = 1;
  GetSettings().disableLocalContent = 1;
  c.OnTimer(TIMER_LIBRARY_OPENED);
  ASSERT_EQ(files.GetCount(), 2);
  EXPECT_EQ(files.GetEntryPath(0), u"/p/one.m3u");
  EXPECT_EQ(files.GetEntryPath(1), u"/p/two.pls");
  EXPECT_EQ(files.GetEntryInfoPending(0), 0);
  EXPECT_EQ(c.GetCurrentFile(), u"/m/a.vol");

  GetSettings().disableLocalContent = globalWas;
  DestroyFolderLists();
}

// ---- The real core: the built-in WAVE decoder, the waveOut writer and the audio device ---------------

// The 16-bit samples of a WAV file's data chunk.
std::vector<int16_t> WavSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t data = bytes.find("data", 12);
  if (data == std::string::npos || data + 8 > bytes.size()) return {};
  std::vector<int16_t> samples((bytes.size() - data - 8) / 2);
  std::memcpy(samples.data(), bytes.data() + data + 8, samples.size() * 2);
  return samples;
}

class RealCoreOutput : public ::testing::Test {
 protected:
  RealCoreOutput() {
    core = GetPlayerCore();
    core->Start();
    core->settings().useSystemVolume = 0;
    core->settings().gaplessPlayback = 0;
    const std::u16string path = plat::text::Utf8ToUtf16(std::string(ORVANTO_FIXTURES) + "/wave/pcm_s16_stereo.wav");
    core->GetPlaylist()->Insert(path, -1, nullptr, -2);
    core->GetPlaylist()->SetCurrent(0);
  }
  ~RealCoreOutput() override {
    // The writer and the settings are the process's: they go back to full volume, centred.
    core->SetMute(false);
    core->SetVolume(255);
    core->SetPan(0);
  }
  // Plays the entry to its end with the audio written to `wav`; its samples.
  std::vector<int16_t> PlayInto(const std::string& wav) {
    main.env.Set("ORVANTO_AUDIO", "file:" + wav);
    g_realCoreEndReason = -1;
    core->Play(0);
    EXPECT_TRUE(core->IsPlaying());
    EXPECT_TRUE(PumpMessagesUntil(
        [&] { return g_realCoreEndReason >= 0 && !core->IsPlaying() && std::filesystem::exists(wav); }, 60000));
    return WavSamples(wav);
  }

  RealCoreWindow main{u"OrvVolumeRealCore"};
  PlayerCore* core = nullptr;
};

TEST_F(RealCoreOutput, VolumeBalanceAndMuteScaleTheSamplesTheDevicePlays) {
  core->SetVolume(255);
  core->SetPan(0);
  const std::vector<int16_t> full = PlayInto(main.home / "full.wav");
  ASSERT_GT(full.size(), 100u);

  core->SetVolume(128);
  core->SetPan(64);  // the left channel at half
  EXPECT_EQ(TheWaveOutWriter().Volume(), 128);
  EXPECT_EQ(TheWaveOutWriter().Pan(), 64);
  const std::vector<int16_t> scaled = PlayInto(main.home / "scaled.wav");
  ASSERT_EQ(scaled.size(), full.size());
  const int64_t left = 128 * 257 * (128 - 64) / 128, right = 128 * 257;
  size_t wrong = 0;
  for (size_t i = 0; i < full.size(); ++i) {
    const int64_t expected = int64_t(full[i]) * (i % 2 == 0 ? left : right) / 0xFFFF;
    if (scaled[i] != expected) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);

  core->SetMute(true);
  EXPECT_EQ(TheWaveOutWriter().Volume(), 0);
  const std::vector<int16_t> muted = PlayInto(main.home / "muted.wav");
  ASSERT_EQ(muted.size(), full.size());
  EXPECT_EQ(std::count(muted.begin(), muted.end(), 0), static_cast<std::ptrdiff_t>(muted.size()));
  EXPECT_EQ(core->GetVolume(), 128);
}

TEST_F(RealCoreOutput, TracksOfOneFormatPlayThroughOneDeviceClosedAtTheEnd) {
  const std::vector<int16_t> one = PlayInto(main.home / "one.wav");
  ASSERT_GT(one.size(), 100u);
  Playlist& list = *core->GetPlaylist();
  const std::u16string path = list.GetEntryPath(0);
  list.Insert(path, -1, nullptr, -2);
  list.Insert(path, -1, nullptr, -2);
  list.SetCurrent(0);
  // The file device writes its file anew at each open: one open holds all three tracks, whole.
  const std::vector<int16_t> three = PlayInto(main.home / "three.wav");
  std::vector<int16_t> expected;
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), one.begin(), one.end());
  EXPECT_TRUE(three == expected) << three.size() << " samples, " << expected.size() << " expected";
  EXPECT_EQ(TheWaveOutWriter().DeviceForTest(), nullptr);
}

TEST_F(RealCoreOutput, StopByTheUserClosesTheDeviceKeptForTheNextTrack) {
  const std::string wav = main.home / "stop.wav";
  main.env.Set("ORVANTO_AUDIO", "file:" + wav);
  core->Play(0);
  ASSERT_TRUE(core->IsPlaying());
  // The track plays out on the decoder's thread; its end waits unhandled in the message queue.
  const int32_t length = core->GetLength();
  ASSERT_GT(length, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((TheWaveOutWriter().GetWrittenTime() < length || TheWaveOutWriter().IsPlaying()) &&
         std::chrono::steady_clock::now() < deadline)
    plat::sync::Sleep(5);
  core->Stop(1);
  EXPECT_EQ(TheWaveOutWriter().DeviceForTest(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(wav));
}

TEST_F(RealCoreOutput, TheDecoderReportsTheStreamItPlays) {
  core->Play(1);  // paused at the start, so the stream stays open
  ASSERT_TRUE(core->IsPlaying());
  EXPECT_EQ(core->GetBitrate(), 352);  // 44100 bytes a second
  EXPECT_EQ(core->GetSampleRate(), 11);
  EXPECT_EQ(core->GetChannels(), 2);
  core->Stop(1);
  EXPECT_EQ(core->GetBitrate(), 0);
  EXPECT_EQ(core->GetSampleRate(), 0);
  EXPECT_EQ(core->GetChannels(), 0);
}

}  // namespace
}  // namespace orv::testing::core_player_core_volume_test
