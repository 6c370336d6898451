// orvanto-tool render-image IN OUT.png: decodes any picture the image loaders take (BMP, JPEG, PNG, GIF)
// as the player would and writes what came out as a PNG, so that a person can look at it.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bitmap_image.h"
#include "command.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/image/image.h"
#include "platform/files/files.h"
#include "platform/text/utf.h"
#include "skin/image_loaders.h"

namespace {

namespace gdi = plat::gdi;

// Why the platform decoders refused the file, for the one error line (the loaders give no reason).
std::string Reason(const std::string& path) {
  std::string bytes;
  plat::files::ReadWholeFile(plat::text::PathFromNative(path), &bytes);
  const std::vector<uint8_t> data(bytes.begin(), bytes.end());
  std::string error;
  plat::image::DecodeImage(data, plat::image::Limits{}, &error);
  return error.empty() ? "not a picture the loaders take" : error;
}

int RunRenderImage(std::span<char*> args) {
  if (args.size() != 2) return tool::Fail("usage: render-image IN OUT.png");
  const std::string in = args[0], out = args[1];
  std::error_code ec;
  if (!std::filesystem::is_regular_file(in, ec)) return tool::Fail("cannot open " + in);
  if (std::filesystem::is_directory(out, ec)) return tool::Fail(out + " is a folder");
  if (std::filesystem::equivalent(in, out, ec)) return tool::Fail("the output " + out + " names the input");
  const std::u16string path = plat::text::Utf8ToUtf16(in);
  gdi::HBITMAP bitmap = orv::LoadImageFileToBitmap(nullptr, path.c_str(), true);
  if (!bitmap) return tool::Fail("cannot decode " + in + ": " + Reason(in));
  const gdi::RgbImage image = tool::ReadBitmap(bitmap);
  gdi::DeleteObject(bitmap);
  std::string error;
  if (!gdi::WritePng(plat::text::Utf8ToUtf16(out), image, &error)) return tool::Fail(error);
  return 0;
}

const bool registered = tool::Register(
    {"render-image", "IN OUT.png", "decodes a picture (BMP, JPEG, PNG, GIF) as the player does and saves it as a PNG",
     &RunRenderImage});

}  // namespace
