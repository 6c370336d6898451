#pragma once
// Drives the WAVE decoder through its module record: a reader over bytes in memory, an output writer
// that collects the PCM, and a window that receives the end of the stream.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "decoders/wave/wave_decoder.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "pluginapi/records.h"
#include "pluginapi/window_messages.h"

namespace wavetest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline std::string Fixture(const std::string& name) { return std::string(ORVANTO_FIXTURES) + "/wave/" + name; }

// ---- Reader -------------------------------------------------------------------------------------------

struct MemorySource {
  std::map<std::u16string, Bytes> files;  // paths not listed are read from disk
  Bytes data;
  std::size_t pos = 0;
  bool open = false;
  bool seekable = true;
  bool lengthKnown = true;
  int opens = 0;
  int closes = 0;
  std::uint32_t flagsAtOpen = 0;
  std::vector<std::uint32_t> pauses;
};

inline MemorySource& Src(orv::ReaderRecord* r) { return *static_cast<MemorySource*>(r->instance); }

inline orv::ReaderRecord MakeReader(MemorySource* source) {
  orv::ReaderRecord r{};
  r.versionAndCaps = 1;
  r.instance = source;
  r.open = [](orv::ReaderRecord* r, const char16_t* path) -> std::int32_t {
    MemorySource& s = Src(r);
    const auto it = s.files.find(path);
    if (it != s.files.end()) {
      s.data = it->second;
    } else {
      std::ifstream in(plat::text::Utf16ToUtf8(path), std::ios::binary);
      if (!in) return -1;
      s.data = Bytes(std::istreambuf_iterator<char>(in), {});
    }
    s.pos = 0;
    s.open = true;
    ++s.opens;
    s.flagsAtOpen = static_cast<std::uint32_t>(r->openFlags);
    return 0;
  };
  r.close = [](orv::ReaderRecord* r) {
    MemorySource& s = Src(r);
    s.open = false;
    ++s.closes;
  };
  r.read = [](orv::ReaderRecord* r, void* buffer, std::int32_t size, std::int32_t count) -> std::int32_t {
    MemorySource& s = Src(r);
    if (!s.open || size != 1 || count <= 0 || s.pos >= s.data.size()) return 0;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), s.data.size() - s.pos);
    std::memcpy(buffer, s.data.data() + s.pos, n);
    s.pos += n;
    return static_cast<std::int32_t>(n);
  };
  r.seek = [](orv::ReaderRecord* r, std::int32_t origin, std::int64_t offset) -> std::int32_t {
    MemorySource& s = Src(r);
    if (!s.open || origin != 0 || offset < 0) return -1;
    s.pos = static_cast<std::size_t>(offset);  // past the end, as a file allows
    return 0;
  };
  r.getLength = [](orv::ReaderRecord* r) -> std::int64_t {
    MemorySource& s = Src(r);
    return s.lengthKnown ? static_cast<std::int64_t>(s.data.size()) : -1;
  };
  r.getPosition = [](orv::ReaderRecord* r) -> std::int64_t { return static_cast<std::int64_t>(Src(r).pos); };
  r.canSeek = [](orv::ReaderRecord* r) -> std::int32_t { return Src(r).seekable ? 1 : 0; };
  r.getTitle = [](orv::ReaderRecord*, const char16_t* path, char16_t* out) {
    std::u16string p = path ? path : u"";
    const auto slash = p.find_last_of(u'/');
    std::u16string name = slash == std::u16string::npos ? p : p.substr(slash + 1);
    const auto dot = name.find_last_of(u'.');
    if (dot != std::u16string::npos) name.resize(dot);
    name.resize(std::min<std::size_t>(name.size(), 259));
    std::copy(name.begin(), name.end(), out);
    out[name.size()] = 0;
  };
  r.control = [](orv::ReaderRecord* r, std::uint32_t code, const void* in, std::uint32_t, void*, std::uint32_t) {
    if (code == 0x80000) {
      std::uint32_t v;
      std::memcpy(&v, in, 4);
      Src(r).pauses.push_back(v);
    }
    return 0;
  };
  return r;
}

// ---- Writer -------------------------------------------------------------------------------------------

