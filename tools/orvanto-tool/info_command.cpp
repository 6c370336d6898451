// orvanto-tool info INPUT: the decoder's view of INPUT (length, sample rate, channels, bit rate), taken
// from a start of playback into a writer that only records the format it is opened with.
#include <atomic>
#include <cstdio>

#include "command.h"
#include "core_session.h"
#include "input_paths.h"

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

  orv::OutModule writer = MakeProbeWriter();
  int32_t length = 0, kbps = 0;
  bool started = false;
  {
    tool::CoreSession session(&writer);
    if (!session.Open({path}, &error)) return tool::Fail(error);
    orv::PlayerCore& core = session.core();
    core.Play(0);
    started = core.IsPlaying() && session.LastEndReason() < 0;
    length = core.GetLength();
    // Until the decoder opened the writer and reported its stream, or the stream ended.
    int ticks = 0;
    session.PumpUntilEnd(
        [&] {
          if ((g_rate && session.InfoKbps()) || ++ticks > 100) {
            core.Stop(0);
            session.MarkEnded();
          }
        },
        20);
    kbps = session.InfoKbps();
    if (session.LastEndReason() > 0) started = false;
  }
  if (!started || !g_rate) return tool::Fail("cannot open " + input + ": the decoder cannot play it");
  std::printf("length_ms=%d\nrate=%d\nchannels=%d\nbitrate=%d\n", length, int(g_rate), int(g_channels), kbps);
  if (std::fflush(stdout) != 0) return tool::Fail("cannot write to standard output");
  return 0;
}

const bool registered =
    tool::Register({"info", "INPUT", "the decoder's view: length_ms, rate, channels, bitrate", &RunInfo});

}  // namespace
