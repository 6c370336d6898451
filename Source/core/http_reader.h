#pragma once
// The HTTP reader: "http://" sources (internet radio with ICY metadata, files on web servers, documents
// the player fetches). Each reader copy owns one connection whose receive thread sends the request
// (core/http_client.h) and keeps a ring filled from the socket, cutting the ICY metadata blocks out of
// the audio as they arrive; the decoder's reads take bytes from the ring once enough is buffered and
// resume a finite resource that broke off with a byte range. Stream titles go into the library item
// of the URL when this copy is the playing decoder's reader.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "pluginapi/http_reader_controls.h"
#include "pluginapi/records.h"

namespace orv {

extern ReaderRecord HttpReaderRecord;

// Posted to the notify window: wParam the new state / the bytes buffered ahead, lParam the reader copy.
inline constexpr std::uint32_t WMU_HTTP_STATE = 0x0400 + 91;
inline constexpr std::uint32_t WMU_HTTP_PROGRESS = 0x0400 + 92;

// Redirects followed for one request before it fails.
inline constexpr int kHttpMaxRedirects = 10;

// The isStale slot, shared with the stream stub: *out 1 when the item lacks its Display title or
// Stream URL. E_FAIL for a missing argument, else 0.
std::int32_t HttpReaderIsStale(ReaderRecord* reader, const char16_t* url, std::int32_t mode, const void* findData,
                               MediaItem* item, std::uint32_t* out);

// ---- The player's own callers -----------------------------------------------------------------------

// Header lines ("Name: value\r\n" each) sent in place of the default ones at the next open. Only the
// player's own code calls this; a URL never brings header lines. False (nothing changed) when the lines
// are not well-formed or the copy has no connection.
bool HttpSetRequestHeaders(ReaderRecord* reader, std::string_view lines);

// The player waits for a server's answer off the window's thread on the very reader the decoder then plays
// from, so that the play never asks the server again. HttpOpenHeld opens `url` so, held: until the next full
// open of the same address takes the connection as it stands (with what the server sent, or its failure),
// a quick open of that address changes nothing, canSeek answers as for a reader not yet opened, and the
// library item, status texts and titles wait for that open. -1 when it cannot open; else 0.
std::int32_t HttpOpenHeld(ReaderRecord* reader, const char16_t* url);
enum class HeldConnection {
  Waiting,  // a first read would wait for the server
  Ready,    // it would not: the request failed, the receive ended, or the prebuffer is there
  Lost,     // the reader holds it no more (another open or a close came)
};
HeldConnection HttpHeldConnection(ReaderRecord* reader);
// The wait ran out: a held connection ends as a failed request (its receive stopped), still held.
void HttpGiveUpHeld(ReaderRecord* reader);
// The held connection's server answered with a playlist document (by its content type, not a guess).
bool HttpHeldAnswerIsDocument(ReaderRecord* reader);
// A held connection that no open took is closed.
void HttpReleaseHeld(ReaderRecord* reader);

// From any thread: what the copy is doing ends at once, as its abort request does (set here, it stays until
// the copy's close): its reads return what they have, its waits for the server end and its connection is
// closed.
void HttpAbort(ReaderRecord* reader);

// ---- Settings ----------------------------------------------------------------------------------------

struct HttpReaderSettings {
  std::int32_t connectTimeoutS = 15;
  std::int32_t receiveTimeoutS = 5;
  std::int32_t bufferSize = 1048576;
  std::int32_t reconnectAttempts = 5;
  bool proxyDisabled = true;
  std::u16string streamTitleFormat;
  std::string proxyOverride;  // HttpProxyOverride
};
// From the settings object and the registry, unless a test installed its own.
HttpReaderSettings CurrentHttpReaderSettings();
void SetHttpReaderSettingsForTest(const HttpReaderSettings* settings);

// ---- ICY metadata ------------------------------------------------------------------------------------

// Cuts the metadata blocks out of an ICY stream: every `interval` audio bytes a length byte (x16) and a
// block of that many bytes follow. Blocks may be split over any number of pieces.
class IcyFilter {
 public:
  using BlockFn = std::function<void(std::string_view block)>;
  void Reset(std::int64_t interval);
  // Removes the metadata in place; the audio bytes left at the front of data, and onBlock for each
  // complete, non-empty block.
  std::size_t Filter(unsigned char* data, std::size_t size, const BlockFn& onBlock);

 private:
  std::int64_t interval_ = 0;
  std::int64_t sinceMeta_ = 0;
  std::size_t metaLength_ = 0;
  bool collecting_ = false;
  std::string block_;
};

// The StreamTitle of a metadata block ("StreamTitle='...';", ending at the block's end when "';" is
// missing), read as UTF-8 when it is valid UTF-8 and as Latin-1 otherwise; false when there is none.
bool StreamTitleFromMetadata(std::string_view block, std::u16string* title);

// ---- For tests and diagnostics ----------------------------------------------------------------------

struct HttpReaderInfo {
  bool hasConnection = false;
  bool threadRunning = false;
  std::int32_t state = 0;
  std::int32_t endCode = 0;
  std::size_t ringSize = 0;
  std::int64_t contentLength = 0;
  std::int64_t receivedPos = 0;
  std::uint32_t requests = 0;  // requests sent since init
  std::u16string streamTitle;
  std::u16string stationName;
  std::string lastRequest;  // the bytes of the last request sent (before any body)
  std::string statusText;   // as UTF-8
};
HttpReaderInfo InspectHttpReader(ReaderRecord* reader);

}  // namespace orv