struct Collector {
  std::mutex lock;
  Bytes pcm;
  int rate = 0, channels = 0, bits = 0;
  int opens = 0, closes = 0;
  bool blocked = false;  // canWrite answers 0 until released
  std::vector<int> flushes;
  std::vector<int> pauses;
  std::int32_t bufferBytes = 1 << 20;
};

inline Collector& Out() {
  static Collector c;
  return c;
}

inline void ResetCollector() {
  Collector& c = Out();
  std::lock_guard<std::mutex> g(c.lock);
  c.pcm.clear();
  c.rate = c.channels = c.bits = c.opens = c.closes = 0;
  c.blocked = false;
  c.flushes.clear();
  c.pauses.clear();
  c.bufferBytes = 1 << 20;
}

inline orv::OutModule MakeWriter() {
  orv::OutModule w{};
  w.version = 2;
  w.open = [](std::int32_t rate, std::int32_t channels, std::int32_t bits) -> std::int32_t {
    Collector& c = Out();
    std::lock_guard<std::mutex> g(c.lock);
    c.rate = rate;
    c.channels = channels;
    c.bits = bits;
    ++c.opens;
    return c.bufferBytes;
  };
  w.close = [] {
    std::lock_guard<std::mutex> g(Out().lock);
    ++Out().closes;
  };
  w.write = [](const void* data, std::int32_t bytes) -> std::int32_t {
    Collector& c = Out();
    std::lock_guard<std::mutex> g(c.lock);
    const auto* p = static_cast<const std::uint8_t*>(data);
    c.pcm.insert(c.pcm.end(), p, p + bytes);
    return 0;
  };
  w.canWrite = []() -> std::int32_t {
    std::lock_guard<std::mutex> g(Out().lock);
    return Out().blocked ? 0 : (64 << 20);
  };
  w.isPlaying = []() -> std::int32_t { return 0; };
  w.pause = [](std::int32_t p) -> std::int32_t {
    std::lock_guard<std::mutex> g(Out().lock);
    Out().pauses.push_back(p);
    return 0;
  };
  w.setVolume = [](std::int32_t) {};
  w.setPan = [](std::int32_t) {};
  w.flush = [](std::int32_t ms) {
    Collector& c = Out();
    std::lock_guard<std::mutex> g(c.lock);
    c.flushes.push_back(ms);
    c.pcm.clear();
  };
  w.getOutputTime = []() -> std::int32_t { return 0; };
  w.getWrittenTime = []() -> std::int32_t { return 0; };
  return w;
}

// ---- Host window --------------------------------------------------------------------------------------

class HostWindow {
 public:
  HostWindow() {
    static const bool registered = [] {
      plat::ui::WNDCLASS wc;
      wc.lpfnWndProc = plat::ui::DefWindowProc;
      wc.lpszClassName = u"WaveTestHost";
      return plat::ui::RegisterClass(&wc) != 0;
    }();
    (void)registered;
    hwnd_ = plat::ui::CreateWindowEx(0, u"WaveTestHost", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  }
  ~HostWindow() {
    if (hwnd_) plat::ui::DestroyWindow(hwnd_);
  }
  plat::ui::HWND hwnd() const { return hwnd_; }

  // The wParam of the next end of stream, or -1 when none comes within a generous bound.
  int WaitEndOfStream() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      plat::ui::MSG msg;
      while (plat::ui::PeekMessage(&msg, hwnd_, 0, 0, plat::ui::PM_REMOVE)) {
        if (msg.message == orv::WMU_END_OF_STREAM) return static_cast<int>(msg.wParam);
      }
      plat::ui::MsgWaitForMultipleObjects({}, false, 50, plat::ui::QS_ALLINPUT);
    }
    return -1;
  }

 private:
  plat::ui::HWND hwnd_ = nullptr;
};

// ---- Fixture ------------------------------------------------------------------------------------------

// Starts a decoder record and gives it the test's reader, writer and window.
inline void BindDecoder(orv::DecModule* module, orv::ReaderRecord* reader, orv::OutModule* writer,
                        plat::ui::HWND window) {
  module->init();
  module->reader = reader;
  module->output = writer;
  module->hwndParent = window;
}

// Stops and quits it, and takes back everything a test may have handed it.
inline void ReleaseDecoder(orv::DecModule* module) {
  module->stop();
  module->quit();
  module->reader = nullptr;
  module->output = nullptr;
  module->hwndParent = nullptr;
  module->hostCall = nullptr;
  module->setInfo = nullptr;
}

