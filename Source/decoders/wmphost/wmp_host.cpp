// Until the host decoder is built nothing plays through it: every play refuses.
#include "decoders/wmphost/wmp_host.h"

namespace orv {

DecModule* GetWmpHostDecoderModule() { return nullptr; }
std::int32_t WmpHostInit() { return 0; }
void WmpHostQuit() {}
std::int32_t WmpHostIsOurFile(const char16_t*) { return 0; }
void WmpHostGetFileInfo(ReaderRecord*, const char16_t*, char16_t* title, std::int32_t* lengthMs) {
  if (title) title[0] = 0;
  if (lengthMs) *lengthMs = -1;
}
std::int32_t WmpHostPlay(const char16_t*) { return -1; }
std::int32_t WmpHostStartPlayback(const char16_t*) { return -1; }
void WmpHostPause() {}
void WmpHostUnpause() {}
std::int32_t WmpHostIsPaused() { return 0; }
void WmpHostStop() {}
std::int32_t WmpHostGetLength() { return -1; }
std::int32_t WmpHostGetOutputTime() { return 0; }
void WmpHostSetOutputTime(std::int32_t) {}
void WmpHostSetVolume(std::int32_t) {}
void WmpHostSetPan(std::int32_t) {}
std::int32_t WmpHostControl(std::uint32_t, void*, std::uint32_t, void*, std::uint32_t) { return -1; }
std::int32_t WmpHostReadMetadata(ReaderRecord*, const char16_t*, MediaItem*) { return 0; }
std::int32_t WmpHostWriteMetadata(ReaderRecord*, const char16_t*, MediaItem*) { return 0; }

}  // namespace orv
