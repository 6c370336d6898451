/*
 * Fills the decoder record's slots with functions that play WMA through a decoder kit or, once the
 * kit path has refused a file, forward to the host decoder. WmaPlay runs WmaOpenWithKit, which
 * opens reader, kit and writer in that order, publishes the stream's values and starts the decode
 * thread. That thread pulls packets through WmaReadCallback, gathers PCM into blocks and gives
 * them to PcmDelivery. The interface side steers it through atomics in one WmaPlayState: stop,
 * seekRequest and the sample count the shown time is built from. EndKitStream must join the thread
 * before anything it uses is cleared, closed or deleted.
 */
#include "decoders/wma/wma_decoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "decoders/common/decode_thread.h"
#include "decoders/common/pcm_delivery.h"
#include "decoders/common/pending_seek.h"
#include "decoders/common/stream_pause.h"
#include "decoders/wma/wma_kit.h"
#include "decoders/wmphost/host_bindings.h"
#include "decoders/wmphost/wmp_host.h"
#include "metadata/asf_reader.h"
#include "metadata/media_item.h"
#include "metadata/tag_id.h"
#include "metadata/tag_readers.h"
#include "platform/debug/debug.h"
#include "platform/registry/registry.h"
#include "platform/sync/thread.h"
#include "platform/text/case.h"
#include "pluginapi/host_messages.h"

namespace orv {
namespace {

using plat::debug::DebugPrintf;

constexpr std::uint32_t kPollMs = 10;
constexpr std::uint32_t kWindowBytes = 16384;
// Lies before every offset, so an empty window never serves a read.
constexpr std::int64_t kEmptyWindow = -16386;
// Room for 32768 16-bit samples. In stereo that is 16384 frames, twice the largest chunk of 8192.
constexpr std::size_t kPcmBytes = 65536;
// WmaGetFileInfo writes up to this many characters, terminator included, so a caller's title
// buffer must hold 520.
constexpr std::size_t kTitleChars = 520;
// The end-of-stream reason of a stream that broke off.
constexpr std::uintptr_t kEndError = 1;

// The kit's working context and the read window; lives from Init to Quit.
struct WmaKitBlock {
  wmakit::Kit kit;
  wmakit::HeaderInfo info;
  wmakit::ContentDescription description;
  std::uint8_t window[kWindowBytes];
  // Source offset of window[0]; the bytes from here up to windowStart + windowLength are valid.
  std::int64_t windowStart = kEmptyWindow;
  std::uint32_t windowLength = 0;

  void EmptyWindow() {
    windowStart = kEmptyWindow;
    windowLength = 0;
  }
};

// Atomics carry what both threads touch during a play. The plain fields the decode thread uses
// (chunk, bitRate, pcm) are written before it starts and changed again after it is joined, so they
// need no lock there.
struct WmaPlayState {
  // Play, stop and the playing file's information come from the interface thread; the lock keeps a late
  // call from meeting a half-cleared state.
  std::mutex lock;
  // Null before Init, after Quit or when its allocation failed; WmaOpenWithKit then answers -1 and
  // the play goes to the host decoder.
  std::unique_ptr<WmaKitBlock> block;
  std::atomic<std::uint32_t> fallback{0};
  std::unique_ptr<plat::sync::Thread> thread;
  std::atomic<std::uint32_t> stop{0};
  std::atomic<std::uint32_t> paused{0};
  // Target in milliseconds, -1 for none. A newer request simply replaces one not yet taken.
  std::atomic<std::int32_t> seekRequest{-1};
  PendingSeek shownSeek;
  // Counts frames, not single channel values, and includes what the writer still holds unplayed.
  std::atomic<std::uint64_t> samplesPlayed{0};
  std::u16string path;
  std::u16string title;
  std::u16string author;
  std::atomic<std::uint32_t> lengthMs{0};
  std::atomic<std::uint32_t> rate{0};
  std::atomic<std::uint32_t> channels{0};
  std::uint32_t bitRate = 0;
  std::vector<std::int16_t> pcm;
  std::uint32_t chunk = 0;
  // Tells EndKitStream whether the bound reader was opened here and so has to be closed here.
  bool readerOpen = false;

