// orvanto-tool podcast FEED-URL FOLDER: subscribes the feed through the podcast plug-in of gen_suite.so
// (the player's own feed manager and downloader) with FOLDER as the download folder, refreshes it once,
// waits until its downloads are over and prints each episode file written, one path a line. A feed whose
// episodes are all there already prints nothing.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "command.h"
#include "core_session.h"
#include "folder_scan.h"
#include "gen_suite/feed_paths.h"
#include "platform/text/bstr.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "pluginapi/feed_manager.h"
#include "pluginapi/host_messages.h"

namespace {

namespace fs = std::filesystem;
namespace ui = plat::ui;

std::set<std::string> FilesBelow(const fs::path& folder) {
  std::set<std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) files.insert(it->path().string());
  return files;
}

// The manager's window lives on this thread: its messages run here while the downloads go on.
void PumpUntilIdle(orv::FeedManager* manager, const std::u16string& url) {
  for (;;) {
    ui::MSG msg;
    while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
    orv::FeedStatus status;
    status.size = orv::kFeedStatusSize;
    if (orv::Failed(manager->GetFeedStatus(url.c_str(), &status))) return;
    plat::text::SysFreeString(status.title);
    if (status.flags == 0) return;
    ui::MsgWaitForMultipleObjects({}, false, 50, ui::QS_ALLINPUT);
  }
}

std::u16string ListedUrl(orv::FeedManager* manager, const std::u16string& url) {
  const std::u16string wanted = gen_suite::UrlWithoutPassword(url);
  for (std::int32_t i = 0; i < manager->GetFeedCount(); ++i) {
    orv::Bstr listed = manager->GetFeedUrl(i);
    std::u16string text = listed ? std::u16string(listed, plat::text::SysStringLen(listed)) : std::u16string();
    plat::text::SysFreeString(listed);
    if (plat::text::EqualsNoCase(text, wanted)) return text;
  }
  return {};
}

// What the player makes of the URL: a document with episodes on the network, not the URL itself as its
// one entry (what a stream or an unreachable address gives) nor lines of some other file.
bool ReadsAsFeed(orv::FeedManager* manager, const std::u16string& url) {
  orv::MediaCollection* episodes = nullptr;
  if (orv::Failed(manager->GetFeedEpisodes(url.c_str(), 0, &episodes)) || !episodes) return false;
  std::int32_t count = 0;
  episodes->GetCount(&count);
  bool found = false;
  for (std::int32_t i = 0; i < count && !found; ++i) {
    orv::MediaItem* item = nullptr;
    if (orv::Failed(episodes->GetItem(i, &item)) || !item) continue;
    orv::Bstr source = nullptr;
    item->GetSource(&source);
    const std::u16string text = source ? std::u16string(source, plat::text::SysStringLen(source)) : std::u16string();
    found = text.find(u"://") != std::u16string::npos &&
            !plat::text::EqualsNoCase(gen_suite::UrlWithoutUserInfo(text), gen_suite::UrlWithoutUserInfo(url));
    plat::text::SysFreeString(source);
    item->Release();
  }
  episodes->Release();
  return found;
}

int Subscribe(orv::FeedManager* manager, const std::u16string& url, const fs::path& folder) {
  if (orv::Failed(manager->SetDownloadFolder(plat::text::PathFromNative(folder.string()).c_str())))
    return tool::Fail("cannot set the download folder");
  const bool added = orv::Succeeded(manager->AddFeed(url.c_str()));  // listed already: it stays as it is
  const std::u16string listed = ListedUrl(manager, url);
  if (listed.empty()) return tool::Fail("the feed cannot be added");
  if (!ReadsAsFeed(manager, listed)) {
    if (added) manager->RemoveFeed(listed.c_str());
    return tool::Fail("the feed cannot be fetched or read as a feed");
  }
  if (orv::Failed(manager->SetFeedSubscribed(listed.c_str(), 1))) return tool::Fail("the feed cannot be subscribed");
  const std::set<std::string> before = FilesBelow(folder);
  if (orv::Failed(manager->RefreshFeed(listed.c_str()))) return tool::Fail("the feed cannot be refreshed");
  PumpUntilIdle(manager, listed);
  for (const std::string& file : FilesBelow(folder))
    if (!before.contains(file)) std::printf("%s\n", file.c_str());
  return 0;
}

int RunPodcast(std::span<char*> args) {
  if (args.size() != 2) return tool::Fail("podcast takes FEED-URL FOLDER");
  const std::u16string url = plat::text::Utf8ToUtf16(args[0]);
  std::error_code ec;
  fs::create_directories(args[1], ec);
  const fs::path folder = fs::absolute(args[1], ec);
  if (ec || !fs::is_directory(folder)) return tool::Fail(std::string("cannot use the folder ") + args[1]);

  tool::CoreSession session;
  orv::PlayerCore& core = session.core();
  tool::WaitForLibrary(core);
  orv::IID iid = orv::kIID_FeedManager;
  orv::FeedManager* manager = nullptr;
  core.HandleHostMessage(orv::HOSTMSG_CREATE_OBJECT, &iid, sizeof iid, &manager, orv::kHostMsgPointerSize);
  if (!manager) return tool::Fail("the podcast plug-in does not answer (is gen_suite.so beside the program?)");
  const int status = Subscribe(manager, url, folder.lexically_normal());
  manager->Release();
  return status;
}

const bool registered = tool::Register(
    {"podcast", "FEED-URL FOLDER", "subscribes a podcast feed into FOLDER, refreshes it and prints the episodes written",
     &RunPodcast});

}  // namespace
