/*
 * Shows decoded video in a child or full-screen window, and holds decoded pictures until their
 * time comes. VideoPresenter works across two threads: Present scales a frame into back_, swaps it
 * with ready_ under pictureMutex_ and posts a notice; the window procedure turns the notice into a
 * repaint, and Paint copies ready_ into a DIB and blits it. A change of window or size reaches
 * Present only through UpdateTarget, so it must end there. PictureQueue stands apart: it owns its
 * frames and shares no state with the presenter.
 */
#include "platform/media/video_presenter.h"

#include <algorithm>

#include "platform/gdi/surface.h"
#include "platform/media/av_library.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace plat::media {
namespace {

// The video window tells itself that a picture is ready.
constexpr ui::UINT kPictureReady = ui::WM_APP + 0x0240;
constexpr char16_t kVideoClass[] = u"OrvantoVideo";
// Pictures decoded ahead of their time that are kept at most.
constexpr size_t kMostPictures = 48;
// A picture within this of the clock is due.
constexpr double kDueSlack = 0.002;

ui::LRESULT VideoWindowProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  // Null until the creator stores the presenter after CreateWindowEx returns, so the messages sent
  // during creation take the default path below.
  auto* presenter = reinterpret_cast<VideoPresenter*>(ui::GetWindowLongPtr(window, ui::GWL_USERDATA));
  // Destroying the window ends nothing but the window: no quit is posted.
  if (!presenter) return ui::DefWindowProc(window, message, wParam, lParam);
  return presenter->OnWindowMessage(window, message, wParam, lParam);
}

bool RegisterVideoClass() {
  // Registered once per process; the outcome is remembered, so a failure is not tried again.
  static const bool registered = [] {
    ui::WNDCLASS wc;
    wc.lpfnWndProc = VideoWindowProc;
    wc.hbrBackground = gdi::GetStockObject(gdi::BLACK_BRUSH);
    wc.lpszClassName = kVideoClass;
    return ui::RegisterClass(&wc) != 0;
  }();
  return registered;
}

// The picture's place in a window of `width` x `height` for a source of `sw` x `sh` pixels that are
// `sar` wide for each unit of height (pixels of another shape than square: anamorphic video).
ui::RECT PictureRect(VideoFit fit, int width, int height, int sw, int sh, AVRational sar) {
  if (fit == VideoFit::kFill || sw <= 0 || sh <= 0) return {0, 0, width, height};
  // The shown width: the stored width widened or narrowed by the pixels' shape.
  const double shownWidth = sar.num > 0 && sar.den > 0 ? double(sw) * sar.num / sar.den : double(sw);
  // The tighter side decides. 720x576 with 16:15 pixels is shown 768 wide; in a 480x320 window the
  // scale is min(0.625, 0.556), giving 427x320 at x = 26, y = 0.
  double scale = std::min(width / shownWidth, double(height) / sh);
  if (fit == VideoFit::kNatural) scale = std::min(scale, 1.0);
  // At least one pixel each way, so that a very flat or narrow source still gives the scaler a
  // valid size. The clamp needs width and height of 1 or more, which Present checks first.
  const int w = std::clamp(static_cast<int>(shownWidth * scale + 0.5), 1, width);
  const int h = std::clamp(static_cast<int>(sh * scale + 0.5), 1, height);
  const int x = (width - w) / 2, y = (height - h) / 2;
  return {x, y, x + w, y + h};
}

}  // namespace

// No lock is taken and the scaler context is freed here, so the decoding thread must have made its
// last call to Present.
VideoPresenter::~VideoPresenter() {
  DestroyFullScreenWindow();
  if (child_) ui::DestroyWindow(child_);
  if (dib_) gdi::DeleteObject(dib_);
  if (Av().loaded) Av().sws_freeContext(sws_);
}

bool VideoPresenter::SetOwner(ui::HWND owner) {
  // An owner whose child could not be made is not taken as done: calling again with the same owner
  // tries once more.
  if (owner == owner_ && (child_ || !owner)) return true;
  if (child_) {
    ui::DestroyWindow(child_);
    child_ = nullptr;
  }
  owner_ = owner;
  bool ok = true;
  if (owner) {
    ok = RegisterVideoClass();
    if (ok) {
      // Made hidden, so that it is shown only once its user data points here and its messages
      // reach this object.
      child_ = ui::CreateWindowEx(0, kVideoClass, u"", (style_ | ui::WS_CHILD) & ~ui::WS_VISIBLE, placement_.left,
                                  placement_.top, placement_.right - placement_.left,
                                  placement_.bottom - placement_.top, owner, nullptr, nullptr, nullptr);
      ok = child_ != nullptr;
    }
    if (child_) {
      ui::SetWindowLongPtr(child_, ui::GWL_USERDATA, reinterpret_cast<ui::LONG_PTR>(this));
      if (visible_ && !fullScreen_) ui::ShowWindow(child_, ui::SW_SHOW);
    }
  }
  UpdateTarget();
  return ok;
}