  // Everything but the kit block and the lock.
  void Clear() {
    // The thread, the PCM buffer and readerOpen are EndKitStream's to settle, so it has to run
    // first: resetting stop under a live thread would take back the order to end.
    fallback = 0;
    stop = 0;
    paused = 0;
    seekRequest = -1;
    shownSeek.Clear();
    samplesPlayed = 0;
    path.clear();
    title.clear();
    author.clear();
    lengthMs = rate = channels = 0;
    bitRate = 0;
    chunk = 0;
  }
};

WmaPlayState& State() {
  static WmaPlayState state;
  return state;
}

DecModule& Module() { return WmaModuleRecord(); }

std::u16string& TypeFilterText() {
  // The explicit length of 34 keeps the embedded NULs, where a plain literal would end at the
  // first. The terminator of c_str() then makes the closing double NUL. The string is static
  // because the record keeps a pointer into it.
  static std::u16string text(u"*.WMA\0Windows Media files (*.WMA)\0", 34);
  return text;
}

// Stands in the record's config and about slots and does nothing.
void ReturnArgument(HWND) {}

std::int32_t TagAnswer() { return HostTagReadCode(TAGFMT_ASF); }

// "author - title", or whichever of them there is.
std::u16string JoinTitle(const std::u16string& author, const std::u16string& title) {
  if (author.empty()) return title;
  if (title.empty()) return author;
  return author + u" - " + title;
}

std::u16string Terminated(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

void WriteText(char16_t* dest, std::size_t chars, const std::u16string& text) {
  if (!dest || chars == 0) return;
  // Longer text is cut to leave room for the terminator: with 520 characters, at most 519 are
  // copied.
  const std::size_t n = std::min(text.size(), chars - 1);
  std::copy_n(text.begin(), n, dest);
  dest[n] = 0;
}

std::int64_t SourceSize(void*) {
  ReaderRecord* r = Module().reader;
  return r && r->getLength ? r->getLength(r) : -1;
}

// Asked afresh each time, because the answer can change once a network source has been opened and
// read.
bool ReaderCanSeekNow(ReaderRecord* r) { return r && r->canSeek && r->canSeek(r) != 0; }

// The playing stream's values and content description go to the current item.
void PublishStreamTags(const WmaKitBlock& b, std::uint32_t rate, std::uint32_t lengthMs) {
  DecModule& m = Module();
  if (!m.hostCall) return;
  MediaItem* item = nullptr;
  // The host hands back an item through the pointer; it stays null when none was made. The
  // reference is released below once the tags are copied.
  m.hostCall(HOSTMSG_CREATE_ITEM, nullptr, 0, &item, kHostMsgPointerSize);
  if (!item) return;
  item->SetInt(TAG_BITS_PER_SAMPLE, 16);
  item->SetInt(TAG_BIT_RATE, static_cast<std::int32_t>(std::min<std::uint32_t>(b.info.bitRate, INT32_MAX)));
  item->SetInt(TAG_CHANNELS, static_cast<std::int32_t>(b.info.channels));
  item->SetInt(TAG_SAMPLE_RATE, static_cast<std::int32_t>(std::min<std::uint32_t>(rate, INT32_MAX)));
  // A zero length is left unset rather than published as a length of 0.
  if (lengthMs) item->SetInt(TAG_LENGTH, static_cast<std::int32_t>(std::min<std::uint32_t>(lengthMs, INT32_MAX)));
  const wmakit::ContentDescription& d = b.description;
  auto text = [&](TagId tag, const char16_t* value) {
    if (value[0]) item->SetString(tag, value);
  };
  text(TAG_TITLE, d.title);
  text(TAG_ARTIST, d.author);
  text(TAG_COPYRIGHT, d.copyright);
  text(TAG_COMMENT, d.description);
  if (d.rating[0]) {
    std::int32_t rating = 0;
    // Takes the leading digits and stops at anything else, so "75%" gives 75 and a text without
    // leading digits gives 0. The bound ends the loop after six significant digits, far from
    // overflow: "1234567" gives 123456.
    for (const char16_t* c = d.rating; *c >= u'0' && *c <= u'9' && rating < 100000; ++c)
      rating = rating * 10 + (*c - u'0');
    item->SetInt(TAG_RATING, rating);
  }
  m.hostCall(HOSTMSG_COPY_TAGS_TO_CURRENT, item, kHostMsgPointerSize, nullptr, 0);
  item->Release();
}

// ---- Decode thread ------------------------------------------------------------------------------------

class DecodeLoop {
 public:
  // Copies rate, channels and chunk out of the shared state, so they must be final before the
  // thread starts. The kit is held by reference, which is why the kit block has to outlive the
  // thread.
  explicit DecodeLoop(plat::sync::StopToken token)
      : s_(State()),
        kit_(s_.block->kit),
        delivery_(Module(), token, kPollMs),
        rate_(s_.rate.load()),
        channels_(s_.channels.load()),
        frameBytes_(channels_ * 2),
        chunk_(s_.chunk),
        maxFailures_(WmaMaxFailures(s_.bitRate)),
        // The 64 KB buffer leaves the effect chain room to double a block.
        room_(EffectRoom::InBuffer(static_cast<std::int32_t>(kPcmBytes / frameBytes_),
                                   static_cast<std::int32_t>(2 * chunk_))) {}

  // Decode runs to the end of the data, the remainder in the buffer is written, and Drain waits
  // for the writer to play out. A seek during either wait leads back into Decode, which takes it
  // before the next packet. A stop leaves without signalling an end of stream.
  std::uint32_t Run() {
    if (Module().applyThreadPriority) Module().applyThreadPriority();
    for (;;) {
      const std::uintptr_t reason = Decode();
      if (Stopped()) return 0;
      // The last block, however short, still plays.
      if (filled_ > 0 && !WriteBlock()) {
        if (Stopped()) return 0;
        continue;  // a seek came while it waited
      }
      if (Drain(reason)) return 0;
    }
  }

 private:
  bool Stopped() const { return s_.stop.load() != 0; }
  bool Interrupted() const { return Stopped() || s_.seekRequest.load() != -1; }

  void TakeSeek() {
    // The exchange takes the request and clears it in one step, so a seek asked for after this
    // point stays pending for the next round.
    const std::int32_t request = s_.seekRequest.exchange(-1);
    if (request == -1) return;
    const std::uint32_t t = kit_.Seek(static_cast<std::uint32_t>(std::max(request, 0)));
    // The count restarts from where the kit landed, not from where it was asked to go: landing at
    // 2500 ms at 44100 Hz gives 110250 frames.
    s_.samplesPlayed = std::uint64_t{rate_} * t / 1000;
    filled_ = 0;  // audio from before the seek
    failures_ = 0;
    Module().output->flush(static_cast<std::int32_t>(std::min<std::uint32_t>(t, INT32_MAX)));
    // Done gets the same clamped value that WmaSetOutputTime gave to Ask. It comes last, so the
    // count and the writer already stand at the new position when the shown target is let go.
    s_.shownSeek.Done(std::max(request, 0));
  }

  // Decodes until the data ends, the packets keep failing or a stop; the reason the stream ends with.
  std::uintptr_t Decode() {
    while (!Stopped()) {
      TakeSeek();
      const std::uint32_t r = kit_.DecodePacket();
      if (r == wmakit::kEndOfData) {
        // A file cut short, or one of which nothing decoded, is broken, not finished.
        const bool broken = kit_.EndedShort() || (!decodedAny_ && failures_ > 0);
        if (broken) DebugPrintf("WMA: the stream broke off\r\n");
        return broken ? kEndError : 0;
      }
      if (r != wmakit::kOk) {
        // Counts failures in a row; a decoded packet or a seek sets the count back to 0, so
        // scattered bad packets do not end the stream.
        if (++failures_ > maxFailures_) {
          DebugPrintf("WMA: %u packets in a row failed\r\n", failures_);
          return kEndError;
        }
        continue;
      }
      failures_ = 0;
      decodedAny_ = true;
      // One packet may hold more PCM than the buffer has room for, so the kit is asked until it
      // gives nothing more. What stays below the threshold is kept and the next packet's samples
      // follow it.
      for (;;) {
        std::int16_t* at = s_.pcm.data() + std::size_t{filled_} * channels_;
        const std::uint32_t got = kit_.GetPcm(at, chunk_ - filled_);
        filled_ += got;
        // With a chunk of 8192 a block leaves at 6144 to 8192 frames. As filled_ then falls to 0,
        // each GetPcm call has more than a quarter of the chunk free.
        if (filled_ >= chunk_ * 3 / 4) {
          if (!WriteBlock()) break;  // a stop or a seek
        }
        if (got == 0) break;
      }
    }
    return 0;
  }

  // Waits for room in the writer and hands the block on; false (the block dropped) on a stop or a seek.
  bool WriteBlock() {
    const std::uint32_t frames = filled_;
    // Reset before the wait, so a block given up for a seek or a stop is not written later.
    filled_ = 0;
    const auto bytes = static_cast<std::int32_t>(frames * frameBytes_);
    if (!delivery_.WaitForRoom(bytes, [this] { return Interrupted(); })) return false;
    // The position handed on is that of the block's end: 88200 frames at 44100 Hz give 2000 ms.
    // The shared count moves in the callback passed to Deliver, not while the block still waits
    // for room.
    const std::uint64_t played = s_.samplesPlayed.load() + frames;
    const PcmBlock block{s_.pcm.data(), bytes, static_cast<std::int32_t>(channels_), 16,
                         static_cast<std::int32_t>(rate_)};
    const auto position = static_cast<std::int32_t>(std::min<std::uint64_t>(played * 1000 / rate_, INT32_MAX));
    delivery_.Deliver(block, position, room_, [&] { s_.samplesPlayed = played; });
    return true;
  }

  // Waits for the writer to play out and ends the stream; false when a seek sends the thread back.
  bool Drain(std::uintptr_t reason) {
    while (!Stopped()) {
      // Looked at before PlayedOut, so a seek asked for in the last moments resumes decoding
      // instead of ending the stream.
      if (s_.seekRequest.load() != -1) return false;
      if (delivery_.PlayedOut()) {
        delivery_.EndOfStream(reason);
        return true;
      }
      delivery_.Nap();
    }
    return true;
  }

  WmaPlayState& s_;
  wmakit::Kit& kit_;
  PcmDelivery delivery_;
  const std::uint32_t rate_;
  const std::uint32_t channels_;
  const std::uint32_t frameBytes_;
  const std::uint32_t chunk_;
  const std::uint32_t maxFailures_;
  // Computed from frameBytes_ and chunk_, so it must stay declared after them; members are
  // initialised in declaration order.
  const EffectRoom room_;
  // Frames waiting at the front of the PCM buffer.
  std::uint32_t filled_ = 0;
  std::uint32_t failures_ = 0;
  // Not reset by a seek: once something has decoded, later failures alone do not make the end of
  // the data count as a break.
  bool decodedAny_ = false;
};

std::uint32_t DecodeThread(plat::sync::StopToken token) { return DecodeLoop(token).Run(); }

// Stops and joins the decode thread and closes the kit and the reader. The caller holds the lock.
void EndKitStream(WmaPlayState& s) {
  // The order matters: stop flag and reader abort first, then the join, then the kit, and the
  // reader last because the kit reads through it. With no thread, block or open reader each step
  // is skipped, so calling it again does no harm.
  ReaderRecord* r = Module().reader;
  if (s.thread) {
    s.stop = 1;
    // A reader blocked in a network read gives up.
    if (r) r->openFlags |= READER_OPEN_ABORT;
    // The join happens under the state lock, so DecodeLoop and WmaReadCallback must not take that
    // lock, or both threads would wait forever.
    StopAndJoin(s.thread);
    // Taken back after the join, or the next open would still carry the abort flag.
    if (r) r->openFlags &= ~ModuleWord{READER_OPEN_ABORT};
  }
  if (s.block) {
    s.block->kit.Close();
    s.block->EmptyWindow();
  }
  if (s.readerOpen && r) r->close(r);
  s.readerOpen = false;
  s.pcm = {};
}

void SetVolumeKit(std::int32_t volume) {
  if (Module().output) Module().output->setVolume(volume);
}

void SetPanKit(std::int32_t pan) {
  if (Module().output) Module().output->setPan(pan);
}

}  // namespace

// ---- Record -------------------------------------------------------------------------------------------

DecModule* GetWmaDecoderModule() {
  // The lambda runs at the first call; later calls return the same filled record.
  static DecModule* const record = [] {
    DecModule& m = WmaModuleRecord();
    m.version = DEC_MODULE_VERSION;
    m.description = u"Quillora WMA Decoder";
    m.typeFilter = TypeFilterText().c_str();
    // A starting value; WmaReadCallback replaces the flags after each read from the source.
    m.flags = DEC_FLAG_SEEKABLE;
    m.config = ReturnArgument;
    m.about = ReturnArgument;
    m.init = WmaInit;
    m.quit = WmaQuit;
    m.isOurFile = WmpHostIsOurFile;
    m.getFileInfo = WmaGetFileInfo;
    m.play = WmaPlay;
    m.pause = WmaPause;
    m.unpause = WmaUnpause;
    m.isPaused = WmaIsPaused;
    m.stop = WmaStop;
    m.getLength = WmaGetLength;
    m.getOutputTime = WmaGetOutputTime;
    m.setOutputTime = WmaSetOutputTime;
    m.setVolume = WmaSetVolume;
    m.setPan = WmaSetPan;
    m.control = WmaControl;
    m.readMetadata = WmaReadMetadata;
    m.writeMetadata = WmaWriteMetadata;
    return &m;
  }();
  return record;
}

std::u16string WmaBuildTypeFilter() {
  using namespace plat::registry;
  std::u16string pattern = u"*.WMA";
  HKEY key{};
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, u"MIME\\Database\\Content Type\\audio/x-ms-wma", &key) == ERROR_SUCCESS) {
    char16_t extension[16] = {};
    DWORD type = 0;
    // Size in bytes, 32 for the 16 characters.
    DWORD size = sizeof extension;
    if (RegQueryValueEx(key, u"Extension", &type, extension, &size) == ERROR_SUCCESS && type == REG_SZ) {
      // A registry string may be stored without its terminator, so the last character is forced to
      // NUL.
      extension[15] = 0;
      const std::u16string ext(extension);
      // A value of ".asf" makes the pattern "*.WMA;*.asf"; another spelling of .wma adds nothing.
      if (!ext.empty() && !plat::text::EqualsNoCase(ext, u".wma")) pattern += u";*" + ext;
    }
    RegCloseKey(key);
  }
  // The second NUL of the closing pair is the string's own terminator, seen through c_str().
  return pattern + u'\0' + u"Windows Media Audio" + u'\0';
}

