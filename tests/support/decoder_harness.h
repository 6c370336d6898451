#pragma once
// Drives a decoder through its module record: a reader over bytes in memory (or files on disk), an
// output writer that collects the PCM, and a window that receives the end of the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "pluginapi/records.h"
#include "pluginapi/window_messages.h"
#include "support/byte_builder.h"
#include "test_paths.h"

namespace dectest {

using namespace bytebuild;

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A file of the fixtures folder.
inline std::string Fixture(const std::string& folder, const std::string& name) {
  return std::string(ORVANTO_FIXTURES) + "/" + folder + "/" + name;
}

inline std::vector<std::int16_t> Samples16(const Bytes& bytes) {
  std::vector<std::int16_t> s(bytes.size() / 2);
  if (!s.empty()) std::memcpy(s.data(), bytes.data(), s.size() * 2);
  return s;
}

// ---- Reader -------------------------------------------------------------------------------------------

struct MemorySource {
  std::map<std::u16string, Bytes> files;  // paths not listed are read from disk
  Bytes data;
  std::size_t pos = 0;
  bool open = false;
  bool seekable = true;
  bool lengthKnown = true;
  // What a seek answers: 0 as the player's readers do, the new position as some plug-in readers do, or
  // -1 always (a stream that cannot seek).
  enum class SeekAnswer { Zero, Position, Refused } seekAnswer = SeekAnswer::Zero;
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
  // From the start, the current position or the end; past the end, as a file allows.
  r.seek = [](orv::ReaderRecord* r, std::int32_t origin, std::int64_t offset) -> std::int32_t {
    MemorySource& s = Src(r);
    const std::int64_t base = origin == 0   ? 0
                              : origin == 1 ? static_cast<std::int64_t>(s.pos)
                                            : static_cast<std::int64_t>(s.data.size());
    if (!s.open || origin < 0 || origin > 2 || base + offset < 0 || s.seekAnswer == MemorySource::SeekAnswer::Refused)
      return -1;
    s.pos = static_cast<std::size_t>(base + offset);
    return s.seekAnswer == MemorySource::SeekAnswer::Position ? static_cast<std::int32_t>(s.pos) : 0;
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
  bool holding = false;  // isPlaying answers 1 (the writer still plays out) until released
  std::size_t fullAt = 0;  // canWrite answers 0 once this many bytes are held (0: never)
  std::size_t refusals = 0;  // how often canWrite answered 0: the decoder waits for room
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
  c.holding = false;
  c.fullAt = 0;
  c.refusals = 0;
  c.flushes.clear();
  c.pauses.clear();
  c.bufferBytes = 1 << 20;
}

// A writer that is full holds the decoder in its wait for room.
inline void BlockWriter(bool blocked) {
  std::lock_guard<std::mutex> g(Out().lock);
  Out().blocked = blocked;
}

// A writer that fills up once it holds `bytes` (0: never), the decoder then waiting mid-stream.
inline void FillWriterAt(std::size_t bytes) {
  std::lock_guard<std::mutex> g(Out().lock);
  Out().fullAt = bytes;
}

// A writer that holds what it was given keeps the decoder playing out the end of its stream.
inline void HoldPlayout(bool holding) {
  std::lock_guard<std::mutex> g(Out().lock);
  Out().holding = holding;
}

inline std::size_t RefusalCount() {
  std::lock_guard<std::mutex> g(Out().lock);
  return Out().refusals;
}

inline std::size_t FlushCount() {
  std::lock_guard<std::mutex> g(Out().lock);
  return Out().flushes.size();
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
    Collector& c = Out();
    const bool full = c.blocked || (c.fullAt > 0 && c.pcm.size() >= c.fullAt);
    if (full) ++c.refusals;
    return full ? 0 : (64 << 20);
  };
  w.isPlaying = []() -> std::int32_t {
    std::lock_guard<std::mutex> g(Out().lock);
    return Out().holding ? 1 : 0;
  };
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

// The 16-bit samples the writer collected so far.
inline std::vector<std::int16_t> CollectedSamples() {
  Collector& c = Out();
  std::lock_guard<std::mutex> g(c.lock);
  return Samples16(c.pcm);
}

// ---- Host window --------------------------------------------------------------------------------------

class HostWindow {
 public:
  HostWindow() {
    static const bool registered = [] {
      plat::ui::WNDCLASS wc;
      wc.lpfnWndProc = plat::ui::DefWindowProc;
      wc.lpszClassName = u"DecoderTestHost";
      return plat::ui::RegisterClass(&wc) != 0;
    }();
    (void)registered;
    hwnd_ = plat::ui::CreateWindowEx(0, u"DecoderTestHost", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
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
  module->startFlags = 0;
  module->startPosition = 0;
}

// What one play gave the writer.
struct Decoded {
  int result = -1;
  int endReason = -1;
  int rate = 0, channels = 0, bits = 0;
  std::int32_t lengthMs = 0;
  Bytes bytes;
  std::vector<std::int16_t> pcm;  // the bytes as 16-bit samples
  std::vector<int> flushes;
};

// A decoder (the record `getModule` returns) bound to a memory reader, the collecting writer and a window.
template <orv::DecModule* (*getModule)()>
class DecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCollector();
    source_ = MemorySource{};
    reader_ = MakeReader(&source_);
    writer_ = MakeWriter();
    module_ = getModule();
    BindDecoder(module_, &reader_, &writer_, host_.hwnd());
  }
  void TearDown() override { ReleaseDecoder(module_); }

  // Waits for the end of a stream that play's `result` started (or not), stops it and collects what the
  // writer got.
  Decoded Finish(int result) {
    Decoded d;
    d.result = result;
    d.lengthMs = module_->getLength();
    if (result == 0) d.endReason = host_.WaitEndOfStream();
    module_->stop();
    Collector& c = Out();
    std::lock_guard<std::mutex> g(c.lock);
    d.rate = c.rate;
    d.channels = c.channels;
    d.bits = c.bits;
    d.bytes = c.pcm;
    d.pcm = Samples16(c.pcm);
    d.flushes = c.flushes;
    return d;
  }
  // Plays `path` to its end (or to its failure).
  Decoded Play(const std::u16string& path) { return Finish(module_->play(path.c_str())); }
  Decoded PlayBytes(const Bytes& bytes, const std::u16string& name) {
    source_.files[name] = bytes;
    return Play(name);
  }

  HostWindow host_;
  MemorySource source_;
  orv::ReaderRecord reader_{};
  orv::OutModule writer_{};
  orv::DecModule* module_ = nullptr;
};

}  // namespace dectest