// The 16-bit samples the writer collected so far.
inline std::vector<std::int16_t> CollectedSamples() {
  Collector& c = Out();
  std::lock_guard<std::mutex> g(c.lock);
  std::vector<std::int16_t> s(c.pcm.size() / 2);
  if (!s.empty()) std::memcpy(s.data(), c.pcm.data(), s.size() * 2);
  return s;
}

class WaveDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCollector();
    source_ = MemorySource{};
    reader_ = MakeReader(&source_);
    writer_ = MakeWriter();
    module_ = orv::GetWaveDecoderModule();
    BindDecoder(module_, &reader_, &writer_, host_.hwnd());
  }
  void TearDown() override { ReleaseDecoder(module_); }

  struct Decoded {
    int result = -1;
    int endReason = -1;
    int rate = 0, channels = 0, bits = 0;
    Bytes pcm;
    std::vector<std::int16_t> Samples() const {
      std::vector<std::int16_t> s(pcm.size() / 2);
      std::memcpy(s.data(), pcm.data(), s.size() * 2);
      return s;
    }
  };

  // Plays `path` to its end (or to its failure) and collects what the writer got.
  Decoded Play(const std::u16string& path) {
    Decoded d;
    d.result = module_->play(path.c_str());
    if (d.result == 0) d.endReason = host_.WaitEndOfStream();
    module_->stop();
    Collector& c = Out();
    std::lock_guard<std::mutex> g(c.lock);
    d.rate = c.rate;
    d.channels = c.channels;
    d.bits = c.bits;
    d.pcm = c.pcm;
    return d;
  }
  Decoded PlayBytes(const Bytes& bytes, const std::u16string& name = u"/mem/test.wav") {
    source_.files[name] = bytes;
    return Play(name);
  }
  Decoded PlayFixture(const std::string& name) { return Play(plat::text::Utf8ToUtf16(Fixture(name))); }

  HostWindow host_;
  MemorySource source_;
  orv::ReaderRecord reader_{};
  orv::OutModule writer_{};
  orv::DecModule* module_ = nullptr;
};

// ---- Building files -----------------------------------------------------------------------------------

inline void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
inline void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
inline void PutBe32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back((v >> s) & 0xFF);
}
inline void PutId(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }

inline void Chunk(Bytes& b, const char* id, const Bytes& body, std::uint32_t sizeField) {
  PutId(b, id);
  Put32(b, sizeField);
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() & 1) b.push_back(0);
}
inline void Chunk(Bytes& b, const char* id, const Bytes& body) {
  Chunk(b, id, body, static_cast<std::uint32_t>(body.size()));
}

inline Bytes Fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                 std::uint16_t align = 0, std::uint32_t avg = 0) {
  Bytes f;
  Put16(f, tag);
  Put16(f, channels);
  Put32(f, rate);
  if (align == 0) align = static_cast<std::uint16_t>(channels * bits / 8);
  Put32(f, avg ? avg : align * rate);
  Put16(f, align);
  Put16(f, bits);
  return f;
}

// RIFF/WAVE around the chunks.
inline Bytes Riff(const Bytes& chunks) {
  Bytes b;
  PutId(b, "RIFF");
  Put32(b, static_cast<std::uint32_t>(chunks.size() + 4));
  PutId(b, "WAVE");
  b.insert(b.end(), chunks.begin(), chunks.end());
  return b;
}

// 16-bit mono samples whose value is their frame number (modulo 32768).
inline Bytes Ramp16(std::uint32_t frames) {
  Bytes d;
  for (std::uint32_t i = 0; i < frames; ++i) Put16(d, i & 0x7FFF);
  return d;
}

inline Bytes Wave16Mono(std::uint32_t rate, const Bytes& data) {
  Bytes c;
  Chunk(c, "fmt ", Fmt(1, 1, rate, 16));
  Chunk(c, "data", data);
  return Riff(c);
}

// The fixture script's signal: channel c carries 0.5/(c+1) * sin(2 pi 200 (c+1) t).
inline double Expected(int channel, std::uint32_t frame, std::uint32_t rate) {
  const double pi = 3.14159265358979323846;
  return 0.5 / (channel + 1) * std::sin(2 * pi * 200 * (channel + 1) * frame / rate) * 32768.0;
}

}  // namespace wavetest