std::uint32_t WmaChunkFrames(std::uint32_t rate) {
  if (rate >= 44100) return 8192;
  // Scales 8192 by the rate, rounds down to a multiple of 1024 and adds 1024. 32000 Hz gives 5944,
  // then 5120, then 6144; 22050 Hz gives exactly 4096 and so 5120. The result stays between 1024
  // and 8192.
  const std::uint64_t q = std::uint64_t{rate} * 8192 / 44100;
  return static_cast<std::uint32_t>(q - q % 1024 + 1024);
}

std::uint32_t WmaMaxFailures(std::uint32_t bitRate) {
  // Without a bit rate the count practically never ends the stream; the end of the data does.
  if (bitRate == 0) return INT32_MAX;
  // A bit rate of 128000 gives 80000 / 576 = 138, plus 5 makes 143, so the 144th failure in a row
  // ends the stream.
  return static_cast<std::uint32_t>(std::uint64_t{bitRate} * 5 / 8 / 576 + 5);
}

std::uint32_t WmaReadCallback(void* context, std::int64_t offset, std::uint32_t size, const std::uint8_t** out) {
  auto* b = context ? static_cast<WmaKitBlock*>(context) : State().block.get();
  if (!b || !out || offset < 0) return 0;
  // The whole request must lie in the window. With bytes 0 to 16383 held, 1000 bytes at 16000
  // would end at 17000, so the window is filled anew from 16000. A pointer given out earlier
  // therefore holds until the next request that misses.
  if (offset >= b->windowStart && offset + size <= b->windowStart + b->windowLength) {
    *out = b->window + (offset - b->windowStart);
    return size;
  }
  ReaderRecord* r = Module().reader;
  if (!r) return 0;
  // A stream that cannot seek is still read on from where it is.
  const bool there = r->getPosition && r->getPosition(r) == offset;
  // Seeks when the position differs or the reader cannot tell it; a failed seek answers 0 and
  // leaves the old window valid.
  if (!there && r->seek(r, 0, offset) < 0) return 0;
  const std::int32_t got = r->read(r, b->window, 1, static_cast<std::int32_t>(kWindowBytes));
  // After the read: a network source knows whether it seeks only once its answer came.
  ModuleWord flags = ReaderCanSeekNow(r) ? DEC_FLAG_SEEKABLE : 0;
  if (ReaderCaps(*r) & READER_CAP_LIVE) flags |= DEC_FLAG_NO_PAUSE;
  // Stored atomically because this runs on the decode thread as well as on the opening one, while
  // the word sits in the shared record.
  std::atomic_ref<ModuleWord>(Module().flags).store(flags, std::memory_order_relaxed);
  if (got <= 0) {
    // The read may have overwritten part of the buffer, so the old window no longer counts.
    b->EmptyWindow();
    return 0;
  }
  b->windowStart = offset;
  b->windowLength = static_cast<std::uint32_t>(got);
  *out = b->window;
  // Short near the end of the data: 300 bytes read for a request of 1000 answer 300. A request
  // above 16384 gets one window at most.
  return std::min(b->windowLength, size);
}

