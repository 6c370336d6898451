// orvanto-tool info INPUT: the decoder's view of INPUT (length, sample rate, channels, bit rate): the
// decoder the core binds to INPUT starts it into a writer that only records the format it is opened
// with, and reports its stream.
#include <stdlib.h>

#include <atomic>
#include <cstdio>

#include "command.h"
#include "core_session.h"
#include "decoders/dshow/dshow_decoder.h"
#include "input_paths.h"
#include "platform/sync/thread.h"
#include "platform/ui/message.h"

namespace {

std::atomic<int32_t> g_rate{0}, g_channels{0}, g_bits{0};

int32_t ProbeOpen(int32_t rate, int32_t channels, int32_t bits) {
  g_rate = rate;
  g_channels = channels;
  g_bits = bits;
  return 65536;
}
void ProbeClose() {}
int32_t ProbeWrite(const void*, int32_t) { return 0; }
int32_t ProbeCanWrite() { return 65536; }
int32_t ProbeIsPlaying() { return 0; }
int32_t ProbePause(int32_t) { return 0; }
void ProbeVolume(int32_t) {}
void ProbeFlush(int32_t) {}
int32_t ProbeTime() { return 0; }

orv::OutModule MakeProbeWriter() {
  orv::OutModule m{};
  m.version = 2;
  m.description = u"Format probe";
  m.open = &ProbeOpen;
  m.close = &ProbeClose;
  m.write = &ProbeWrite;
  m.canWrite = &ProbeCanWrite;
  m.isPlaying = &ProbeIsPlaying;
  m.pause = &ProbePause;
  m.setVolume = &ProbeVolume;
  m.setPan = &ProbeVolume;
  m.flush = &ProbeFlush;
  m.getOutputTime = &ProbeTime;
  m.getWrittenTime = &ProbeTime;
  return m;
}

int RunInfo(std::span<char*> args) {
  if (args.size() != 1) return tool::Fail("info takes INPUT");
  const std::string input = args[0];
  std::u16string path;
  std::string error;
  if (!tool::ResolveInput(input, &path, &error)) return tool::Fail(error);

  // Nothing is heard: a decoder that plays through a renderer of its own (the filter graph, an engine
  // showing video) never opens the sound card for a look at the format.
  ::setenv("ORVANTO_AUDIO", "null", 1);
  orv::OutModule writer = MakeProbeWriter();
  int32_t length = 0, kbps = 0;
  bool started = false;
  {
    tool::CoreSession session({}, false, tool::CoreSession::Plugins::DecodersOnly);
    if (!session.Open({path}, &error)) return tool::Fail(error);
    orv::DecModule* decoder = session.core().CurrentDecoder();
    // A decoder that hosts a media engine (Windows Media, the containers FFmpeg opens) hands its sound
    // to the player's writer, and so shows its format to the probe, only with this on. Not saved.
    session.core().settings().gaplessPlayback = 1;
    decoder->output = &writer;
    decoder->startFlags = 0;
    decoder->startPosition = 0;
    started = decoder->play && decoder->play(path.c_str()) >= 0;
    if (started) {
      // Until the decoder opened the writer and reported its stream (a bit rate of 0 is an answer:
      // Ogg reports none), or a generous bound. A hosted engine reports through the main window; once
      // it shows video it keeps the sound on its own device, and its format is the one it selects for
      // the visualization. So is the graph decoder's, whose graph plays its sound itself.
      const bool ownRenderer = decoder->play == &orv::DirectShowPlay;
      auto selected = [&] { return (ownRenderer || session.VideoShown()) && session.SelectedFormat().rate > 0; };
      auto known = [&] { return g_rate || selected(); };
      for (int waited = 0; waited < 5000 && !(known() && session.InfoReported()); waited += 5) {
        plat::ui::MSG msg;
        while (plat::ui::PeekMessage(&msg, nullptr, 0, 0, plat::ui::PM_REMOVE)) plat::ui::DispatchMessage(&msg);
        plat::sync::Sleep(5);
      }
      // Known by now also to a hosted engine, which learns it as it opens the media.
      length = decoder->getLength ? decoder->getLength() : 0;
      if (decoder->stop) decoder->stop();
      kbps = session.InfoKbps();
      if (!g_rate && selected()) {
        g_rate = session.SelectedFormat().rate;
        g_channels = session.SelectedFormat().channels;
      }
    }
  }
  if (!started || !g_rate) return tool::Fail("cannot open " + input + ": the decoder cannot play it");
  std::printf("length_ms=%d\nrate=%d\nchannels=%d\nbitrate=%d\n", length, int(g_rate), int(g_channels), kbps);
  if (std::fflush(stdout) != 0) return tool::Fail("cannot write to standard output");
  return 0;
}

const bool registered =
    tool::Register({"info", "INPUT", "the decoder's view: length_ms, rate, channels, bitrate", &RunInfo,
                    tool::kReadOnly});

}  // namespace