// Visibility is kept in visible_ alone. The bit is stripped from the caller's style, and a live
// window keeps the bit it has now, so a style change neither shows nor hides it.
void VideoPresenter::SetStyle(uint32_t style) {
  style_ = style & ~ui::WS_VISIBLE;
  if (!child_) return;
  const auto shown = static_cast<uint32_t>(ui::GetWindowLong(child_, ui::GWL_STYLE)) & ui::WS_VISIBLE;
  ui::SetWindowLong(child_, ui::GWL_STYLE, static_cast<ui::LONG_PTR>(style_ | ui::WS_CHILD | shown));
}

void VideoPresenter::SetVisible(bool visible) {
  visible_ = visible;
  if (child_ && !fullScreen_) ui::ShowWindow(child_, visible ? ui::SW_SHOW : ui::SW_HIDE);
}

void VideoPresenter::SetPlacement(int32_t left, int32_t top, int32_t width, int32_t height) {
  const ui::RECT placement{left, top, left + width, top + height};
  // Without a child the placement is still stored, for SetOwner to create the window with.
  if (placement == placement_ && child_) return;
  placement_ = placement;
  if (child_) ui::MoveWindow(child_, left, top, width, height, true);
  UpdateTarget();
}

bool VideoPresenter::SetFullScreen(bool fullScreen) {
  if (fullScreen == fullScreen_) return true;
  if (fullScreen) {
    if (!RegisterVideoClass()) return false;
    const auto screen = gdi::ScreenSurface();
    const int width = screen ? screen->width() : 0, height = screen ? screen->height() : 0;
    // Visible from the start, so its first messages can come before the user data is set; the
    // invalidation in UpdateTarget brings a paint that does reach this object.
    full_ = ui::CreateWindowEx(ui::WS_EX_TOPMOST, kVideoClass, u"", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, width, height,
                               nullptr, nullptr, nullptr, nullptr);
    if (!full_) return false;
    ui::SetWindowLongPtr(full_, ui::GWL_USERDATA, reinterpret_cast<ui::LONG_PTR>(this));
    if (child_) ui::ShowWindow(child_, ui::SW_HIDE);
    // Set before UpdateTarget, because window() chooses between the two windows by this flag.
    fullScreen_ = true;
  } else {
    DestroyFullScreenWindow();
    if (child_ && visible_) ui::ShowWindow(child_, ui::SW_SHOW);
  }
  UpdateTarget();
  return true;
}

void VideoPresenter::SetFit(VideoFit fit) {
  {
    // The lock ends with this block since UpdateTarget takes the same non-recursive mutex. The
    // picture already converted keeps its old layout; the new fit applies from the next Present.
    std::lock_guard lock(pictureMutex_);
    if (fit_ == fit) return;
    fit_ = fit;
  }
  UpdateTarget();
}

void VideoPresenter::Clear() {
  {
    std::lock_guard lock(pictureMutex_);
    // A zero width is what Paint takes as "no picture". The buffers stay allocated, and a Present
    // already converting can still publish its picture after this.
    readyWidth_ = readyHeight_ = 0;
  }
  if (ui::HWND w = window()) ui::InvalidateRect(w, nullptr, false);
}

void VideoPresenter::DestroyFullScreenWindow() {
  if (full_) ui::DestroyWindow(full_);
  full_ = nullptr;
  fullScreen_ = false;
}

void VideoPresenter::UpdateTarget() {
  ui::HWND w = window();
  ui::RECT rect{};
  // With no window the rectangle stays empty, and the zero size makes Present return false.
  if (w) ui::GetClientRect(w, &rect);
  {
    std::lock_guard lock(pictureMutex_);
    // A notice posted to a window that is gone never comes back.
    if (target_ != w) posted_ = false;
    target_ = w;
    targetWidth_ = rect.right - rect.left;
    targetHeight_ = rect.bottom - rect.top;
  }
  if (w) ui::InvalidateRect(w, nullptr, false);
}