std::int32_t WmaInit() {
  WmaPlayState& s = State();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    // Ends a stream left from an earlier init, so the old block can be replaced without a thread
    // still using it.
    EndKitStream(s);
    s.Clear();
    s.block.reset(new (std::nothrow) WmaKitBlock);
    TypeFilterText() = WmaBuildTypeFilter();
    // Assigning the text may move its storage, so the record's pointer is set again.
    Module().typeFilter = TypeFilterText().c_str();
  }
  WmpHostInit();
  return 0;
}

void WmaQuit() {
  WmaPlayState& s = State();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    // The thread holds a reference into the block and must be gone before the block is deleted.
    EndKitStream(s);
    s.block.reset();
  }
  WmpHostQuit();
}

std::int32_t WmaPlay(const char16_t* path) {
  WmaPlayState& s = State();
  s.fallback = 0;
  const std::int32_t r = WmaOpenWithKit(path);
  if (r >= 0) return r;
  // Set before the host decoder starts, so the slots called from now on already forward to it. It
  // stays set even if that start fails, until the next play or init.
  s.fallback = 1;
  return WmpHostStartPlayback(path);
}

std::int32_t WmaOpenWithKit(const char16_t* path) {
  WmaPlayState& s = State();
  DecModule& m = Module();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.block) return -1;
  // A stream that ended on its own still holds its thread and reader.
  EndKitStream(s);
  // WmaPlay owns this flag, so it is carried across Clear.
  const std::uint32_t fallback = s.fallback.load();
  s.Clear();
  s.fallback = fallback;
  ReaderRecord* r = m.reader;
  OutModule* w = m.output;
  if (!path || !r || !w) {
    DebugPrintf("WMA: play without a path, a reader or a writer\r\n");
    return -1;
  }
  s.path = path;
  // Taken before the open and compared further down: tags are published for a source that turned
  // out seekable once it was opened.
  const bool wasSeekable = ReaderCanSeekNow(r);
  {
    char16_t title[kAsfHeaderTextChars] = {}, author[kAsfHeaderTextChars] = {};
    ReadAsfHeader(r, path, title, author, nullptr, nullptr, nullptr);
    s.title = title;
    s.author = author;
  }
  if (r->open(r, path) < 0) {
    DebugPrintf("WMA: the reader does not open the file\r\n");
    return -1;
  }
  s.readerOpen = true;
  WmaKitBlock& b = *s.block;
  b.EmptyWindow();
  // Undoes kit, window and reader, but not the writer: a refusal after w->open has to close the
  // writer first.
  auto refuse = [&](const char* why) {
    DebugPrintf("WMA: %s\r\n", why);
    b.kit.Close();
    b.EmptyWindow();
    r->close(r);
    s.readerOpen = false;
    return -1;
  };
  wmakit::Source source;
  source.read = WmaReadCallback;
  source.size = SourceSize;
  source.user = &b;
  // A network source knows whether it seeks only once its answer came: the first window is read first.
  const std::uint8_t* first = nullptr;
  // The window filled here also serves the kit's reads from offset 0 that fit in it, so a source
  // that cannot seek need not go back.
  WmaReadCallback(&b, 0, 1, &first);
  source.seekable = ReaderCanSeekNow(r);
  // The kit watches the same flag that EndKitStream sets. Clear has reset it above.
  source.abort = &s.stop;
  const std::uint32_t init = b.kit.Init(source);
  if (init != wmakit::kOk && init != wmakit::kReady) return refuse("the decoder kit is not available");
  if (b.kit.Open() != wmakit::kOk) return refuse("no WMA stream");
  b.info = {};
  b.description = {};
  if (b.kit.GetHeaderInfo(&b.info) != wmakit::kOk) return refuse("no header information");
  if (b.kit.GetContentDescription(&b.description) != wmakit::kOk) return refuse("no content description");
  const std::uint32_t rate = wmakit::RateFromIndex(b.info.rateIndex);
  const std::uint32_t channels = b.info.channels;
  const std::int32_t writerBytes = w->open(static_cast<std::int32_t>(rate), static_cast<std::int32_t>(channels), 16);
  if (writerBytes < 0) return refuse("the output writer does not open");
  s.lengthMs = b.info.durationMs;
  s.channels = channels;
  s.rate = rate;
  s.bitRate = b.info.bitRate;
  if (!wasSeekable && ReaderCanSeekNow(r)) PublishStreamTags(b, rate, b.info.durationMs);
  s.chunk = WmaChunkFrames(rate);
  // Running out of memory becomes a refusal like the others, so the play can still go to the host
  // decoder.
  try {
    s.pcm.assign(kPcmBytes / sizeof(std::int16_t), 0);
  } catch (const std::bad_alloc&) {
    w->close();
    return refuse("no memory for the PCM buffer");
  }
  const auto hz = static_cast<std::int32_t>(rate);
  const auto ch = static_cast<std::int32_t>(channels);
  if (m.setInfo) m.setInfo(static_cast<std::int32_t>(b.info.bitRate / 1000), hz / 1000, ch, 0);
  // Turns the writer's answer, taken as bytes, into milliseconds of 16-bit audio: 176400 bytes in
  // stereo at 44100 Hz are 1000 ms.
  if (m.visOpen)
    m.visOpen(static_cast<std::int32_t>(std::int64_t{writerBytes} * 1000 / (std::int64_t{ch} * hz * 2)), hz);
  if (m.visSelect) m.visSelect(hz, ch);
  w->setVolume(-666);
  w->setPan(-666);
  s.paused = StartPausedIfAsked(m) ? 1 : 0;
  // Started last, since the thread copies the stream's values as it begins. If the start fails,
  // the object is dropped so that EndKitStream does not join it.
  s.thread = std::make_unique<plat::sync::Thread>();
  if (!s.thread->Start(DecodeThread)) {
    s.thread.reset();
    w->close();
    return refuse("the decode thread did not start");
  }
  return 0;
}

