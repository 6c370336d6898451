// Readers answer a seek with 0 and a failure with -1; a plug-in reader may answer with the new position
// instead. Every decoder seeks alike over both, and a reader that always refuses leaves it playing on.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "decoders/aac/aac_decoder.h"
#include "decoders/mp3/mp3_decoder.h"
#include "decoders/ogg/ogg_decoder.h"
#include "decoders/wave/wave_decoder.h"
#include "decoders/wma/wma_decoder.h"
#include "platform/sync/sync.h"
#include "platform/text/utf.h"
#include "support/decoder_harness.h"

namespace decoders_seek_answer_test {

namespace {

using namespace dectest;
using Answer = MemorySource::SeekAnswer;

struct Format {
  const char* name;
  orv::DecModule* (*module)();
  const char* folder;
  const char* file;
  int seekMs;
};

const Format kFormats[] = {
    {"MP3", &orv::Mp3GetModule, "mp3", "long.mp3", 6000},
    {"M4A", &orv::GetAacDecoderModule, "aac", "long.m4a", 2500},
    {"Ogg", &orv::GetOggDecoderModule, "ogg", "stereo.ogg", 400},
    {"WMA", &orv::GetWmaDecoderModule, "wma", "v2_stereo.wma", 900},
    {"WAV", &orv::GetWaveDecoderModule, "wave", "pcm_s16_stereo.wav", 50},
};

struct Played {
  std::vector<int> flushes;
  Bytes pcm;
  int endPosition = 0;  // the position the decoder answers at the end of the stream
};

// Generous, by the clock: a loaded machine may keep a decoder's thread from its work for seconds.
bool WaitByClock(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done() && std::chrono::steady_clock::now() < deadline) plat::sync::Sleep(1);
  return done();
}

struct Play {
  Answer answer = Answer::Zero;
  std::size_t fillAt = 0;    // the writer fills up once it holds this many bytes (0: it takes nothing)
  bool waitForRoom = false;  // the seek comes once the decoder waits for the writer's room
  bool seek = true;
  std::function<void(orv::DecModule&)> whileHeld;  // looks at the decoder after the seek, the writer still full
};

// Plays the file, seeking while the writer holds the audio back.
Played PlayAndSeek(const Format& f, HostWindow& host, const Play& how = {}) {
  MemorySource source;
  source.seekAnswer = how.answer;
  orv::ReaderRecord reader = MakeReader(&source);
  orv::OutModule writer = MakeWriter();
  ResetCollector();
  if (how.fillAt > 0)
    FillWriterAt(how.fillAt);
  else
    BlockWriter(true);
  orv::DecModule* m = f.module();
  BindDecoder(m, &reader, &writer, host.hwnd());
  const std::u16string path = plat::text::Utf8ToUtf16(Fixture(f.folder, f.file));
  Played p;
  EXPECT_EQ(m->play(path.c_str()), 0) << f.name;
  if (how.waitForRoom) EXPECT_TRUE(WaitByClock([] { return RefusalCount() > 0; })) << "the decoder never waited for room";
  if (how.seek) m->setOutputTime(f.seekMs);
  if (how.whileHeld) how.whileHeld(*m);
  BlockWriter(false);
  FillWriterAt(0);
  EXPECT_EQ(host.WaitEndOfStream(), 0) << f.name;
  p.endPosition = m->getOutputTime();
  ReleaseDecoder(m);
  std::lock_guard<std::mutex> g(Out().lock);
  p.flushes = Out().flushes;
  p.pcm = Out().pcm;
  return p;
}

TEST(SeekAnswer, ThePositionAsAnswerSeeksAsZeroDoes) {
  HostWindow host;
  for (const Format& f : kFormats) {
    const Played zero = PlayAndSeek(f, host);
    ASSERT_EQ(zero.flushes.size(), 1u) << f.name;
    EXPECT_GT(zero.flushes[0], 0) << f.name;
    const Played position = PlayAndSeek(f, host, {.answer = Answer::Position});
    EXPECT_EQ(position.flushes, zero.flushes) << f.name;
    EXPECT_TRUE(position.pcm == zero.pcm) << f.name << ": " << position.pcm.size() << " bytes against "
                                          << zero.pcm.size();
  }
}

// From the request on, the position answers the place asked for: before the thread has moved there it
// read the old place, and while it moved, 0.
TEST(SeekAnswer, ThePositionIsThePlaceAskedForFromTheRequestOn) {
  HostWindow host;
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    Play how;
    how.whileHeld = [&](orv::DecModule& m) {
      EXPECT_EQ(m.getOutputTime(), f.seekMs);
      WaitByClock([&] {
        const int position = m.getOutputTime();
        if (FlushCount() == 0) EXPECT_EQ(position, f.seekMs) << "while the thread moves";
        return FlushCount() > 0 || position != f.seekMs;
      });
      ASSERT_EQ(FlushCount(), 1u) << "the thread did not move in 30 s";
      // Then the place it reached (WMA lands on a packet before the target).
      int reached = 0;
      {
        std::lock_guard<std::mutex> g(Out().lock);
        reached = Out().flushes[0];
      }
      EXPECT_NEAR(m.getOutputTime(), reached, 100);
    };
    const Played p = PlayAndSeek(f, host, how);
    EXPECT_GT(p.endPosition, f.seekMs);
  }
}

// A seek while the writer has no room (a paused device keeps its buffers) is taken at once: the wait for
// room gives way to it, as to a stop.
TEST(SeekAnswer, ASeekEndsTheWaitForRoom) {
  HostWindow host;
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    Play how;
    how.waitForRoom = true;
    how.whileHeld = [](orv::DecModule&) {
      EXPECT_TRUE(WaitByClock([] { return FlushCount() > 0; })) << "the seek waited for room";
    };
    PlayAndSeek(f, host, how);
  }
}

// What plays after a seek does not depend on how far decoding had got: a seek from the first block and one
// from well into the stream give the same sound.
TEST(SeekAnswer, WhatFollowsASeekIsTheSameFromAnywhere) {
  HostWindow host;
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    // Well into the stream: half of what it decodes to.
    const std::size_t half = PlayAndSeek(f, host, {.seek = false}).pcm.size() / 2;
    const Bytes early = PlayAndSeek(f, host, {.fillAt = 1, .waitForRoom = true}).pcm;
    const Bytes later = PlayAndSeek(f, host, {.fillAt = half, .waitForRoom = true}).pcm;
    EXPECT_EQ(early.size(), later.size());
    EXPECT_TRUE(early == later);
  }
}

}  // namespace

}  // namespace decoders_seek_answer_test