bool VideoPresenter::Present(const AVFrame* f) {
  const AvLibraries& av = Av();
  ui::HWND target;
  int width, height;
  VideoFit fit;
  {
    // Copies what the conversion needs and lets the lock go, so that the slow scaling never holds
    // up painting or resizing. The window may change meanwhile; the size used is published with
    // the picture for Paint to compare.
    std::lock_guard lock(pictureMutex_);
    target = target_;
    width = targetWidth_;
    height = targetHeight_;
    fit = fit_;
  }
  if (!target || width <= 0 || height <= 0 || !f || f->width <= 0 || f->height <= 0) return false;
  const auto screen = gdi::ScreenSurface();
  const gdi::PixelFormat format = screen && screen->format() == gdi::kFormat555 ? gdi::kFormat555 : gdi::kFormat565;
  const ui::RECT place = PictureRect(fit, width, height, f->width, f->height, f->sample_aspect_ratio);
  const int w = place.right - place.left, h = place.bottom - place.top;
  const AVPixelFormat outFormat = format == gdi::kFormat555 ? AV_PIX_FMT_RGB555 : AV_PIX_FMT_RGB565;
  // Reuses the context while sizes and formats stay the same, otherwise frees it and makes
  // another. The result must replace sws_, as the old pointer may be gone; after a failure it is
  // null and the next call starts afresh.
  sws_ = av.sws_getCachedContext(sws_, f->width, f->height, static_cast<AVPixelFormat>(f->format), w, h, outFormat,
                                 SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!sws_) return false;
  back_.resize(static_cast<size_t>(w) * h);
  uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(back_.data()), nullptr, nullptr, nullptr};
  // Rows are packed at two bytes a pixel without padding, unlike the DIB's rows.
  int strides[4] = {w * 2, 0, 0, 0};
  if (av.sws_scale(sws_, f->data, f->linesize, 0, f->height, planes, strides) <= 0) return false;
  {
    std::lock_guard lock(pictureMutex_);
    // Swapping exchanges the buffers without copying pixels, and the previous picture's memory
    // serves the next conversion.
    ready_.swap(back_);
    readyX_ = place.left;
    readyY_ = place.top;
    readyWidth_ = w;
    readyHeight_ = h;
    readyForWidth_ = width;
    readyForHeight_ = height;
    readyFormat_ = format;
  }
  // One notice at a time is enough: pictures finished before it is handled simply replace ready_,
  // and the paint shows the newest. A failed post clears the flag, or no later picture would post
  // again.
  if (!posted_.exchange(true) && !ui::PostMessage(target, kPictureReady, 0, 0)) posted_ = false;
  return true;
}

ui::LRESULT VideoPresenter::OnWindowMessage(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  switch (message) {
    case kPictureReady:
      // Cleared before the repaint, so a picture that arrives from here on posts its own notice.
      posted_ = false;
      ui::InvalidateRect(window, nullptr, false);
      return 0;
    case ui::WM_ERASEBKGND: return 1;  // painting covers the whole window
    case ui::WM_PAINT: Paint(window); return 0;
    case ui::WM_LBUTTONDOWN:
    case ui::WM_LBUTTONUP:
    case ui::WM_MOUSEMOVE:
    case ui::WM_KEYDOWN:
    case ui::WM_KEYUP:
    case ui::WM_CHAR:
    case ui::WM_HOTKEY:
      // Input goes to the drain (full screen it is the only way the player sees a tap), else the owner.
      if (ui::HWND to = drain_ ? drain_ : owner_) {
        ui::PostMessage(to, message, wParam, lParam);
        return 0;
      }
      break;
    default: break;
  }
  return ui::DefWindowProc(window, message, wParam, lParam);
}