bool WmaIsFallback() { return State().fallback.load() != 0; }

void WmaPause() {
  if (WmaIsFallback()) return WmpHostPause();
  if (Module().output) Module().output->pause(1);
  State().paused = 1;
  PauseReader(Module(), true);
}

void WmaUnpause() {
  if (WmaIsFallback()) return WmpHostUnpause();
  // The reverse of WmaPause: the reader runs again before the writer asks for more.
  PauseReader(Module(), false);
  if (Module().output) Module().output->pause(0);
  State().paused = 0;
}

std::int32_t WmaIsPaused() {
  if (WmaIsFallback()) return WmpHostIsPaused();
  return static_cast<std::int32_t>(State().paused.load());
}

void WmaStop() {
  if (WmaIsFallback()) return WmpHostStop();
  WmaPlayState& s = State();
  DecModule& m = Module();
  std::lock_guard<std::mutex> guard(s.lock);
  // The thread is joined before the writer closes, as it may be delivering a block until then.
  EndKitStream(s);
  s.paused = 0;
  if (m.output) m.output->close();
  if (m.visClose) m.visClose();
}

std::int32_t WmaGetLength() {
  if (WmaIsFallback()) return WmpHostGetLength();
  return static_cast<std::int32_t>(std::min<std::uint32_t>(State().lengthMs.load(), INT32_MAX));
}

