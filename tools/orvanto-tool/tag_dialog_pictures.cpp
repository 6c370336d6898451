/*
 * Shows the suite's properties and lyrics dialogs over a media item built in memory, with invented
 * tags, lyrics and two generated pictures. AddTagDialogPictures registers one callback per
 * picture, and each runs its dialog through WithSample. That function builds the item, keeps it in
 * g_sample and points the two suite records at SampleHost while the dialog runs, then undoes all
 * of it. The properties dialog is handed the item directly; the lyrics dialog is not, so the
 * sample reaches it through SampleHost's answer for the playing item.
 */
#include "tag_dialog_pictures.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "controls/dialog_pictures.h"
#include "gen_suite/host.h"
#include "gen_suite/lyrics_viewer.h"
#include "gen_suite/tag_helper.h"
#include "metadata/media_item.h"
#include "pluginapi/host_messages.h"
#include "pluginapi/tag_ids.h"
#include "skin/image_loaders.h"

namespace tool {
namespace {

// A 24-bit bottom-up BMP of two colours in diagonal bands, so the picture shows where it is scaled.
std::vector<std::uint8_t> BandedBmp(int width, int height, std::uint32_t a, std::uint32_t b) {
  // BMP rows are padded to a multiple of 4 bytes: a width of 96 needs 288 as it is, while 97 would
  // need 291 and get 292.
  const int stride = (width * 3 + 3) & ~3;
  // The 54 bytes are the 14-byte file header and the 40-byte info header. For 96 x 96 the image
  // takes 288 * 96 = 27648 bytes and the file 27702.
  const std::uint32_t imageBytes = static_cast<std::uint32_t>(stride * height), fileBytes = 54 + imageBytes;
  std::vector<std::uint8_t> bmp(fileBytes, 0);
  // Copied with memcpy because fields such as the one at offset 2 are not aligned for a 32-bit
  // store.
  auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&bmp[at], &v, 4); };
  auto put16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(&bmp[at], &v, 2); };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, fileBytes);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(width));
  // A positive height means the bottom row comes first, so y = 0 below is the lowest row of the
  // picture.
  put32(22, static_cast<std::uint32_t>(height));
  put16(26, 1);
  put16(28, 24);
  put32(34, imageBytes);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Bands are 12 pixels wide along x: sums 0 to 11 give colour b, 12 to 23 give a, and so on.
      const std::uint32_t c = ((x + y) / 12) % 2 ? a : b;
      std::uint8_t* p = &bmp[54 + static_cast<std::size_t>(y * stride + x * 3)];
      // BMP stores blue first, so 0x2F6FA8 is written as A8, 6F, 2F.
      p[0] = c & 0xFF;
      p[1] = (c >> 8) & 0xFF;
      p[2] = (c >> 16) & 0xFF;
    }
  return bmp;
}

void SetText(orv::MediaItem* item, orv::TagId tag, std::int32_t instance, const std::u16string& text) {
  // The size is in bytes and includes the terminator: "Front cover" has 11 characters and passes
  // 24.
  item->SetValue(tag, instance, text.c_str(), static_cast<std::uint32_t>((text.size() + 1) * 2));
}

void SetNumber(orv::MediaItem* item, orv::TagId tag, std::int32_t instance, std::int32_t value) {
  item->SetValue(tag, instance, &value, sizeof value);
}

// The caller owns the returned reference; WithSample releases it.
orv::MediaItem* SampleItem() {
  orv::MediaItem* item = orv::CreateMemoryMediaItem();
  item->SetString(orv::TAG_TITLE, u"Harbour Lights");
  item->SetString(orv::TAG_ARTIST, u"The Quiet Tides");
  item->SetString(orv::TAG_ALBUM, u"Low Water");
  item->SetString(orv::TAG_GENRE, u"Folk");
  item->SetInt(orv::TAG_LENGTH, 245000);
  item->SetInt(orv::TAG_RATING, 60);
  item->SetInt(orv::TAG_PROTECTED, 0);
  SetNumber(item, orv::TAG_PLAY_COUNT, 0, 12);
  SetNumber(item, orv::TAG_PLAY_COUNT, 3, 5);
  SetText(item, orv::TAG_UNSYNC_LYRICS_TEXT, 0,
          u"The boats come in|the lamps go on\r\n\r\n\r\nAnd every harbour light is a song we used to know by heart");
  const std::vector<std::uint8_t> front = BandedBmp(96, 96, 0x2F6FA8, 0xE8C547);
  const std::vector<std::uint8_t> back = BandedBmp(120, 60, 0x7A2E3B, 0xF2F2F2);
  // The instance number ties a picture's type, caption and data together: 0 is the front picture,
  // 1 the back one, which has no caption.
  SetNumber(item, orv::TAG_ARTWORK_TYPE, 0, 3);
  SetText(item, orv::TAG_ARTWORK_CAPTION, 0, u"Front cover");
  item->SetValue(orv::TAG_ARTWORK_DATA, 0, front.data(), static_cast<std::uint32_t>(front.size()));
  SetNumber(item, orv::TAG_ARTWORK_TYPE, 1, 4);
  item->SetValue(orv::TAG_ARTWORK_DATA, 1, back.data(), static_cast<std::uint32_t>(back.size()));
  return item;
}

orv::MediaItem* g_sample = nullptr;

// The player as far as the two dialogs ask it: the playing item, and pictures decoded as the player does.
std::int32_t SampleHost(std::uint32_t id, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  if (id == orv::HOSTMSG_GET_PLAYLIST_ITEM && out && outSize == sizeof(void*)) {
    // The asker gets a reference of its own, apart from the one WithSample releases. Without a
    // sample the answer is a null pointer and still success.
    if (g_sample) g_sample->AddRef();
    std::memcpy(out, &g_sample, sizeof g_sample);
    return 0;
  }
  if (id == orv::HOSTMSG_LOAD_IMAGE_DATA && in && out && outSize == sizeof(void*)) {
    plat::gdi::HBITMAP bitmap = orv::LoadImageFromMemory(nullptr, in, inSize);
    // The handle is written even when decoding failed, so the caller finds null there along with
    // the -1.
    std::memcpy(out, &bitmap, sizeof bitmap);
    return bitmap ? 0 : -1;
  }
  return orv::kHostMsgFailed;
}

void WithSample(void (*show)(orv::MediaItem*)) {
  gen_suite::LoadText(100);  // registers the suite's resources, as the player's first getter call does
  // Must be set before the dialog runs, since SampleHost answers from it.
  g_sample = SampleItem();
  gen_suite::Record(gen_suite::kTagHelperRecord).hostCall = SampleHost;
  gen_suite::Record(gen_suite::kLyricsViewerRecord).hostCall = SampleHost;
  show(g_sample);
  // The host calls are taken away before the item is released, so the records no longer lead to
  // SampleHost once the sample is gone.
  gen_suite::Record(gen_suite::kTagHelperRecord).hostCall = nullptr;
  gen_suite::Record(gen_suite::kLyricsViewerRecord).hostCall = nullptr;
  g_sample->Release();
  g_sample = nullptr;
}

}  // namespace

void AddTagDialogPictures() {
  orv::AddDialogPicture("tags", [] { WithSample([](orv::MediaItem* item) { gen_suite::RunPropertiesDialog(item, false); }); });
  orv::AddDialogPicture("artwork", [] { WithSample([](orv::MediaItem* item) { gen_suite::RunPropertiesDialog(item, true); }); });
  orv::AddDialogPicture("lyrics", [] { WithSample([](orv::MediaItem*) { gen_suite::ShowLyrics(-1); }); });
}

}  // namespace tool