void VideoPresenter::Paint(ui::HWND window) {
  ui::PAINTSTRUCT ps;
  gdi::HDC dc = ui::BeginPaint(window, &ps);
  ui::RECT client{};
  ui::GetClientRect(window, &client);
  int x = 0, y = 0, width = 0, height = 0, forWidth = 0, forHeight = 0;
  {
    std::lock_guard lock(pictureMutex_);
    width = readyWidth_;
    height = readyHeight_;
    // The copy stays under the lock because Present could swap ready_ midway. The blit below needs
    // no lock: the DIB belongs to this thread.
    if (width > 0 && EnsureDib(dc, width, height, readyFormat_)) {
      for (int row = 0; row < height; ++row) {
        std::copy_n(ready_.data() + static_cast<size_t>(row) * width, width,
                    reinterpret_cast<uint16_t*>(dibBits_ + static_cast<size_t>(row) * dibStride_));
      }
      x = readyX_;
      y = readyY_;
      forWidth = readyForWidth_;
      forHeight = readyForHeight_;
    } else {
      width = 0;
    }
  }
  const auto black = static_cast<gdi::HBRUSH>(gdi::GetStockObject(gdi::BLACK_BRUSH));
  if (width > 0) {
    gdi::HDC memory = gdi::CreateCompatibleDC(dc);
    gdi::HGDIOBJ old = gdi::SelectObject(memory, dib_);
    if (forWidth == client.right && forHeight == client.bottom) {
      // Bars are filled only when the picture leaves some of the window uncovered.
      if (width != client.right || height != client.bottom) gdi::FillRect(dc, &client, black);
      gdi::BitBlt(dc, x, y, width, height, memory, 0, 0, gdi::SRCCOPY);
    } else {
      // A picture made for another size (the window changed since) is stretched until the next comes.
      gdi::StretchBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, width, height, gdi::SRCCOPY);
    }
    // The DIB must be out of the memory DC before either is deleted; GDI does not delete a bitmap
    // that is still selected.
    gdi::SelectObject(memory, old);
    gdi::DeleteDC(memory);
  } else {
    gdi::FillRect(dc, &client, black);
  }
  ui::EndPaint(window, &ps);
}

bool VideoPresenter::EnsureDib(gdi::HDC dc, int width, int height, const gdi::PixelFormat& format) {
  if (dib_ && dibWidth_ == width && dibHeight_ == height && dibFormat_ == format) return true;
  if (dib_) gdi::DeleteObject(dib_);
  struct {
    gdi::BITMAPINFOHEADER header;
    uint32_t masks[3];
  } info{};
  info.header.biWidth = width;
  // A negative height makes the DIB top-down, so row 0 is the top row as in the scaler's output.
  info.header.biHeight = -height;
  info.header.biBitCount = 16;
  info.header.biCompression = gdi::BI_BITFIELDS;
  // With BI_BITFIELDS the three channel masks must directly follow the header, which is why the
  // struct above lays them out so.
  info.masks[0] = format.rmask;
  info.masks[1] = format.gmask;
  info.masks[2] = format.bmask;
  void* bits = nullptr;
  dib_ = gdi::CreateDIBSection(dc, reinterpret_cast<const gdi::BITMAPINFO*>(&info), gdi::DIB_RGB_COLORS, &bits, nullptr,
                               0);
  // On failure dib_ is left null, so the size check above cannot match a deleted bitmap and the
  // next paint tries again.
  if (!dib_ || !bits) {
    if (dib_) gdi::DeleteObject(dib_);
    dib_ = nullptr;
    return false;
  }
  dibBits_ = static_cast<uint8_t*>(bits);
  dibWidth_ = width;
  dibHeight_ = height;
  dibFormat_ = format;
  // DIB rows are padded to four bytes: a width of 427 takes 854 bytes, rounded up to 856.
  dibStride_ = (width * 2 + 3) & ~3;
  return true;
}

PictureQueue::Kept PictureQueue::Keep(AVFrame* frame, std::optional<double> time, double frameSeconds) {
  const double at = time ? *time : pictures_.empty() ? 0 : pictures_.back().time;
  if (skipUntil_ >= 0 && at + frameSeconds / 2 < skipUntil_) return Kept::kSkipped;
  // The first picture that passes ends the skipping, so those after it are not tested again.
  skipUntil_ = -1;
  AVFrame* kept = Av().av_frame_alloc();
  // The caller still holds the frame's references here, as it does for a skipped picture.
  if (!kept) return Kept::kNoMemory;
  // Moves the buffer references without copying pixels and resets the caller's frame for reuse.
  Av().av_frame_move_ref(kept, frame);
  pictures_.push_back({kept, at});
  if (pictures_.size() > kMostPictures) PopFront();
  return Kept::kKept;
}

bool PictureQueue::FrontDue(double now) const {
  return !pictures_.empty() && pictures_.front().time <= now + kDueSlack;
}

// With pictures at 1.00, 1.04 and 1.08 and a clock of 1.05, the first goes and 1.04 stays in
// front. The last picture is never dropped, however late.
void PictureQueue::DropOvertaken(double now) {
  while (pictures_.size() > 1 && pictures_[1].time <= now + kDueSlack) PopFront();
}

// The queue must not be empty. The frame is freed, so a pointer got from front() before this is
// dead.
void PictureQueue::PopFront() {
  Av().av_frame_free(&pictures_.front().frame);
  pictures_.pop_front();
}

// Leaves skipUntil_ alone, so a skip already set still holds for the pictures that follow.
void PictureQueue::Clear() {
  while (!pictures_.empty()) PopFront();
}

}  // namespace plat::media