std::int32_t WmaGetOutputTime() {
  if (WmaIsFallback()) return WmpHostGetOutputTime();
  WmaPlayState& s = State();
  // While a seek is pending its target is shown, so the display does not jump back to the old
  // position.
  if (const auto shown = s.shownSeek.Shown()) return *shown;
  const std::uint32_t rate = s.rate.load();
  if (rate == 0) return 0;
  std::int64_t ms = static_cast<std::int64_t>(s.samplesPlayed.load() * 1000 / rate);
  // Takes off what is written but not yet heard: 10000 ms counted, with the writer at 4200 of 5000
  // ms, shows 9200.
  if (OutModule* w = Module().output) ms += std::int64_t{w->getOutputTime()} - w->getWrittenTime();
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(ms, 0, INT32_MAX));
}

void WmaSetOutputTime(std::int32_t ms) {
  if (WmaIsFallback()) return WmpHostSetOutputTime(ms);
  // Asked before the request is posted; the other way round the decode thread could report the
  // seek done before it was noted. Negative times become 0, since -1 in seekRequest means no
  // request.
  State().shownSeek.Ask(std::max(ms, 0));
  State().seekRequest = std::max(ms, 0);
}

void WmaSetVolume(std::int32_t volume) {
  if (WmaIsFallback()) return WmpHostSetVolume(volume);
  SetVolumeKit(volume);
}

