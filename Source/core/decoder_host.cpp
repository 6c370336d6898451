/*
 * Links decoder modules to the player and supplies the module used when no decoder claims a path.
 * PrepareDecoder chooses a decoder and a reader, then writes the Host functions into the decoder's
 * record as its callbacks. Those functions look up the one installed DecoderHost at each call and
 * forward to its parts, so a host has to be installed before they have an effect; without one they
 * give neutral answers. The fallback module decodes nothing: it recognises text playlists, names
 * media types from the extension and passes volume and pan to its writer.
 */
#include "core/decoder_host.h"

#include <array>
#include <cstring>
#include <string>

#include "foundation/settings.h"
#include "metadata/com.h"
#include "metadata/tag_id.h"
#include "platform/files/files.h"
#include "platform/registry/registry.h"
#include "platform/sync/thread.h"
#include "platform/text/case.h"
#include "platform/time/time.h"

namespace orv {

namespace files = plat::files;
namespace reg = plat::registry;
namespace text = plat::text;

namespace {

// The exchange in InstallDecoderHost releases and Host() acquires, so a thread that sees a new
// pointer also sees what was written to that host before it was installed.
std::atomic<DecoderHost*> g_host{nullptr};

DecoderHost* Host() { return g_host.load(std::memory_order_acquire); }

}  // namespace

// ---- The host words -----------------------------------------------------------------------------------

std::int32_t DecoderHost::VisOpen(std::int32_t latencyMs, std::int32_t sampleRate) {
  return parts_.visPanel ? parts_.visPanel->Open(latencyMs, sampleRate) : 0;
}

void DecoderHost::VisClose() {
  if (parts_.visPanel) parts_.visPanel->Close();
}

void DecoderHost::VisAddSamples(const void* pcm, std::int32_t bytes, std::int32_t channels, std::int32_t bits,
                                std::int32_t positionMs) {
  if (parts_.visPanel) parts_.visPanel->AddSamples(pcm, bytes, channels, bits, positionMs);
}

void DecoderHost::VisSelect(std::int32_t sampleRate, std::int32_t channels) {
  if (parts_.visPanel) parts_.visPanel->SetFormat(sampleRate, channels);
  // Told even when there is no panel, since the two receivers are independent.
  if (parts_.formatSelected) parts_.formatSelected(sampleRate, channels);
}

std::int32_t DecoderHost::DspOutputSize(std::int32_t frames) {
  // Without a chain the count comes back unchanged, in step with DspProcess, which then leaves the
  // samples alone and returns the same count.
  return parts_.dspChain ? parts_.dspChain->DspOutputSize(frames) : frames;
}

std::int32_t DecoderHost::DspProcess(std::int16_t* samples, std::int32_t frames, std::int32_t channels,
                                     std::int32_t bits, std::int32_t sampleRate) {
  return parts_.dspChain ? parts_.dspChain->RunDspChain(samples, frames, channels, bits, sampleRate) : frames;
}

void DecoderHost::SetInfo(std::int32_t kbps, std::int32_t khz, std::int32_t channels) {
  // The first call after ForgetShownInfo goes through at once; later ones are dropped until more
  // than kStreamInfoIntervalMs has passed. With a last tick of 0xFFFFFFF0 and a present one of
  // 0x10 the difference is 32 ms.
  const std::uint32_t now = plat::time::GetTickCount();
  // Unsigned difference: correct across the tick's wrap.
  if (infoShown_.load(std::memory_order_relaxed) &&
      now - lastInfoTick_.load(std::memory_order_relaxed) <= kStreamInfoIntervalMs)
    return;
  // Only a shown update moves the tick. If dropped calls moved it too, a decoder reporting in
  // quick succession would never get another update through.
  lastInfoTick_.store(now, std::memory_order_relaxed);
  infoShown_.store(true, std::memory_order_relaxed);
  // The receiver takes the channels first, unlike this method's own parameters.
  if (parts_.showStreamInfo) parts_.showStreamInfo(channels, kbps, khz);
}

void DecoderHost::ForgetShownInfo() { infoShown_.store(false, std::memory_order_relaxed); }

std::int32_t DecoderHost::DecoderQuery(std::uint32_t query, void* in, std::uint32_t inSize, void* out,
                                       std::uint32_t outSize) {
  return parts_.decoderQuery ? parts_.decoderQuery(query, in, inSize, out, outSize) : 0;
}

// Returns the host that was installed before, or null, and deletes nothing: ownership stays with
// the caller. A call that has already loaded the old pointer goes on using it, so the old host
// must outlive such calls.
DecoderHost* InstallDecoderHost(DecoderHost* host) { return g_host.exchange(host, std::memory_order_acq_rel); }
DecoderHost* InstalledDecoderHost() { return Host(); }

std::int32_t HostVisOpen(std::int32_t latencyMs, std::int32_t sampleRate) {
  // Loaded once into a local, so that the null test and the call concern the same host even if
  // another thread exchanges it in between.
  DecoderHost* host = Host();
  return host ? host->VisOpen(latencyMs, sampleRate) : 0;
}

void HostVisClose() {
  if (DecoderHost* host = Host()) host->VisClose();
}

void HostVisAddSamples(const void* pcm, std::int32_t bytes, std::int32_t channels, std::int32_t bits,
                       std::int32_t positionMs) {
  if (DecoderHost* host = Host()) host->VisAddSamples(pcm, bytes, channels, bits, positionMs);
}

void HostVisSelect(std::int32_t sampleRate, std::int32_t channels) {
  if (DecoderHost* host = Host()) host->VisSelect(sampleRate, channels);
}

// Does nothing, but gives the decoder's visReserved slot a function that can be called.
void HostVisReserved(const void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}

std::int32_t HostDspOutputSize(std::int32_t frames) {
  DecoderHost* host = Host();
  return host ? host->DspOutputSize(frames) : frames;
}

std::int32_t HostDspProcess(std::int16_t* samples, std::int32_t frames, std::int32_t channels, std::int32_t bits,
                            std::int32_t sampleRate) {
  DecoderHost* host = Host();
  return host ? host->DspProcess(samples, frames, channels, bits, sampleRate) : frames;
}

// The fourth argument is accepted to fit the callback's signature and is ignored.
void DecoderSetInfo(std::int32_t kbps, std::int32_t khz, std::int32_t channels, std::int32_t) {
  if (DecoderHost* host = Host()) host->SetInfo(kbps, khz, channels);
}

std::int32_t HostDecoderQuery(std::uint32_t query, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  DecoderHost* host = Host();
  return host ? host->DecoderQuery(query, in, inSize, out, outSize) : 0;
}

void ApplyDecodeThreadPriority() { ApplyDecodeThreadPriority(GetSettings().threadPriority); }

// Acts on the calling thread, so it must run on the decode thread itself. Settings 1 to 6 are
// turned round (1 becomes 5, 6 becomes 0), 7 becomes 247 on the CeSetThreadPriority scale, and
// negative ones count down from there (-1 gives 247, -2 gives 246). 0 and values above 7 are
// passed on as they are.
void ApplyDecodeThreadPriority(std::int32_t threadPriority) {
  const plat::sync::ThreadId self = plat::sync::GetCurrentThreadId();
  if (threadPriority >= 1 && threadPriority <= 6)
    plat::sync::SetThreadPriority(self, 6 - threadPriority);
  else if (threadPriority == 7)
    plat::sync::CeSetThreadPriority(self, 247);
  else if (threadPriority < 0)
    plat::sync::CeSetThreadPriority(self, threadPriority + 248);
  else
    plat::sync::SetThreadPriority(self, threadPriority);
}

// ---- Binding ------------------------------------------------------------------------------------------

void PrepareDecoder(const DecoderBinding& binding, const char16_t* path, DecModule** outDecoder,
                    ReaderRecord** outReader, OutModule** outWriter) {
  // Each out pointer redirects one result: given, the caller receives it; null, it is stored in
  // the binding's current decoder or in the decoder's record.
  std::u16string bound = path ? path : u"";
  // The suffix is added only when the current decoder is being bound, and before both choices, so
  // decoder and reader are chosen from the same text.
  if (!outDecoder) bound += binding.urlSuffix;

  DecModule* decoder = binding.chooser ? binding.chooser->ChooseDecoder(bound.c_str()) : nullptr;
  // From here on the decoder is never null, which the writes into its record below depend on.
  if (!decoder) decoder = &DefaultDecoderModule;
  if (outDecoder)
    *outDecoder = decoder;
  else if (binding.currentDecoder)
    *binding.currentDecoder = decoder;

  // When the caller takes the reader or the writer, the decoder's own field keeps what it held
  // before.
  ReaderRecord* reader = binding.chooser ? binding.chooser->ChooseReader(bound.c_str()) : nullptr;
  if (outReader)
    *outReader = reader;
  else
    decoder->reader = reader;

  if (binding.waveOutWriter) binding.waveOutWriter->hwndParent = binding.mainWindow;
  if (outWriter)
    *outWriter = binding.waveOutWriter;
  else
    decoder->output = binding.waveOutWriter;

  // These fields lie in the module's own record, so they are overwritten at each binding, also
  // when the decoder is handed back to the caller.
  decoder->hostQuery = binding.hostQuery;
  decoder->hostCall = binding.hostCall;
  decoder->applyThreadPriority = binding.applyThreadPriority;
  decoder->visOpen = HostVisOpen;
  decoder->visClose = HostVisClose;
  decoder->visAddSamples = HostVisAddSamples;
  decoder->visSelect = HostVisSelect;
  decoder->visReserved = HostVisReserved;
  decoder->dspOutputSize = HostDspOutputSize;
  decoder->dspProcess = HostDspProcess;
  decoder->setInfo = DecoderSetInfo;
  decoder->hwndParent = binding.mainWindow;
}

// ---- The fallback decoder -----------------------------------------------------------------------------

std::int32_t ProbeTextPlaylist(const char16_t* path) {
  if (!path || !*path) return -1;
  files::File file = files::CreateFile(path, files::GENERIC_READ, files::FILE_SHARE_READ, files::OPEN_EXISTING);
  if (!file) return -1;
  std::uint64_t size = 0;
  // The size is tested before any reading, so a large media file is turned away at little cost.
  if (!files::GetFileSize(file, &size) || size >= kTextPlaylistProbeLimit) return -1;

  std::array<unsigned char, kTextPlaylistProbeBytes> head{};
  std::size_t have = 0;
  // One read may deliver less than was asked for, hence the loop. A file that ends before the head
  // is full gives -1.
  while (have < head.size()) {
    std::size_t read = 0;
    if (!files::ReadFile(file, head.data() + have, head.size() - have, &read) || read == 0) return -1;
    have += read;
  }
  // Only spaces are skipped: "  [playlist]" stops at index 2 and matches, while a leading tab or
  // line break does not. A head of nothing but spaces leaves i at the array's size, which the test
  // below checks before indexing.
  std::size_t i = 0;
  while (i < head.size() && head[i] == 0x20) ++i;
  if (i < head.size() && (head[i] == '<' || head[i] == '[')) return kPlayIsPlaylist;
  return -1;
}

// Checks its arguments only; the item is left untouched and the path is not opened.
std::int32_t DefaultReadMetadata(ReaderRecord* reader, const char16_t* path, MediaItem*) {
  if (!reader || !path || !*path) return E_FAIL;
  return 0;
}

namespace {

// A REG_SZ value of at most 128 bytes; none when missing, larger or of another type.
std::optional<std::u16string> ReadShortText(reg::HKEY key, const char16_t* name) {
  std::array<char16_t, 65> value{};  // 128 bytes and a terminator of our own
  reg::DWORD type = 0;
  // The size is in bytes, so at most 64 of the 65 units are filled and the last stays 0, ending
  // the text even when the stored value has no terminator.
  reg::DWORD size = 128;
  if (reg::RegQueryValueEx(key, name, &type, value.data(), &size) != reg::ERROR_SUCCESS || type != reg::REG_SZ)
    return std::nullopt;
  return std::u16string(value.data());
}

// Searched as one string with an extension that keeps its dot, which ties a match to the start of
// an entry.
constexpr std::u16string_view kPlaylistExtensions = u".m3u.m3u8.pls.ospl.plt.asx.wmwebasx.lst";
constexpr std::u16string_view kVideoExtensions[] = {u".avi", u".mpg", u".mov", u".divx", u".m4v", u".mpeg"};
constexpr std::u16string_view kImageExtensions[] = {u".jpg", u".jpeg", u".gif", u".bmp", u".tif", u".png"};

template <std::size_t N>
bool IsOneOf(std::u16string_view ext, const std::u16string_view (&list)[N]) {
  for (std::u16string_view entry : list)
    if (text::EqualsNoCase(ext, entry)) return true;
  return false;
}

// The media type the system's key for the extension names; kMediaTypeUnknown when it names none.
std::uint32_t TypeFromExtensionKey(const std::u16string& ext) {
  reg::HKEY key{};
  if (reg::RegOpenKeyEx(reg::HKEY_CLASSES_ROOT, ext.c_str(), &key) != reg::ERROR_SUCCESS) return kMediaTypeUnknown;
  std::uint32_t type = kMediaTypeUnknown;
  // A readable PerceivedType decides alone: with "text" there the result stays unknown, even if
  // Content Type says "audio/mpeg". Content Type is read only when the first value is missing, too
  // long or not a string.
  if (const auto perceived = ReadShortText(key, u"PerceivedType")) {
    if (text::EqualsNoCase(*perceived, u"image"))
      type = kMediaTypeImage;
    else if (text::EqualsNoCase(*perceived, u"audio"))
      type = kMediaTypeAudio;
    else if (text::EqualsNoCase(*perceived, u"video"))
      type = kMediaTypeVideo;
  } else if (const auto content = ReadShortText(key, u"Content Type")) {
    if (text::StartsWithNoCase(*content, u"image/"))
      type = kMediaTypeImage;
    else if (text::StartsWithNoCase(*content, u"audio/"))
      type = kMediaTypeAudio;
    else if (text::StartsWithNoCase(*content, u"video/"))
      type = kMediaTypeVideo;
  }
  // Every branch after the successful open comes through here, so a return added above would leak
  // the key.
  reg::RegCloseKey(key);
  return type;
}

void StoreGuid(void* out, TagId tag, std::uint32_t index) {
  // Null means the caller does not want this value. Otherwise out must have room for a whole Guid;
  // memcpy asks no alignment of it.
  if (!out) return;
  Guid guid{};
  MediaIndexToGuid(tag, index, &guid);
  std::memcpy(out, &guid, sizeof guid);
}

// Index of the smart-playlist subtype.
constexpr std::uint32_t kMediaSubtypeSmartPlaylist = 8;

}  // namespace

std::int32_t DefaultGetMediaType(const char16_t* path, void* mediaType16, void* subtype16) {
  // Written first, so that each return of 0 leaves a defined type behind.
  StoreGuid(mediaType16, TAG_MEDIATYPE, kMediaTypeUnknown);
  if (!path) return 0;
  const std::u16string_view view(path);
  const std::size_t dot = view.rfind(u'.');
  if (dot == std::u16string_view::npos) return 0;
  const std::u16string ext(view.substr(dot));

  // The system's key goes first, and the lists below serve only extensions it says nothing about.
  // The subtype is therefore written only for an .ospl file without a type from the key; otherwise
  // the caller's buffer stays as it was.
  std::uint32_t type = TypeFromExtensionKey(ext);
  if (type == kMediaTypeUnknown) {
    if (text::FindNoCase(kPlaylistExtensions, ext) != std::u16string_view::npos) {
      type = kMediaTypePlaylist;
      if (text::EqualsNoCase(ext, u".ospl")) StoreGuid(subtype16, TAG_MEDIASUBTYPE, kMediaSubtypeSmartPlaylist);
    } else if (IsOneOf(ext, kVideoExtensions)) {
      type = kMediaTypeVideo;
    } else if (IsOneOf(ext, kImageExtensions)) {
      type = kMediaTypeImage;
    } else if (text::EqualsNoCase(ext, u".m4a")) {
      type = kMediaTypeAudio;
    } else {
      return 0;
    }
  }
  StoreGuid(mediaType16, TAG_MEDIATYPE, type);
  return 1;
}

namespace {

void IgnoreWindow(HWND) {}
std::int32_t InitNothing() { return 0; }
void DoNothing() {}
// Claims no path, so the is-our-file test cannot select this module; PrepareDecoder brings it in
// when the chooser finds nothing.
std::int32_t NotOurFile(const char16_t*) { return 0; }
void NoFileInfo(ReaderRecord*, const char16_t*, char16_t*, std::int32_t*) {}
std::int32_t Zero() { return 0; }
void SeekNowhere(std::int32_t) {}

void VolumeToWriter(std::int32_t volume) {
  // The output is read at each call because PrepareDecoder may replace it, and it can be null when
  // the binding has no writer.
  OutModule* writer = DefaultDecoderModule.output;
  if (writer && writer->setVolume) writer->setVolume(volume);
}

void PanToWriter(std::int32_t pan) {
  OutModule* writer = DefaultDecoderModule.output;
  if (writer && writer->setPan) writer->setPan(pan);
}

std::int32_t NoEqualizer(std::int32_t, std::int32_t, const std::uint8_t*, std::int32_t, std::int32_t) { return 0; }
std::int32_t NoControl(std::uint32_t, void*, std::uint32_t, void*, std::uint32_t) { return -1; }
std::int32_t CannotWriteTags(ReaderRecord*, const char16_t*, MediaItem*) { return E_FAIL; }
std::int32_t NoMimeType(std::int32_t, char16_t*, std::int32_t) { return 0; }

}  // namespace

// The initialisers go by position, so their order must follow the fields of DecModule. The object
// is shared and cannot be const: PrepareDecoder writes callbacks and the window into it, and the
// reader and writer unless the caller takes them.
DecModule DefaultDecoderModule = {
    DEC_MODULE_VERSION,
    u"",
    nullptr,
    nullptr,
    u"",
    DEC_FLAG_SEEKABLE,
    IgnoreWindow,         // config
    IgnoreWindow,         // about
    InitNothing,          // init
    DoNothing,            // quit
    NotOurFile,           // isOurFile
    NoFileInfo,           // getFileInfo
    ProbeTextPlaylist,    // play
    DoNothing,            // pause
    DoNothing,            // unpause
    Zero,                 // isPaused
    DoNothing,            // stop
    Zero,                 // getLength
    Zero,                 // getOutputTime
    SeekNowhere,          // setOutputTime
    VolumeToWriter,       // setVolume
    PanToWriter,          // setPan
    NoEqualizer,          // eqSet
    NoControl,            // control
    DefaultReadMetadata,  // readMetadata
    CannotWriteTags,      // writeMetadata
    DefaultGetMediaType,  // getMediaType
    NoMimeType,           // getMimeType
    {},                   // reserved
    nullptr,
    0,
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace orv
