/*
 * Plays AAC, either as a raw ADTS stream or inside an MP4 file, through a module table of plain
 * functions. AacPlay opens the module's reader, lets OpenStream recognise the format and prepare
 * the kit, opens the writer and hands the stream to a DecodeLoop on its own thread. That loop
 * reads input, decodes a frame at a time and delivers PCM blocks. The control functions reach it
 * through the atomics in one shared DecoderState, so one stream plays at a time. The reader must
 * stay open until the thread is joined, which is the order AacStop keeps. AacReadMetadata goes
 * through OpenStream as well, but with the caller's reader and no thread.
 */
#include "decoders/aac/aac_decoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "decoders/aac/aac_kit.h"
#include "decoders/aac/mp4_reader.h"
#include "decoders/common/decode_thread.h"
#include "decoders/common/pcm_delivery.h"
#include "decoders/common/pending_seek.h"
#include "decoders/common/stream_pause.h"
#include "metadata/com.h"
#include "metadata/media_item.h"
#include "metadata/tag_readers.h"
#include "platform/debug/debug.h"
#include "platform/files/files.h"
#include "platform/sync/thread.h"
#include "platform/text/utf.h"
#include "platform/ui/types.h"
#include "pluginapi/host_messages.h"

namespace orv {

using namespace aac;
using plat::debug::DebugPrintf;

namespace {

constexpr std::uint32_t kPollMs = 100;
constexpr std::int32_t kNotSupported = HostTagReadCode(TAGFMT_ID3);
// AacReadMetadata gives this for any source it could open but did not find to be MP4, even when
// OpenStream did not recognise it.
constexpr std::int32_t kAnswerRaw = TagReadCode(TAGFMT_ID3 | TAGFMT_APE);
constexpr std::int32_t kAnswerMp4 = TagReadCode(TAGFMT_MP4);
constexpr std::int32_t kAnswerNoSource = HostTagReadCode(TAGFMT_ID3 | TAGFMT_APE);

// One opened stream; the decode thread owns it once it runs.
struct StreamContext {
  std::unique_ptr<Mp4Stream> mp4;  // null for a raw ADTS stream
  std::unique_ptr<AacKitDecoder> kit;
  // Stays 0 for a raw stream, which has no sample times.
  std::uint32_t timeScale = 0;  // units of the MP4 track's sample times
};

// The atomics are shared between the control functions and the decode thread. The plain stream
// values are written by AacPlay before the thread starts, and the thread pointer and readerOpen
// are handled by the control functions alone.
struct DecoderState {
  std::unique_ptr<plat::sync::Thread> thread;
  std::atomic<std::uint32_t> stop{0};
  std::atomic<std::uint32_t> paused{0};
  std::atomic<std::int32_t> length{0};
  std::uint32_t bitRate = 0, channels = 0, sampleRate = 0;
  // Milliseconds of the stream up to the end of the newest block made ready for the writer, so it
  // runs ahead of what is heard.
  std::atomic<std::uint32_t> decodePosition{0};
  // The wanted position in milliseconds, or -1 for none. There is a single slot: a newer seek
  // replaces one the loop has not taken yet.
  std::atomic<std::int32_t> seekTarget{-1};
  // Lets AacGetOutputTime answer with the wanted position until the decode thread has carried the
  // seek out.
  PendingSeek shownSeek;
  bool readerOpen = false;
  // Borrowed, not owned: AacIsOurFile reads through it on later calls, so the module must stay
  // alive.
  const DecModule* windowsMediaHost = nullptr;
};

DecoderState& State() {
  static DecoderState state;
  return state;
}

// ---- What a local MP4 file holds ----------------------------------------------------------------------

constexpr int kMaxAtomsWalked = 4096;

// A half-open range of file offsets; end is the first byte after the payload.
struct AtomSpan {
  std::uint64_t begin = 0, end = 0;  // the payload
};

// The bytes are widened to unsigned before the shift, because a first byte of 0x80 or more shifted
// by 24 would not fit an int.
std::uint32_t Be32At(const std::uint8_t* b) {
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

// A short read counts as failure, so callers can use the whole buffer after true.
bool ReadFileAt(plat::files::File& file, std::uint64_t offset, void* buffer, std::size_t count) {
  std::size_t got = 0;
  return plat::files::SetFilePointer(file, static_cast<std::int64_t>(offset), plat::files::FILE_BEGIN) &&
         plat::files::ReadFile(file, buffer, count, &got) && got == count;
}

// Calls visit(type, payload) for each atom inside span, in order; false when an atom does not fit its
// parent or the walk has taken its budget of atoms.
template <typename Visit>
bool WalkAtoms(plat::files::File& file, AtomSpan span, int* budget, Visit visit) {
  // The budget is shared with the walks nested inside visit, so it bounds the whole file and not
  // one level. An atom at offset 100 with size 24 and a plain header gives the payload 108 to 124
  // and the next atom at 124.
  for (std::uint64_t at = span.begin; at < span.end;) {
    if (--*budget < 0 || span.end - at < 8) return false;
    std::uint8_t head[16];
    if (!ReadFileAt(file, at, head, 8)) return false;
    std::uint64_t size = Be32At(head);
    std::uint64_t header = 8;
    // In MP4 a size of 1 means that the real size follows the type as 64 bits, which makes the
    // header 16 bytes; a size of 0 means that the atom runs to the end of its parent.
    if (size == 1) {
      if (span.end - at < 16 || !ReadFileAt(file, at + 8, head + 8, 8)) return false;
      size = 0;
      for (int i = 8; i < 16; ++i) size = (size << 8) | head[i];
      header = 16;
    } else if (size == 0) {
      size = span.end - at;
    }
    // A size of at least the header guarantees that the walk moves forward. Comparing with the
    // remaining bytes, rather than adding size to `at`, avoids overflow with a huge 64-bit size.
    if (size < header || size > span.end - at) return false;
    visit(Be32At(head + 4), AtomSpan{at + header, at + size});
    at += size;
  }
  return true;
}

// True for a local MP4 file whose movie has sound tracks and no video track.
bool IsSoundOnlyMp4File(const char16_t* path) {
  plat::files::File file = plat::files::CreateFile(path, plat::files::GENERIC_READ, plat::files::FILE_SHARE_READ,
                                                   plat::files::OPEN_EXISTING);
  std::uint64_t length = 0;
  std::uint8_t head[8];
  if (!file || !plat::files::GetFileSize(file, &length) || !ReadFileAt(file, 0, head, 8) ||
      std::memcmp(head + 4, "ftyp", 4) != 0) {
    return false;
  }
  int budget = kMaxAtomsWalked;
  bool sound = false, video = false, whole = true;
  // Runs `then` on each child of the given type. WalkAtoms stands left of the && on purpose: the
  // walks nested in it may clear `whole`, and its value must be read after them or their failures
  // would be lost.
  const auto inside = [&](AtomSpan span, std::uint32_t type, auto then) {
    whole = WalkAtoms(file, span, &budget,
                      [&](std::uint32_t t, AtomSpan child) {
                        if (t == type) then(child);
                      }) &&
            whole;
  };
  inside(AtomSpan{0, length}, FourCc("moov"), [&](AtomSpan moov) {
    inside(moov, FourCc("trak"), [&](AtomSpan trak) {
      inside(trak, FourCc("mdia"), [&](AtomSpan mdia) {
        inside(mdia, FourCc("hdlr"), [&](AtomSpan hdlr) {
          // Version and flags, a reserved word, then the handler's type.
          std::uint8_t body[12];
          // A handler atom too short for its type is passed over and counts as neither sound nor
          // video.
          if (hdlr.end - hdlr.begin < sizeof body || !ReadFileAt(file, hdlr.begin, body, sizeof body)) return;
          const std::uint32_t handler = Be32At(body + 8);
          sound = sound || handler == FourCc("soun");
          video = video || handler == FourCc("vide");
        });
      });
    });
  });
  // A file whose atoms could not be walked to the end is not claimed, since a video track might
  // lie in the part not seen.
  return whole && sound && !video;
}

void Config(plat::ui::HWND) {}
// Leaves the caller's title and length untouched. PlayerCore::ReadTrackInfo prepares an empty
// title and an unknown length before such a call and so keeps them.
void GetFileInfo(ReaderRecord*, const char16_t*, char16_t*, std::int32_t*) {}
std::int32_t Init() { return AacInit(); }
// Declared ahead because the table below needs their addresses while their bodies need the table.
void SetVolume(std::int32_t v);
void SetPan(std::int32_t p);
std::int32_t EqSet(std::int32_t, std::int32_t, const std::uint8_t*, std::int32_t, std::int32_t) { return 0; }
std::int32_t Control(std::uint32_t, void*, std::uint32_t, void*, std::uint32_t) { return -1; }
std::int32_t WriteMetadata(ReaderRecord*, const char16_t*, MediaItem*) { return kNotSupported; }

// The table through which the host drives the decoder. Reader, output and the host's callbacks are
// not set here; the functions test most of them before use, and AacPlay refuses to start without a
// reader and an output. AacPlay also rewrites flags for each stream.
DecModule gModule = {
    .description = u"",
    .typeFilter = u"*.M4A\0MPEG Audio files (*.M4A)\0*.M4B\0M4B Audio files (*.M4B)\0*.AAC\0AAC Audio files (*.AAC)\0",
    .flags = DEC_FLAG_SEEKABLE,
    .config = Config,
    .about = Config,
    .init = Init,
    .quit = AacQuit,
    .isOurFile = AacIsOurFile,
    .getFileInfo = GetFileInfo,
    .play = AacPlay,
    .pause = AacPause,
    .unpause = AacUnPause,
    .isPaused = AacIsPaused,
    .stop = AacStop,
    .getLength = AacGetLength,
    .getOutputTime = AacGetOutputTime,
    .setOutputTime = AacSetOutputTime,
    .setVolume = SetVolume,
    .setPan = SetPan,
    .eqSet = EqSet,
    .control = Control,
    .readMetadata = AacReadMetadata,
    .writeMetadata = WriteMetadata,
    .getMimeType = AacGetMimeType,
};

void SetVolume(std::int32_t v) {
  if (gModule.output) gModule.output->setVolume(v);
}
void SetPan(std::int32_t p) {
  if (gModule.output) gModule.output->setPan(p);
}

// With noCase just the text is folded, and for ASCII letters alone, so the prefix must be given in
// lower case. The zero test stops the loop before it could read past a text shorter than the
// prefix.
bool StartsWith(const char16_t* text, std::u16string_view prefix, bool noCase) {
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char16_t c = text[i];
    if (c == 0) return false;
    if (noCase && c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The length tests come first so that memcmp does not look past the bytes read.
bool IsTrailingTag(const std::uint8_t* p, std::uint32_t n) {
  return (n > 2 && std::memcmp(p, "TAG", 3) == 0) || (n > 7 && std::memcmp(p, "APETAGEX", 8) == 0);
}

// The kit's result after at most one resynchronisation on a lost ADTS sync.
std::int32_t DecodeFrameResync(StreamContext& c) {
  AacCodecRecord& r = c.kit->record();
  const std::int32_t result = c.kit->Decode();
  // A second attempt is made only for a lost sync with unread input left; other results go
  // straight to the caller.
  if (result != kKitLostSync || r.inputUsed >= r.inputValid) return result;
  const std::int64_t sync = FindAdtsSync(r.input, r.inputUsed, r.inputValid);
  // Without a sync word only the tail that may hold the start of one is kept.
  const std::uint32_t at =
      sync >= 0 ? static_cast<std::uint32_t>(sync) : std::max(r.inputUsed, r.inputValid > 32 ? r.inputValid - 32 : 0);
  // The unread bytes are set aside before the restart, so they can then be put at the start of the
  // fresh input. Without a sync and with 10 of 1000 bytes used, these are the last 32, from 968
  // on.
  std::vector<std::uint8_t> rest(r.input + at, r.input + r.inputValid);
  c.kit->Restart();
  AacCodecRecord& fresh = c.kit->record();
  std::memcpy(fresh.input, rest.data(), rest.size());
  fresh.inputValid = static_cast<std::uint32_t>(rest.size());
  // The caller still sees the lost sync, and its next read is appended to the tail kept here, so a
  // sync word split between two reads can be found.
  if (sync < 0) return result;
  return c.kit->Decode();
}

// Drops the input the kit has consumed; false when it consumed nothing.
bool DropConsumed(AacCodecRecord& r) {
  // The used count is capped so that the subtraction below cannot wrap. With 300 of 1000 bytes
  // used, 700 move to the front; source and target may overlap, hence memmove.
  const std::uint32_t used = std::min({r.inputUsed, r.inputCapacity, r.inputValid});
  if (used > 0 && used < r.inputValid) std::memmove(r.input, r.input + used, r.inputValid - used);
  r.inputValid -= used;
  r.inputUsed = 0;
  // The decode loops rely on this answer to end: no progress and no new input means that nothing
  // more can come.
  return used > 0;
}

bool ReadExact(ReaderRecord* r, void* buffer, std::uint32_t n) {
  return r->read(r, buffer, 1, static_cast<std::int32_t>(n)) == static_cast<std::int32_t>(n);
}

// Recognises the stream and prepares the kit. Null when the stream is not ours.
std::unique_ptr<StreamContext> OpenStream(ReaderRecord* reader, std::int32_t* lengthMs) {
  *lengthMs = 0;
  // Ten bytes hold a whole ID3v2 header and also reach the "ftyp" mark at offset 4.
  std::uint8_t head[10];
  if (!ReadExact(reader, head, 10)) return nullptr;
  if (std::memcmp(head, "ID3", 3) == 0) {
    // An ID3v2 size has seven bits in each byte: 0, 0, 2, 1 means 2 x 128 + 1 = 257. It does not
    // count the ten header bytes, which have been read already, so the skip starts from the
    // present position.
    const std::uint32_t size = (std::uint32_t{head[6]} & 0x7F) << 21 | (std::uint32_t{head[7]} & 0x7F) << 14 |
                               (std::uint32_t{head[8]} & 0x7F) << 7 | (head[9] & 0x7F);
    bool skipped;
    if (reader->canSeek(reader)) {
      const std::int64_t pos = reader->getPosition(reader);
      skipped = pos >= 0 && reader->seek(reader, 0, pos + size) >= 0;
    } else {
      // A source that cannot seek has the tag read away in small pieces instead.
      std::uint8_t piece[256];
      skipped = true;
      for (std::uint32_t left = size; skipped && left > 0;) {
        const std::uint32_t n = std::min<std::uint32_t>(left, sizeof piece);
        skipped = ReadExact(reader, piece, n);
        left -= n;
      }
    }
    // The ten bytes after the tag take the header's place, so the format tests below need not know
    // whether there was a tag.
    if (!skipped || !ReadExact(reader, head, 10)) return nullptr;
  }
  if (std::memcmp(head, "ADIF", 4) == 0) {
    DebugPrintf("AAC decoder: ADIF streams are not played\n");
    return nullptr;
  }
  auto c = std::make_unique<StreamContext>();
  // The ten bytes have already left the reader and are handed over with it, as a network source
  // may not be able to go back.
  if (std::memcmp(head + 4, "ftyp", 4) == 0) c->mp4 = std::make_unique<Mp4Stream>(reader, head, 10);
  c->kit = AacKitDecoder::Create();
  if (!c->kit) return nullptr;
  c->kit->SetAdtsOnly(!c->mp4);
  AacCodecRecord& r = c->kit->record();
  bool configured = false;
  std::uint32_t trackBitRate = 0;
  if (!c->mp4) {
    // The bytes used for recognition are the stream's first and must go into the kit's input ahead
    // of the rest.
    std::memcpy(r.input, head, 10);
    r.inputValid = 10;
    // A read may bring less than asked, so this goes on until the source gives nothing. One byte
    // of the input is left free because RunRaw ends at once when it finds the input full.
    while (r.inputValid < r.inputCapacity - 1) {
      const std::int32_t got = reader->read(reader, r.input + r.inputValid, 1,
                                            static_cast<std::int32_t>(r.inputCapacity - 1 - r.inputValid));
      if (got <= 0) break;
      r.inputValid += static_cast<std::uint32_t>(got);
    }
    const std::int64_t sync = FindAdtsSync(r.input, 0, r.inputValid);
    if (sync < 0) {
      DebugPrintf("AAC decoder: no ADTS frame in the stream's first bytes\n");
      return nullptr;
    }
    // What precedes the first sync word is marked as used and then dropped, so decoding begins on
    // a frame.
    r.inputUsed = static_cast<std::uint32_t>(sync);
    DropConsumed(r);
  } else {
    Mp4Stream* mp4 = c->mp4.get();
    if (Mp4Open(mp4) != 0 || Mp4WalkAtoms(mp4) != 0) {
      DebugPrintf("AAC decoder: not a playable MP4 file: %s\n", mp4->error.c_str());
      return nullptr;
    }
    const std::uint32_t tracks = Mp4GetTrackCount(mp4);
    Mp4TrackInfo audio, t;
    bool found = false;
    // One track of another kind rejects the whole file: a movie with an avc1 video track is
    // refused even if its sound is mp4a. Picture, text and hint tracks are tolerated.
    for (std::uint32_t i = 0; i < tracks; ++i) {
      Mp4GetTrack(mp4, i, &t);
      const std::uint32_t h = t.handlerType;
      const bool acceptable = t.sampleEntryType == FourCc("mp4a") || t.sampleEntryType == FourCc("jpeg") ||
                              h == FourCc("text") || h == FourCc("hint") || h == FourCc("odsm") ||
                              h == FourCc("sdsm") || h == FourCc("ocsm");
      if (!acceptable) {
        DebugPrintf("AAC decoder: the MP4 file has a track that is not AAC audio\n");
        return nullptr;
      }
      if (t.sampleEntryType == FourCc("mp4a")) {
        audio = t;
        found = true;
      }
    }
    if (!found) {
      DebugPrintf("AAC decoder: the MP4 file has no AAC track\n");
      return nullptr;
    }
    if (audio.configLength > 0) {
      std::memcpy(r.input, audio.config, audio.configLength);
      r.inputValid = audio.configLength;
      configured = true;
    }
    // Sample times are divided by this later, so a track without a time scale falls back to its
    // sample rate.
    c->timeScale = audio.timeScale ? audio.timeScale : audio.sampleRate;
    trackBitRate = audio.averageBitRate;
  }
  // This first decode is what fills in channels and sample rate. Its result is not looked at:
  // AacPlay judges the stream by the values in the record. An MP4 track without a configuration
  // has nothing to decode yet.
  if (!c->mp4 || configured) DecodeFrameResync(*c);
  if (c->mp4) {
    // Takes the consumed configuration out of the input, which RunMp4 will fill with samples.
    DropConsumed(r);
    // The configuration says nothing of the bit rate; the track's average does.
    if (r.bitRate == 0) r.bitRate = trackBitRate;
  }
  // Without a known source length, as with a live stream, the length stays 0, and AacSetOutputTime
  // then refuses to seek.
  if (reader->getLength(reader) > 0) {
    if (!c->mp4) {
      // A raw stream states no length, so it is estimated from size and bit rate: 4,000,000 bytes
      // at 128,000 bits per second are 16,000 bytes per second, hence 250,000 ms.
      if (r.bitRate > 0) {
        *lengthMs = static_cast<std::int32_t>(std::min<std::uint64_t>(
            static_cast<std::uint64_t>(reader->getLength(reader)) * 1000 / (r.bitRate / 8), INT32_MAX));
      }
    } else {
      *lengthMs = static_cast<std::int32_t>(std::min<std::uint32_t>(Mp4GetDuration(c->mp4.get()), INT32_MAX));
    }
  }
  return c;
}

void SetInfoTags(const AacCodecRecord& r, std::int32_t lengthMs, MediaItem* item) {
  item->SetInt(TAG_IS_VBR, 1);
  item->SetInt(TAG_BITS_PER_SAMPLE, 16);
  // Capped before the cast, as a larger unsigned value would turn negative.
  item->SetInt(TAG_BIT_RATE, static_cast<std::int32_t>(std::min<std::uint32_t>(r.bitRate, INT32_MAX)));
  item->SetInt(TAG_CHANNELS, static_cast<std::int32_t>(r.channels));
  item->SetInt(TAG_SAMPLE_RATE, static_cast<std::int32_t>(std::min<std::uint32_t>(r.sampleRate, INT32_MAX)));
  if (lengthMs >= 0) item->SetInt(TAG_LENGTH, lengthMs);
}

void SetText(MediaItem* item, TagId tag, const char* utf8) {
  // An empty text leaves the tag unset instead of storing an empty value.
  if (!utf8[0]) return;
  const std::u16string text = plat::text::Utf8ToUtf16(utf8);
  item->SetString(tag, text.c_str());
}

// A network stream's values and tags go to the playing item.
void PublishStreamTags(const StreamContext& c, std::int32_t lengthMs) {
  if (!gModule.hostCall) return;
  MediaItem* item = nullptr;
  // The host makes the item and puts its pointer into `item`; if it does not, there is nothing to
  // fill. The reference received is given up at the end, after the host has been handed the filled
  // item.
  gModule.hostCall(HOSTMSG_CREATE_ITEM, nullptr, 0, &item, kHostMsgPointerSize);
  if (!item) return;
  SetInfoTags(c.kit->record(), lengthMs, item);
  Mp4Tags tags;
  if (c.mp4 && Mp4GetTags(c.mp4.get(), &tags) == 0) {
    SetText(item, TAG_ALBUM, tags.album);
    SetText(item, TAG_ARTIST, tags.artist);
    SetText(item, TAG_ALBUM_ARTIST, tags.albumArtist);
    SetText(item, TAG_GENRE, tags.genre);
    SetText(item, TAG_TITLE, tags.title);
    SetText(item, TAG_RELEASE_DATE, tags.date);
    // A number of 0 stands for absent in this and the next three tags.
    if (tags.trackNumber) item->SetInt(TAG_TRACK_NUMBER, tags.trackNumber);
    if (tags.trackTotal) item->SetInt(TAG_TRACK_COUNT, tags.trackTotal);
    if (tags.discNumber) item->SetInt(TAG_DISC_NUMBER, tags.discNumber);
    if (tags.discTotal) item->SetInt(TAG_DISC_COUNT, tags.discTotal);
  }
  gModule.hostCall(HOSTMSG_UPDATE_CURRENT_TAGS, item, kHostMsgPointerSize, nullptr, 0);
  item->Release();
}

// ---- Decode threads -----------------------------------------------------------------------------------

class DecodeLoop {
 public:
  DecodeLoop(std::shared_ptr<StreamContext> context, plat::sync::StopToken token)
      : c_(std::move(context)),
        delivery_(gModule, token, kPollMs) {}

  std::uint32_t Run() {
    if (gModule.applyThreadPriority) gModule.applyThreadPriority();
    if (c_->mp4) {
      RunMp4();
    } else {
      RunRaw();
    }
    // Gives up the loop's hold on the stream as soon as decoding is over, rather than when the
    // loop object goes.
    c_.reset();
    return 0;
  }

 private:
  bool Stopped() const { return State().stop.load() != 0; }

  // Each turn tops up the input, decodes once and drops what was consumed. Seek targets are not
  // taken here; that is the MP4 loop's work.
  void RunRaw() {
    AacCodecRecord& r = c_->kit->record();
    ReaderRecord* reader = gModule.reader;
    std::uint32_t endFlag = 0;
    while (!Stopped()) {
      // A full input at this point means that the kit consumed nothing of it, and no further read
      // could help.
      if (r.inputValid >= r.inputCapacity) {
        endFlag = 1;
        break;
      }
      std::int32_t got =
          reader->read(reader, r.input + r.inputValid, 1, static_cast<std::int32_t>(r.inputCapacity - r.inputValid));
      // A negative answer becomes 0, so a read error is handled as the end of the input: what is
      // buffered is still decoded.
      got = std::clamp<std::int32_t>(got, 0, static_cast<std::int32_t>(r.inputCapacity - r.inputValid));
      // A tag after the audio is not sound; the read that starts with one is discarded and taken
      // as the end.
      if (got > 0 && IsTrailingTag(r.input + r.inputValid, static_cast<std::uint32_t>(got))) got = 0;
      if (got == 0 && r.inputValid == 0) break;
      r.inputValid += static_cast<std::uint32_t>(got);
      if (DecodeFrameResync(*c_) == kKitOk) Output(false);
      // At the end of the input, what the kit cannot use is dropped.
      if (!DropConsumed(r) && got == 0) break;
    }
    Drain(endFlag);
  }

  void RunMp4() {
    AacCodecRecord& r = c_->kit->record();
    Mp4Stream* mp4 = c_->mp4.get();
    // Used as a divisor below, so it must not be 0.
    const std::uint32_t scale = c_->timeScale ? c_->timeScale : std::max<std::uint32_t>(r.sampleRate, 1);
    bool first = true;
    std::uint32_t endFlag = 0;
    // A seek while the writer plays out the end goes back to reading samples.
    for (;;) {
      while (!Stopped()) {
        if (r.inputValid >= r.inputCapacity) {
          endFlag = 1;
          break;
        }
        // Taking and clearing in one step means that a seek is served once, while one that arrives
        // just afterwards stays for the next turn. In track units, 1500 ms at a scale of 44100 is
        // 66150.
        const std::int32_t target = State().seekTarget.exchange(-1);
        std::uint64_t time =
            target >= 0 ? std::uint64_t{scale} * static_cast<std::uint32_t>(target) / 1000 : kMp4NoTime;
        if (target >= 0) {
          c_->kit->RestartDecoding();
          DecodeTheSampleBefore(mp4, time);
        }
        // Size goes in as the free room and comes back as the bytes read. Time goes in as the
        // wanted time, or kMp4NoTime to read on, and comes back as the time of the sample read.
        std::uint32_t size = r.inputCapacity - r.inputValid;
        const bool read = Mp4ReadSample(mp4, r.input + r.inputValid, &size, &time) == 0;
        if (!read) size = 0;
        // What the writer still holds belongs to the old place and is flushed, but only after a
        // sample was read at the new one.
        if (read && target >= 0) {
          SetPosition(static_cast<std::uint64_t>(target) * Rate() / 1000);
          if (gModule.output) gModule.output->flush(target);
          // The decoder starts afresh at a seek: only at the stream's first sample is there priming to drop.
          first = time == 0;
        }
        // Comes after position and flush, so the shown time passes from the wanted position to the
        // new one without falling back to the old. It is also done when the read failed, or the
        // wanted position would go on being shown.
        if (target >= 0) State().shownSeek.Done(target);
        if (size > 0) {
          if (IsTrailingTag(r.input + r.inputValid, size)) {
            size = 0;
          } else {
            // Track units become output samples, and the two rates may differ: time 22050 at a
            // scale of 22050 with 44100 Hz output is sample 44100, one second.
            SetPosition(time * Rate() / scale);
          }
        }
        if (size == 0 && r.inputValid == 0) break;
        r.inputValid += size;
        if (DecodeFrameResync(*c_) == kKitOk) {
          // The first frame carries the encoder's priming, not the stream.
          if (first) {
            first = false;
          } else {
            Output(true);
          }
        }
        if (!DropConsumed(r) && size == 0) break;
      }
      // After an input overflow the stream ends for good, so a seek during this drain does not
      // resume reading.
      if (endFlag != 0) {
        Drain(endFlag);
        return;
      }
      // The wait is cut short by a stop or a seek. False without a stop therefore means a seek,
      // and the outer loop goes round to take its target.
      if (delivery_.DrainThenEnd(0, [this] { return Stopped() || State().seekTarget.load() >= 0; }) || Stopped())
        return;
    }
  }

  // Each frame's output is overlapped with the one decoded before it: after a seek that is the frame
  // before the target, decoded and dropped, or the first 32 ms would blend in the place left.
  void DecodeTheSampleBefore(Mp4Stream* mp4, std::uint64_t at) {
    AacCodecRecord& r = c_->kit->record();
    if (r.inputValid != 0) return;
    std::uint32_t size = r.inputCapacity;
    std::uint64_t time = at;
    // This read is made to learn where the sample at the target begins. A start of 0 has no sample
    // before it.
    if (Mp4ReadSample(mp4, r.input, &size, &time) != 0 || size == 0 || time == 0) return;
    // One unit before that start lies in the preceding sample. With samples of 1024 units, target
    // 66150 falls in the one starting at 65536, and asking for 65535 gives the one starting at
    // 64512.
    std::uint64_t before = time - 1;
    size = r.inputCapacity;
    if (Mp4ReadSample(mp4, r.input, &size, &before) != 0 || size == 0) return;
    r.inputValid = size;
    DecodeFrameResync(*c_);
    // The input is emptied so that RunMp4 reads the target sample into its beginning; `time` was
    // passed by value, so the caller still holds the target.
    AacCodecRecord& after = c_->kit->record();
    after.inputValid = 0;
    after.inputUsed = 0;
  }

  std::uint32_t Rate() const { return std::max<std::uint32_t>(c_->kit->record().sampleRate, 1); }

  void SetPosition(std::uint64_t samples) {
    // The position is kept in samples and converted anew each time, so rounding to milliseconds
    // does not add up over many frames. 66150 samples at 44100 Hz are 1500 ms.
    samples_ = samples;
    State().decodePosition = static_cast<std::uint32_t>(std::min<std::uint64_t>(samples * 1000 / Rate(), INT32_MAX));
  }

  // Writes the frame's output blocks: visualization, the effect chain, then the writer.
  void Output(bool seekable) {
    // RunRaw passes false for seekable because it does not take seekTarget; with true, a target
    // left standing would have its blocks dropped.
    AacCodecRecord& r = c_->kit->record();
    const auto channels = static_cast<std::int32_t>(r.channels);
    if (channels <= 0 || !gModule.output) return;
    // A frame can fill one or two output blocks. One of 1024 samples in stereo is 1024 x 2 x 2 =
    // 4096 bytes, as each value takes two.
    for (std::uint32_t b = 0; b < r.upsampling && b < 2; ++b) {
      const std::int32_t frames = static_cast<std::int32_t>(r.frameLength);
      const PcmBlock block{b == 0 ? r.output1 : r.output2, frames * channels * 2, channels, 16,
                           static_cast<std::int32_t>(r.sampleRate)};
      if (block.bytes <= 0) continue;
      // In an MP4 stream a seek drops the block that waits.
      if (!delivery_.WaitForRoom(
              block.bytes, [this, seekable] { return Stopped() || (seekable && State().seekTarget.load() >= 0); }))
        return;
      // Advanced before delivery, so the time handed on with the block is that of its end.
      SetPosition(samples_ + static_cast<std::uint32_t>(frames));
      delivery_.Deliver(block, static_cast<std::int32_t>(State().decodePosition.load()),
                        EffectRoom::UpToTwiceInACopy());
    }
  }

  void Drain(std::uint32_t endFlag) {
    delivery_.DrainThenEnd(endFlag, [this] { return Stopped(); });
  }

  std::shared_ptr<StreamContext> c_;
  PcmDelivery delivery_;
  std::uint64_t samples_ = 0;  // output samples per channel up to the decode position
};

void JoinThread() {
  DecoderState& s = State();
  StopAndJoin(s.thread);
}

}  // namespace

DecModule* GetAacDecoderModule() { return &gModule; }

void SetAacWindowsMediaHost(const DecModule* host) { State().windowsMediaHost = host; }

// FAAD2 keeps no per-thread runtime, so there is nothing to set up per thread.
std::int32_t AacInit() { return 0; }
void AacQuit() {}

std::int32_t AacIsOurFile(const char16_t* path) {
  if (!path) return 0;
  if (StartsWith(path, u"ov.upnp://", false)) return 1;
  // An MP4 file with sound alone is ours, though the media engine lists the extension for its videos.
  if (path[0] == u'/') {
    const std::u16string_view p(path);
    // The name is tested before the file is opened, so only local .mp4 files cost a walk through
    // their atoms.
    return p.size() > 4 && StartsWith(path + p.size() - 4, u".mp4", true) && IsSoundOnlyMp4File(path) ? 1 : 0;
  }
  if (!StartsWith(path, u"http://", false)) return 0;
  const DecModule* host = State().windowsMediaHost;
  // Without a host to compare with, an http address is taken as ours.
  if (!host || !host->typeFilter) return 1;
  // The filter is a run of NUL-terminated texts ending with an empty one.
  for (const char16_t* p = host->typeFilter; *p; p += std::char_traits<char16_t>::length(p) + 1) {
    std::u16string text(p);
    for (char16_t& ch : text) {
      if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
    }
    // A host that lists .mp3 among its types leaves http addresses to others, so this decoder
    // declines them.
    if (text.find(u".mp3") != std::u16string::npos) return 0;
  }
  return 1;
}

std::int32_t AacPlay(const char16_t* path) {
  DecoderState& s = State();
  DecModule& m = gModule;
  ReaderRecord* r = m.reader;
  OutModule* w = m.output;
  // Must precede the resets: a thread still running would otherwise see its stop flag cleared and
  // the new stream's state.
  JoinThread();  // a thread that ended on its own
  s.stop = 0;
  s.paused = 0;
  s.decodePosition = 0;
  s.seekTarget = -1;
  s.shownSeek.Clear();
  s.length = 0;
  if (!path || !r || !w) return -1;
  const bool seekable = r->canSeek(r) != 0;
  if (r->open(r, path) < 0) return -1;
  s.readerOpen = true;
  // Keeps readerOpen in step with the reader, so that a later AacStop does not close it a second
  // time.
  auto closeReader = [&] {
    r->close(r);
    s.readerOpen = false;
  };

  std::int32_t lengthMs = 0;
  std::unique_ptr<StreamContext> context = OpenStream(r, &lengthMs);
  if (!context) {
    // Read before the reader is closed, while they still tell how reading failed. Flags of 0x0300
    // give the answer 0x80800300, which is negative and so a failure to the caller.
    const auto flags = static_cast<std::uint32_t>(r->openFlags);
    closeReader();
    if (flags & 0xFF00) return static_cast<std::int32_t>(0x80800000u | (flags & 0xFF00));
    if (flags & 0x80800000u) return static_cast<std::int32_t>(flags);
    return -1;
  }
  const AacCodecRecord& rec = context->kit->record();
  if (rec.channels == 0 || rec.channels > 2 || rec.sampleRate == 0) {
    DebugPrintf("AAC decoder: %u channels at %u Hz are not played\n", rec.channels, rec.sampleRate);
    closeReader();
    return -1;
  }
  if (!seekable) PublishStreamTags(*context, lengthMs);

  s.length = lengthMs;
  // Set afresh for each stream: seeking depends on the reader, and a live source is marked as not
  // to be paused.
  m.flags = (seekable ? DEC_FLAG_SEEKABLE : 0) | ((ReaderCaps(*r) & READER_CAP_LIVE) ? DEC_FLAG_NO_PAUSE : 0);
  s.channels = rec.channels;
  s.sampleRate = rec.sampleRate;
  s.bitRate = rec.bitRate;

  const std::int32_t bufferBytes =
      w->open(static_cast<std::int32_t>(s.sampleRate), static_cast<std::int32_t>(s.channels), 16);
  if (bufferBytes < 0) {
    closeReader();
    return -1;
  }
  if (m.setInfo) {
    // Passed on in thousands: 128000 becomes 128 and 44100 becomes 44.
    m.setInfo(static_cast<std::int32_t>(s.bitRate / 1000), static_cast<std::int32_t>(s.sampleRate / 1000),
              static_cast<std::int32_t>(s.channels), 0);
  }
  // The writer's buffer as a duration: 35280 bytes at 44100 Hz in stereo are 35280 x 1000 / 176400
  // = 200 ms.
  if (m.visOpen) {
    m.visOpen(
        static_cast<std::int32_t>(std::int64_t{bufferBytes} * 1000 / (std::int64_t{s.sampleRate} * s.channels * 2)),
        static_cast<std::int32_t>(s.sampleRate));
  }
  if (m.visSelect) m.visSelect(static_cast<std::int32_t>(s.sampleRate), static_cast<std::int32_t>(s.channels));
  w->setVolume(-666);
  w->setPan(-666);
  // The request is cleared so that it applies to this start alone. It has to come after s.length
  // is set, since AacSetOutputTime drops a seek while the length is 0, and before the thread
  // starts, so that its first read is already at the target.
  if (m.startFlags & DEC_START_AT_POSITION) {
    m.startFlags &= ~ModuleWord{DEC_START_AT_POSITION};
    AacSetOutputTime(static_cast<std::int32_t>(m.startPosition));
  }

  // A lambda that captured the unique_ptr could not be copied; with a shared_ptr it can.
  std::shared_ptr<StreamContext> shared(std::move(context));
  s.paused = StartPausedIfAsked(m) ? 1 : 0;
  s.thread = std::make_unique<plat::sync::Thread>();
  const bool started = s.thread->Start([shared](plat::sync::StopToken token) mutable {
    DecodeLoop loop(std::move(shared), token);
    return loop.Run();
  });
  // Without a thread nothing would feed the writer, so both the writer and the reader are closed
  // again.
  if (!started) {
    s.thread.reset();
    w->close();
    closeReader();
    return -1;
  }
  return 0;
}

// The order matters: the stop flag first, then the reader's abort flag so that a read in progress
// can end, then the join. The reader and the writer are closed after that, as the thread uses both
// until it ends.
void AacStop() {
  DecoderState& s = State();
  DecModule& m = gModule;
  if (s.thread) {
    s.stop = 1;
    if (m.reader) m.reader->openFlags |= READER_OPEN_ABORT;
    JoinThread();
  }
  if (s.readerOpen && m.reader) {
    m.reader->close(m.reader);
    s.readerOpen = false;
  }
  s.paused = 0;
  if (m.output) m.output->close();
  if (m.visClose) m.visClose();
}

// The decode loop does not look at the flag, which serves AacIsPaused; it is the paused writer and
// reader that hold playback.
void AacPause() {
  State().paused = 1;
  PauseWriterAndReader(gModule, true);
}

void AacUnPause() {
  State().paused = 0;
  PauseWriterAndReader(gModule, false);
}

std::int32_t AacIsPaused() { return static_cast<std::int32_t>(State().paused.load()); }

std::int32_t AacGetLength() { return std::max<std::int32_t>(State().length.load(), 0); }

std::int32_t AacGetOutputTime() {
  if (const auto shown = State().shownSeek.Shown()) return *shown;
  OutModule* w = gModule.output;
  const auto position = static_cast<std::int32_t>(State().decodePosition.load());
  if (!w) return position;
  // Written minus played time is what still waits in the writer, so it is taken off the decode
  // position: at 61000 ms decoded, 3000 written and 2200 played, 60200 ms is being heard.
  return w->getOutputTime() - w->getWrittenTime() + position;
}

void AacSetOutputTime(std::int32_t ms) {
  DecoderState& s = State();
  // Without a known length there is no seeking, and a target still waiting is withdrawn.
  if (s.length.load() <= 0) {
    s.seekTarget = -1;
    return;
  }
  // Asked before the target is published; otherwise the decode thread could report the seek done
  // before it was noted.
  s.shownSeek.Ask(std::max(ms, 0));
  s.seekTarget = std::max(ms, 0);
}

std::int32_t AacGetMimeType(std::int32_t index, char16_t* out, std::int32_t outChars) {
  static const char16_t* const kTypes[] = {u"audio/mp4", u"audio/aac",   u"audio/x-aac",
                                           u"audio/m4a", u"audio/x-m4a", u"audio/aacp"};
  if (index < 0 || index >= 6 || !out || outChars <= 0) return 0;
  const std::u16string_view text(kTypes[index]);
  // One place is kept for the terminating zero, so a long name is cut: room for 6 gives "audio".
  // An index past the last type answers 0, which lets a caller count up from 0 until then.
  const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(outChars) - 1);
  std::copy_n(text.data(), n, out);
  out[n] = 0;
  return 1;
}

std::int32_t AacReadMetadata(ReaderRecord* reader, const char16_t* path, MediaItem* item) {
  if (!reader || !path || !path[0] || !item) return E_FAIL;
  // A source that cannot seek is not opened at all; the answer rests on the name's ending.
  if (!reader->canSeek(reader)) {
    const std::u16string p(path);
    const bool m4a = p.size() >= 4 && StartsWith(p.c_str() + p.size() - 4, u".m4a", true);
    return m4a ? kAnswerMp4 : kAnswerRaw;
  }
  // The quick flag is meant for this open alone and is cleared at once, whether it succeeded or
  // not.
  reader->openFlags = READER_OPEN_QUICK;
  const bool opened = reader->open(reader, path) >= 0;
  reader->openFlags = 0;
  if (!opened) return kAnswerNoSource;
  std::int32_t lengthMs = 0;
  std::int32_t answer = kAnswerRaw;
  // The stream context lives only inside this block, so it is gone before the reader it was given
  // is closed below.
  if (std::unique_ptr<StreamContext> c = OpenStream(reader, &lengthMs)) {
    SetInfoTags(c->kit->record(), lengthMs, item);
    if (c->mp4) answer = kAnswerMp4;
  }
  reader->close(reader);
  return answer;
}

}  // namespace orv
