#pragma once
// Decoded video shown in a window: a child of an owner window (or a full-screen window on request) that
// a decoding thread hands pictures to. The decoding thread converts each picture to the screen's 16-bit
// format at the window's size; the user-interface thread only copies the ready picture onto the screen
// when the window paints. Input the window gets goes on to the drain (or else the owner).
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/surface.h"
#include "platform/ui/types.h"

struct AVFrame;
struct SwsContext;

namespace plat::media {

// How the picture fills its window.
enum class VideoFit {
  kFill,     // stretched over the whole window
  kAspect,   // as large as fits, keeping its shape, centred
  kNatural,  // at its own size (smaller when the window is), keeping its shape, centred
};

class VideoPresenter {
 public:
  VideoPresenter() = default;
  VideoPresenter(const VideoPresenter&) = delete;
  VideoPresenter& operator=(const VideoPresenter&) = delete;
  ~VideoPresenter();

  // ---- The user-interface thread ----
  // The window the video window is a child of (null: none). False when the window cannot be made.
  bool SetOwner(ui::HWND owner);
  ui::HWND owner() const { return owner_; }
  void SetStyle(uint32_t style);
  void SetVisible(bool visible);
  bool visible() const { return visible_; }
  // The child's place in the owner's client coordinates.
  void SetPlacement(int32_t left, int32_t top, int32_t width, int32_t height);
  // False when the full-screen window cannot be made.
  bool SetFullScreen(bool fullScreen);
  bool fullScreen() const { return fullScreen_; }
  void SetDrain(ui::HWND drain) { drain_ = drain; }
  ui::HWND drain() const { return drain_; }
  void SetFit(VideoFit fit);
  // The window pictures go to now (the full-screen one or the child); null when none.
  ui::HWND window() const { return fullScreen_ ? full_ : child_; }
  // Forgets the picture shown (the window turns black).
  void Clear();

  // ---- The decoding thread ----
  // Converts `frame` for the window and has the window paint it. False when there is nowhere to show it.
  bool Present(const AVFrame* frame);

  ui::LRESULT OnWindowMessage(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam);

 private:
  void UpdateTarget();
  void DestroyFullScreenWindow();
  void Paint(ui::HWND window);
  bool EnsureDib(gdi::HDC dc, int width, int height, const gdi::PixelFormat& format);

  // The decoding thread's own.
  SwsContext* sws_ = nullptr;
  std::vector<uint16_t> back_;

  // Under pictureMutex_.
  std::mutex pictureMutex_;
  ui::HWND target_ = nullptr;
  int targetWidth_ = 0, targetHeight_ = 0;
  // A picture keeps its shape unless a caller asks otherwise.
  VideoFit fit_ = VideoFit::kAspect;
  std::vector<uint16_t> ready_;
  int readyX_ = 0, readyY_ = 0, readyWidth_ = 0, readyHeight_ = 0;
  int readyForWidth_ = 0, readyForHeight_ = 0;  // the window size the picture was made for
  gdi::PixelFormat readyFormat_ = gdi::kFormat565;
  std::atomic<bool> posted_{false};

  // The user-interface thread's.
  ui::HWND owner_ = nullptr;
  ui::HWND child_ = nullptr;
  ui::HWND full_ = nullptr;
  ui::HWND drain_ = nullptr;
  ui::RECT placement_{};
  uint32_t style_ = 0;
  bool visible_ = true;
  bool fullScreen_ = false;
  gdi::HBITMAP dib_ = nullptr;
  uint8_t* dibBits_ = nullptr;
  int dibWidth_ = 0, dibHeight_ = 0, dibStride_ = 0;
  gdi::PixelFormat dibFormat_ = gdi::kFormat565;
};

// Decoded pictures waiting for their time, oldest first; the decoding thread's own. Beyond a cap (the
// audio still needs packets) the oldest go.
class PictureQueue {
 public:
  enum class Kept { kKept, kSkipped, kNoMemory };

  PictureQueue() = default;
  PictureQueue(const PictureQueue&) = delete;
  PictureQueue& operator=(const PictureQueue&) = delete;
  ~PictureQueue() { Clear(); }

  // After a seek to `seconds`: pictures before it are not kept, the one that covers it is. Negative:
  // every picture is kept.
  void SkipUntil(double seconds) { skipUntil_ = seconds; }
  // Takes `frame`'s references for the picture at `time` seconds (none given: the time of the picture
  // before it) that stays `frameSeconds`. `frame` is left empty only when the picture is kept.
  Kept Keep(AVFrame* frame, std::optional<double> time, double frameSeconds);

  bool empty() const { return pictures_.empty(); }
  size_t size() const { return pictures_.size(); }
  AVFrame* front() const { return pictures_.front().frame; }
  double frontTime() const { return pictures_.front().time; }
  double backTime() const { return pictures_.back().time; }
  // Whether the oldest picture is due at `now` (seconds of the clock).
  bool FrontDue(double now) const;
  // The oldest pictures go while the one after is due too: the latest due picture is left in front.
  void DropOvertaken(double now);
  void PopFront();
  void Clear();

 private:
  struct Picture {
    AVFrame* frame;
    double time;
  };
  std::deque<Picture> pictures_;
  double skipUntil_ = -1;
};

}  // namespace plat::media