void WmaSetPan(std::int32_t pan) {
  if (WmaIsFallback()) return WmpHostSetPan(pan);
  SetPanKit(pan);
}

std::int32_t WmaControl(std::uint32_t code, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  if (WmaIsFallback()) return WmpHostControl(code, in, inSize, out, outSize);
  return -1;
}

std::int32_t WmaReadMetadata(ReaderRecord* reader, const char16_t* path, MediaItem* item) {
  if (WmaIsFallback()) return WmpHostReadMetadata(reader, path, item);
  return TagAnswer();
}

std::int32_t WmaWriteMetadata(ReaderRecord* reader, const char16_t* path, MediaItem* item) {
  if (WmaIsFallback()) return WmpHostWriteMetadata(reader, path, item);
  return TagAnswer();
}

void WmaGetFileInfo(ReaderRecord* reader, const char16_t* path, char16_t* title, std::int32_t* lengthMs) {
  if (WmaIsFallback()) return WmpHostGetFileInfo(reader, path, title, lengthMs);
  WmaPlayState& s = State();
  // A null or empty path asks about the playing file.
  const bool playing = !path || !*path;
  std::u16string text;
  std::u16string source;
  ReaderRecord* bound = Module().reader;
  if (!playing) {
    source = path;
    if (ReaderCanSeekNow(reader)) {
      // Quick mode covers this one open; the flags go back to 0 whether or not it succeeds.
      reader->openFlags = READER_OPEN_QUICK;
      const std::int32_t opened = reader->open(reader, path);
      reader->openFlags = 0;
      if (opened >= 0) {
        char16_t id3Title[128] = {}, id3Artist[128] = {};
        ReadId3TitleArtist(reader, id3Title, id3Artist);
        reader->close(reader);
        text = JoinTitle(id3Artist, id3Title);
      }
    }
  } else {
    std::lock_guard<std::mutex> guard(s.lock);
    // WmaGetLength takes no state lock on the kit path, so it can be called with the lock held.
    if (lengthMs) *lengthMs = WmaGetLength();
    text = JoinTitle(s.author, s.title);
    source = s.path;
    // A live stream's header is not read again.
    if (!ReaderCanSeekNow(bound) && source.substr(0, 8).find(u"://") != std::u16string::npos) {
      WriteText(title, kTitleChars, text);
      return;
    }
  }
  // The bound reader may be in the middle of the playing stream, so the header is read through
  // another reader or not at all.
  if (reader && reader != bound && !source.empty()) {
    char16_t headerTitle[kAsfHeaderTextChars] = {}, headerAuthor[kAsfHeaderTextChars] = {};
    std::int32_t headerMs = 0;
    ReadAsfHeader(reader, source.c_str(), headerTitle, headerAuthor, nullptr, &headerMs, nullptr);
    // The header's title fills in where no text was found, while its length, when positive,
    // replaces the one set above.
    if (text.empty()) text = JoinTitle(Terminated(headerAuthor), Terminated(headerTitle));
    if (lengthMs && headerMs > 0) *lengthMs = headerMs;
  }
  if (text.empty() && source.size() > 4) {
    const std::u16string_view tail = std::u16string_view(source).substr(source.size() - 4);
    if (plat::text::EqualsNoCase(tail, u".wma")) {
      const std::size_t slash = source.find_last_of(u"/\\");
      const std::size_t from = slash == std::u16string::npos ? 0 : slash + 1;
      // "C:\Music\Song.wma" has 17 characters and its name starts at 9, so 17 - 4 - 9 = 4
      // characters remain: "Song". Sources with another ending are shown whole.
      text = source.substr(from, source.size() - 4 - from);
    } else {
      text = source;
    }
  }
  WriteText(title, kTitleChars, text);
}

}  // namespace orv
