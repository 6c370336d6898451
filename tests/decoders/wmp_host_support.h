/*
 * Replaces the media player under the decoder with one that plays nothing: calls are counted or
 * stored in public members, and queries are answered from members the test sets. The factory
 * function gives ownership of a new control to the decoder and leaves a plain pointer behind,
 * through which the test reaches it. Setting an address builds the current media item. The fake
 * raises no events, and its play, pause and stop leave the state alone, so a test sets the state
 * and then calls the stored event sink itself.
 */
#pragma once
// A media-player control of our own for the host decoder's tests: it records what the decoder asks of
// it, and a test plays the engine's part by calling the engine's import table (wave-out and file
// functions) as the real engine does, and the control's events as the sink receives them.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "decoders/wmphost/wmp_host.h"
#include "platform/media/media_player_control.h"

namespace wmptest {

namespace media = plat::media;

class FakeMedia : public media::PlayerMedia {
 public:
  explicit FakeMedia(std::u16string url) : url_(std::move(url)) {}
  std::u16string sourceURL() const override { return url_; }
  std::u16string name() const override { return name_; }
  double duration() const override { return duration_; }
  std::int32_t imageSourceWidth() const override { return width_; }
  std::int32_t imageSourceHeight() const override { return height_; }
  // Attribute names are compared exactly, and an unknown one gives an empty string, the same
  // answer as an attribute the test has not set.
  std::u16string getItemInfo(std::u16string_view attribute) const override {
    if (attribute == u"WM/MediaClassPrimaryID") return mediaClass_;
    if (attribute == u"FrameRate") return frameRate_;
    if (attribute == u"Title") return title_;
    return {};
  }

  std::u16string url_, name_, mediaClass_, frameRate_, title_;
  double duration_ = 0;
  std::int32_t width_ = 0, height_ = 0;
};

class FakePlaylist : public media::PlayerPlaylist {
 public:
  std::int32_t count() const override { return static_cast<std::int32_t>(items.size()); }
  // An index below zero or past the end gives null instead of reading outside the vector.
  std::shared_ptr<media::PlayerMedia> item(std::int32_t index) const override {
    return index >= 0 && index < count() ? items[static_cast<std::size_t>(index)] : nullptr;
  }
  void appendItem(std::shared_ptr<media::PlayerMedia> media) override { items.push_back(std::move(media)); }
  // Compares pointers, so this removes the entries that share this very object, not others with
  // the same address text.
  void removeItem(const std::shared_ptr<media::PlayerMedia>& media) override { std::erase(items, media); }
  std::vector<std::shared_ptr<media::PlayerMedia>> items;
};

class FakeControl : public media::MediaPlayerControl {
 public:
  std::u16string get_URL() const override { return url; }
  // A new item replaces the old one, so values a test set on the previous media are gone. The
  // control's duration is copied once, here; to change it after play, set it on the media item.
  bool put_URL(std::u16string_view u) override {
    url = u;
    urls.push_back(url);
    media = std::make_shared<FakeMedia>(url);
    media->duration_ = duration;
    return true;
  }
  void close() override { ++closes; }
  std::int32_t openState() const override { return open; }
  std::int32_t playState() const override { return state; }
  std::shared_ptr<media::PlayerMedia> currentMedia() const override { return media; }
  media::PlayerPlaylist& currentPlaylist() override { return playlist; }
  // The item is only returned: neither the current media nor the list of addresses changes.
  std::shared_ptr<media::PlayerMedia> newMedia(std::u16string_view u) override {
    return std::make_shared<FakeMedia>(std::u16string(u));
  }
  std::int32_t bufferingProgress() const override { return buffering; }
  std::int32_t errorCount() const override { return errors; }
  std::u16string errorDescription() const override { return errorText; }
  void put_uiMode(std::u16string_view) override {}
  void put_enabled(bool) override {}
  bool get_fullScreen() const override { return fullScreen; }
  bool put_fullScreen(bool on) override {
    fullScreen = on;
    return true;
  }
  void put_stretchToFit(bool on) override { stretch = on; }
  bool play() override {
    ++plays;
    return true;
  }
  bool pause() override {
    ++pauses;
    return true;
  }
  bool stop() override {
    ++stops;
    return true;
  }
  double get_currentPosition() const override { return position; }
  // Seeks succeed only in the playing state. A refused one leaves the position and the list as
  // they were, so the list holds just the seeks that took effect.
  bool put_currentPosition(double seconds) override {
    if (!seekable || state != media::kPlayStatePlaying) return false;
    position = seconds;
    seeks.push_back(seconds);
    return true;
  }
  std::shared_ptr<media::PlayerMedia> get_currentItem() const override { return media; }
  // The cast is unchecked, so the item must be a FakeMedia, as those from newMedia are.
  bool put_currentItem(std::shared_ptr<media::PlayerMedia> m) override {
    media = std::static_pointer_cast<FakeMedia>(m);
    ++currentItemSets;
    return true;
  }
  // Every name except "pause" is answered with the seekable switch.
  bool isAvailable(std::u16string_view what) const override { return what == u"pause" ? canPause : seekable; }
  bool step(std::int32_t) override { return true; }
  void put_autoStart(bool on) override { autoStart = on; }
  void put_enableErrorDialogs(bool on) override { errorDialogs = on; }
  void put_invokeURLs(bool on) override { invokeUrls = on; }
  std::int32_t get_volume() const override { return volume; }
  void put_volume(std::int32_t v) override { volume = v; }
  std::int32_t get_balance() const override { return balance; }
  void put_balance(std::int32_t b) override { balance = b; }
  void requestMediaAccessRights(std::u16string_view) override {}
  void Advise(media::PlayerEvents* s) override { sink = s; }

  std::u16string url;
  std::vector<std::u16string> urls;
  std::shared_ptr<FakeMedia> media;
  FakePlaylist playlist;
  media::PlayerEvents* sink = nullptr;
  std::int32_t open = 0, state = 0, buffering = 0, errors = 0;
  std::u16string errorText;
  double duration = 0, position = 0;
  bool seekable = true, canPause = true, fullScreen = false, stretch = false;
  // These start as true so that a test finding false knows the decoder turned them off.
  bool autoStart = true, errorDialogs = true, invokeUrls = true;
  // Minus one lies outside the scale the tests expect, so it marks a value not yet set.
  std::int32_t volume = -1, balance = -1;
  int plays = 0, pauses = 0, stops = 0, closes = 0, currentItemSets = 0;
  std::vector<double> seeks;
};

// The control the last factory call made; null when it made none.
inline FakeControl*& LastControl() {
  // Does not own the control. The pointer is good only while the decoder keeps the control alive.
  static FakeControl* control = nullptr;
  return control;
}
inline bool& ControlCreationFails() {
  static bool fails = false;
  return fails;
}

inline std::unique_ptr<media::MediaPlayerControl> MakeFakeControl(plat::ui::HWND) {
  // Null is stored on failure too, so a test cannot go on using the control of an earlier call.
  if (ControlCreationFails()) {
    LastControl() = nullptr;
    return nullptr;
  }
  auto control = std::make_unique<FakeControl>();
  LastControl() = control.get();
  return control;
}

}  // namespace wmptest
