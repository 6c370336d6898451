#pragma once
// The system's filter graph: one media file or URL played through FFmpeg (whatever libavformat demuxes;
// the engine's protocol whitelist applies to URLs), its audio decoded to PCM, passed through the audio
// filters a host inserts and played on the wave-out device (whose position is the graph's clock), its
// video decoded, converted to the screen's 16-bit format and shown in a window the graph owns as a child
// of the owner window (or full screen). Completion and errors reach the host as a posted window message;
// the host then takes the events with GetEvent. Every member but the filters' Transform runs on the
// thread that created the graph (the player's UI thread).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/types.h"

namespace plat::media {

// Results, with the values the graph's callers already know.
namespace graph_result {
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kFalse = 1;
inline constexpr int32_t kNotImplemented = static_cast<int32_t>(0x80004001u);
inline constexpr int32_t kNoInterface = static_cast<int32_t>(0x80004002u);
inline constexpr int32_t kPointer = static_cast<int32_t>(0x80004003u);
inline constexpr int32_t kAbort = static_cast<int32_t>(0x80004004u);
inline constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);
inline constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80070057u);
inline constexpr int32_t kTypeNotAccepted = static_cast<int32_t>(0x8004022Au);
inline constexpr int32_t kNotFound = static_cast<int32_t>(0x80040216u);
inline constexpr int32_t kWrongState = static_cast<int32_t>(0x80040227u);
}  // namespace graph_result

// Graph events taken with GetEvent.
inline constexpr int32_t kGraphEventComplete = 1;
inline constexpr int32_t kGraphEventErrorAbort = 3;

// The PCM format between the graph's audio decoder and its renderer.
struct GraphAudioFormat {
  int32_t formatTag = 1;  // 1 integer PCM, 3 float
  int32_t channels = 0;
  int32_t samplesPerSecond = 0;
  int32_t bitsPerSample = 0;
  int32_t blockAlign = 0;
  int32_t averageBytesPerSecond = 0;
};

class FilterGraph;

// An audio filter inserted between the graph's audio decoder and its renderer.
class GraphAudioFilter {
 public:
  virtual ~GraphAudioFilter() = default;
  // The graph the filter joined (null when it leaves); the filter may ask it for the position.
  virtual void JoinGraph(FilterGraph* graph) = 0;
  // kOk when the filter takes this format; any other answer leaves the filter out of the audio path.
  virtual int32_t CheckInputType(const GraphAudioFormat& format) = 0;
  // The format now connected on both sides (again after every reconnection).
  virtual int32_t SetMediaType(const GraphAudioFormat& format) = 0;
  // The graph starts running (first run and after every pause or stop).
  virtual void Run() = 0;
  // One block of PCM on the graph's streaming thread. Answers the bytes to hand on: the block itself
  // (possibly shortened) or a buffer of the filter's own, valid until its next Transform, so a filter
  // that lengthens the audio never writes past the graph's block.
  virtual std::span<const uint8_t> Transform(std::span<uint8_t> block) = 0;
};

class FilterGraph {
 public:
  virtual ~FilterGraph() = default;

  // Builds the graph for a local path or URL: kOk, or a failure when nothing can be opened or no
  // stream can be decoded. Only once per graph.
  virtual int32_t RenderFile(std::u16string_view path) = 0;
  // Points the built graph's source at another file that the same decoders take: kOk when the graph
  // can play it without being built again.
  virtual int32_t LoadSource(std::u16string_view path) = 0;

  // Control.
  virtual int32_t Run() = 0;
  virtual int32_t Pause() = 0;
  virtual int32_t Stop() = 0;

  // Seeking, in 100-ns units.
  virtual bool CanSeekAbsolute() const = 0;
  virtual int32_t GetDuration(int64_t* duration) const = 0;
  virtual int32_t GetCurrentPosition(int64_t* position) const = 0;
  virtual int32_t SetPositions(int64_t current) = 0;

  // Audio, as the renderer takes it: volume in hundredths of a decibel (-10000..0), balance
  // -10000..10000 (kInvalidArg outside); kNotImplemented when the graph renders no audio.
  virtual int32_t get_Volume(int32_t* volume) const = 0;
  virtual int32_t put_Volume(int32_t volume) = 0;
  virtual int32_t get_Balance(int32_t* balance) const = 0;
  virtual int32_t put_Balance(int32_t balance) = 0;
  // Adds the filter and routes the decoded audio through it (stopping the graph first): kOk when the
  // audio now passes the filter; a failure when the graph has no audio renderer or the route cannot be
  // made. A filter that refuses the format stays in the graph outside the audio path.
  virtual int32_t InsertAudioFilter(std::shared_ptr<GraphAudioFilter> filter) = 0;

  // The bit rate of what the graph decodes, in kbit/s rounded: its audio stream's, else the whole
  // media's (FLAC and Ogg files give only that), else 0. kNotImplemented before a source is open.
  virtual int32_t GetSourceKbps(int32_t* kbps) const = 0;

  // Video: false when the graph has no decodable video stream.
  virtual bool HasVideo() const = 0;
  virtual int32_t GetVideoSize(int32_t* width, int32_t* height) const = 0;
  // The window the video window is a child of (null: none, hidden).
  virtual int32_t put_Owner(ui::HWND owner) = 0;
  virtual int32_t put_WindowStyle(uint32_t style) = 0;
  virtual int32_t get_Visible(bool* visible) const = 0;
  virtual int32_t put_Visible(bool visible) = 0;
  // The video window's place in the owner's client coordinates; the picture is scaled into it.
  virtual int32_t SetWindowPosition(int32_t left, int32_t top, int32_t width, int32_t height) = 0;
  virtual int32_t get_FullScreenMode(bool* fullScreen) const = 0;
  virtual int32_t put_FullScreenMode(bool fullScreen) = 0;
  // The window that gets the video window's input while it is full screen.
  virtual int32_t get_MessageDrain(ui::HWND* drain) const = 0;
  virtual int32_t put_MessageDrain(ui::HWND drain) = 0;
  // The owner tells the video window about messages it got (moves, sizes, palette, display changes).
  virtual int32_t NotifyOwnerMessage(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) = 0;

  // Events: `message` with `lParam` is posted to `window` whenever events are waiting (null: none).
  virtual int32_t SetNotifyWindow(ui::HWND window, ui::UINT message, ui::LPARAM lParam) = 0;
  // Takes the oldest waiting event without waiting: kOk, or kAbort when none waits.
  virtual int32_t GetEvent(int32_t* code, intptr_t* param1, intptr_t* param2) = 0;
  virtual int32_t FreeEventParams(int32_t code, intptr_t param1, intptr_t param2) = 0;
};

// Whether graphs can be built here (FFmpeg's libraries load).
bool IsFilterGraphAvailable();
// A new, empty graph; null when graphs cannot be built.
std::unique_ptr<FilterGraph> CreateFilterGraph();
// Lists the file extensions the graph's demuxers open under HKEY_CLASSES_ROOT "Media Type\Extensions"
// (one subkey per extension, with its dot, lower case). False when FFmpeg is missing or the key cannot
// be written.
bool RegisterGraphMediaTypes();
// The two halves of it: the extensions (with their dot, lower case) in the order the key lists them
// (empty when FFmpeg is missing), and writing such a list.
std::vector<std::u16string> FindGraphMediaTypes();
bool WriteGraphMediaTypes(const std::vector<std::u16string>& extensions);

}  // namespace plat::media
