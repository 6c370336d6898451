/*
 * Hands the host an update-checker object and carries out the checks made through it.
 * PluginUpdaterInit registers the request handler, the handler creates a Checker, and its Check
 * posts the inventory, reads the verdict on the reply's first line and passes the other lines to
 * RunUpdateScript. The script reaches back through PlayerUpdateHost for questions, downloads and
 * pending removals, and all transfers go through HttpFetch. Pending removals are kept as numbered
 * settings values, which the next init works off. Checks take their limits from g_limits, so
 * SetUpdateLimits has to be called before them.
 */
#include "gen_suite/plugin_updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "gen_suite/com_object.h"
#include "gen_suite/host.h"
#include "gen_suite/plugin_settings.h"
#include "gen_suite/records.h"
#include "gen_suite/update_script.h"
#include "gen_suite/web_guide.h"
#include "platform/controls/message_box.h"
#include "platform/debug/debug.h"
#include "platform/folders/folders.h"
#include "platform/sync/event.h"
#include "platform/text/case.h"
#include "platform/text/format.h"
#include "platform/text/utf.h"
#include "platform/ui/input.h"
#include "pluginapi/host_messages.h"
#include "pluginapi/host_requests.h"
#include "pluginapi/http_reader_controls.h"
#include "pluginapi/unknown.h"

namespace gen_suite {

namespace {

constexpr std::uint32_t kUpdaterRecord = 9;
constexpr char16_t kGuardName[] = u"OrvantoUpdaterPlugin";
constexpr std::uint32_t kProbeBit = 0x8000;
constexpr std::uint32_t kAboutText = 619;
constexpr std::uint32_t kUpdateCaption = 620;
constexpr std::size_t kTransferBytes = 4096;
// Stands in for the memory stream that could not grow: a longer reply fails the check.
constexpr std::size_t kReplyLimit = 16u << 20;
constexpr std::int32_t kPendingLimit = 100000;

UpdateLimits g_limits;

std::u16string PendingName(std::int32_t n) { return plat::text::Format(u"UpdateRemove%d", n); }

// A missing address is stored as the default, so the value exists for later checks.
std::u16string UpdateUrl() {
  std::u16string url;
  if (!GetPluginString(kUpdateUrlValue, &url, kPluginShortStringChars)) {
    url = kDefaultUpdateUrl;
    SetPluginString(kUpdateUrlValue, url);
  }
  return url;
}

std::uint32_t ReaderWord(orv::ReaderRecord* reader, std::uint32_t code) {
  // Starts at 0, so a reader that leaves the word unwritten reports 0, which HttpFetch takes as
  // nothing waiting when it asks for the available bytes.
  std::uint32_t word = 0;
  reader->control(reader, code, nullptr, 0, &word, sizeof word);
  return word;
}

// The pending-removal list, read once.
class PendingRemovals {
 public:
  PendingRemovals() {
    // Stops at the first missing or empty value, which leaves count_ as the next free number. With
    // UpdateRemove0 and UpdateRemove1 stored, the next path goes to UpdateRemove2.
    for (std::u16string path; count_ < kPendingLimit && GetPluginString(PendingName(count_).c_str(), &path) &&
                              !path.empty();
         ++count_)
      listed_.insert(path);
  }
  void Add(const std::u16string& path) {
    // Written right after the last listed value: the list never has a hole.
    if (count_ >= kPendingLimit || !listed_.insert(path).second) return;
    SetPluginString(PendingName(count_).c_str(), path);
    ++count_;
  }

 private:
  std::int32_t count_ = 0;
  std::set<std::u16string> listed_;
};

// Serves the update script during one check. It holds the time left for transfers and the removal
// list, so it must outlive the script run that points to it.
class PlayerUpdateHost final : public UpdateHost {
 public:
  explicit PlayerUpdateHost(orv::HWND owner) : owner_(owner), timeLeft_(g_limits.transferTime) {}
  int Ask(const std::u16string& text, std::uint32_t flags) override {
    const std::u16string caption = LoadText(kUpdateCaption);
    return plat::controls::MessageBox(owner_, text.c_str(), caption.c_str(), flags);
  }
  bool Fetch(const std::u16string& url, const std::function<bool(const void*, std::size_t)>& sink) override {
    plat::ui::SetWaitCursor(true);
    const FetchOutcome outcome = TimedFetch(url, {}, sink);
    plat::ui::SetWaitCursor(false);
    // An empty body counts as a failure even when the transfer ended normally.
    return outcome.anyByte && outcome.completed;
  }
  void AddPendingRemoval(const std::u16string& path) override {
    // The stored list is read only when the first removal is added; a check that adds none never
    // touches it.
    if (!pending_) pending_.emplace();
    pending_->Add(path);
  }
  // Every transfer of the check draws on one allowance of time.
  FetchOutcome TimedFetch(const std::u16string& url, std::u16string_view post,
                          const std::function<bool(const void*, std::size_t)>& sink) {
    const auto start = std::chrono::steady_clock::now();
    const FetchOutcome outcome = HttpFetch(url, post, sink, timeLeft_);
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // With 10000 ms left, a transfer of 3000 ms leaves 7000 for the next. The floor of 0 matters
    // because a transfer given no time stops at its first wait.
    timeLeft_ = std::max(timeLeft_ - spent, std::chrono::milliseconds(0));
    return outcome;
  }

 private:
  orv::HWND owner_;
  std::chrono::milliseconds timeLeft_;
  std::optional<PendingRemovals> pending_;
};

// Mode 1 and locale 1033 add "?rv=1&lcid=1033" to the address, and the inventory travels in the
// POST body. A failed transfer or an unknown first line answers UPDATE_CHECK_ERROR; only "OK"
// leads on to running the script.
std::uint32_t CheckForUpdates(orv::HWND owner, std::uint32_t mode, std::u16string_view inventory) {
  plat::ui::SetWaitCursor(true);
  // The stored address is only the start of the text, never a format of its own.
  const std::u16string url = UpdateUrl() + plat::text::Format(u"?rv=%d&lcid=%d", static_cast<std::int32_t>(mode),
                                                              static_cast<std::int32_t>(UserLocaleId()));
  PlayerUpdateHost host(owner);
  std::string reply;
  const FetchOutcome outcome =
      host.TimedFetch(url, u"payload=" + UrlEncodeUtf8(inventory), [&reply](const void* data, std::size_t size) {
        // Returning false stops the transfer, so an oversized reply ends as UPDATE_CHECK_ERROR
        // below and none of it is parsed.
        if (reply.size() + size > kReplyLimit) return false;
        reply.append(static_cast<const char*>(data), size);
        return true;
      });
  plat::ui::SetWaitCursor(false);
  if (!outcome.anyByte || !outcome.completed) return orv::UPDATE_CHECK_ERROR;
  UpdateScriptRun run;
  std::u16string key;
  if (GetPluginString(kUpdatePublicKeyValue, &key)) run.publicKey = ParseUpdatePublicKey(key);
  // Plain HTTP carries the reply: only the maker's signature lets it change a file.
  const std::optional<std::string_view> script = SignedUpdateScript(reply, run.publicKey);
  run.replySigned = script.has_value();
  // An unsigned reply is still split and run, so its verdict counts; replySigned tells the script
  // run which kind it has.
  const std::vector<std::u16string> lines = SplitReplyLines(script.value_or(reply));
  const auto is = [&lines](std::u16string_view keyword) { return IsUpdateKeyword(lines.front(), keyword); };
  if (is(u"NONE") || is(u"DONE")) return orv::UPDATE_CHECK_NOTHING_NEW;
  if (is(u"UPDATE")) return orv::UPDATE_CHECK_PLAYER_UPDATE;
  if (!is(u"OK")) return orv::UPDATE_CHECK_ERROR;

  if (!run.replySigned) plat::debug::OutputDebugString(u"Update: the reply is not signed; it changes no file");
  run.folder = plat::folders::ProgramFolder();
  // The folder is held as a descriptor for the whole run. If it cannot be opened, writable stays
  // false and the script still runs with that knowledge.
  run.folderFd = open(plat::text::Utf16ToUtf8(run.folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  run.writable = run.folderFd >= 0 && faccessat(run.folderFd, ".", W_OK, 0) == 0;
  run.downloadLimit = g_limits.downloadBytes;
  run.host = &host;
  const std::uint32_t status = RunUpdateScript(lines, 1, run);
  // The run borrows the descriptor, so it is closed only after RunUpdateScript has returned.
  if (run.folderFd >= 0) close(run.folderFd);
  return status;
}

// The object handed to the host. It starts with one reference, which belongs to whoever called
// CreateUpdateChecker.
class Checker final : public RefCounted<orv::UpdateChecker> {
 public:
  Checker() : RefCounted(1) {}
  orv::HRESULT QueryInterface(const void* iid16, void** out) override {
    if (!out) return orv::E_POINTER;
    if (iid16 && (!std::memcmp(iid16, orv::kUnknownIid, 16) || !std::memcmp(iid16, orv::kUpdateCheckerIid, 16))) {
      *out = static_cast<orv::UpdateChecker*>(this);
      // The pointer handed out carries its own reference, which the receiver must release.
      AddRef();
      return orv::S_OK;
    }
    *out = nullptr;
    return orv::E_NOINTERFACE;
  }
  // S_OK means only that the check ran; its outcome, errors included, is in result. A null
  // inventory is sent as empty text.
  orv::HRESULT Check(void* owner, std::uint32_t mode, const char16_t* inventory, std::uint32_t* result) override {
    if (!result) return orv::E_POINTER;
    *result = CheckForUpdates(static_cast<orv::HWND>(owner), mode, inventory ? inventory : u"");
    return orv::S_OK;
  }
};

}  // namespace

orv::UpdateChecker* CreateUpdateChecker() { return new Checker; }

// Escapes every UTF-8 byte outside a short plain set with lowercase hex: a space becomes "%20" and
// U+00E9 becomes "%c3%a9". Since '&', '=' and '%' are escaped too, the text cannot break up the
// form field it is put in.
std::u16string UrlEncodeUtf8(std::u16string_view text) {
  // Whole characters: a surrogate pair is one 4-byte sequence.
  const std::string utf8 = plat::text::Utf16ToUtf8(text);
  std::u16string out;
  // The worst case is three characters for each byte, so the string does not have to grow in the
  // loop.
  out.reserve(utf8.size() * 3);
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  for (const char byte : utf8) {
    // Plain char may be signed; without this cast a byte such as 0xC3 could give a negative index
    // into kHex.
    const auto c = static_cast<unsigned char>(byte);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '/' || c == ':' || c == '_' || c == '?';
    if (plain) {
      out += static_cast<char16_t>(c);
    } else {
      out += u'%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

void SetUpdateLimits(const UpdateLimits& limits) { g_limits = limits; }

// Reads the stored list anew for a single path; a check with many paths keeps one list in
// PlayerUpdateHost instead.
void AddPendingRemoval(const std::u16string& path) { PendingRemovals().Add(path); }

// Works through the numbered values from 0 to the first missing or empty one and clears each as it
// goes. The numbering then starts again at 0 for the next PendingRemovals.
void ProcessPendingRemovals(const std::u16string& folder) {
  const int fd = open(plat::text::Utf16ToUtf8(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::u16string prefix = folder + u"/xremoveme_";
  for (std::int32_t n = 0; n < kPendingLimit; ++n) {
    const std::u16string name = PendingName(n);
    std::u16string path;
    if (!GetPluginString(name.c_str(), &path) || path.empty()) break;
    // Only a retired file of this folder: a stored value never names anything else to delete.
    if (fd >= 0 && path.starts_with(prefix)) {
      // For the folder "/opt/app" and the path "/opt/app/xremoveme_1" this leaves "xremoveme_1", a
      // name that unlinkat resolves against the opened folder.
      const std::u16string_view base = std::u16string_view(path).substr(folder.size() + 1);
      // A further slash would lead into a subfolder or, with "..", out of this one, so such a path
      // is skipped. With flags 0, unlinkat does not remove directories.
      if (base.find(u'/') == std::u16string_view::npos) unlinkat(fd, plat::text::Utf16ToUtf8(base).c_str(), 0);
    }
    // The value goes whether or not a file was deleted, so an entry that does not qualify cannot
    // hold up the list at every start.
    DeletePluginValue(name.c_str());
  }
  if (fd >= 0) close(fd);
}

// Runs one transfer on a host-made reader and feeds the body to sink in pieces of at most 4096
// bytes. The outcome keeps its initial values when no usable reader is available. The call blocks
// until the transfer ends, the sink refuses data or the limit runs out.
FetchOutcome HttpFetch(const std::u16string& url, std::u16string_view post,
                       const std::function<bool(const void*, std::size_t)>& sink, std::chrono::milliseconds limit) {
  FetchOutcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const orv::HostCallFn call = Record(kUpdaterRecord).hostCall;
  // Only the HTTP reader signals the events the transfer waits on: another reader would never end it.
  if (!call || !plat::text::StartsWithNoCase(url, u"http://")) return outcome;
  // The host call takes a non-const pointer, hence the copy; the size passed counts the terminator
  // too.
  std::u16string in = url;
  void* copy = nullptr;
  call(orv::HOSTMSG_CREATE_READER, in.data(), static_cast<std::uint32_t>((in.size() + 1) * sizeof(char16_t)), &copy,
       sizeof copy);
  auto* reader = static_cast<orv::ReaderRecord*>(copy);
  if (!reader) return outcome;
  if (!reader->control || !reader->open || !reader->read) {
    // A reader without the needed functions was still created by the host, so it must be given
    // back before leaving.
    call(orv::HOSTMSG_FREE_READER, reader, orv::kHostMsgReaderCopySize, nullptr, 0);
    return outcome;
  }
  plat::sync::Event stateEvent(false, false), dataEvent(false, false);
  // The control call receives the address of a pointer to the event, not the event itself, so the
  // size passed is that of a pointer.
  plat::sync::Event* handed = &stateEvent;
  reader->control(reader, orv::HTTPCTL_SET_STATE_EVENT, &handed, sizeof handed, nullptr, 0);
  handed = &dataEvent;
  reader->control(reader, orv::HTTPCTL_SET_DATA_EVENT, &handed, sizeof handed, nullptr, 0);
  if (!post.empty()) {
    std::string body(post.size(), '\0');
    // Each unit is cut to one byte, so the body must already be ASCII, as the output of
    // UrlEncodeUtf8 is.
    for (std::size_t i = 0; i < post.size(); ++i) body[i] = static_cast<char>(post[i]);
    reader->control(reader, orv::HTTPCTL_SET_POST_BODY, body.data(), static_cast<std::uint32_t>(body.size()), nullptr,
                    0);
  }
  plat::debug::OutputDebugString(u"Opening " + url);
  std::vector<std::uint8_t> buffer(kTransferBytes);
  std::int32_t state = 0;
  std::uint64_t moved = 0;
  bool stopped = false;
  if (reader->open(reader, url.c_str()) >= 0) {
    plat::sync::Waitable* const events[] = {&stateEvent, &dataEvent};
    while (!stopped) {
      // A server that sends a byte now and then never lets the events rest: the time runs out instead.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Rounding up turns 0.4 ms left into a wait of 1 ms rather than a zero wait, and the clamp
      // makes a passed deadline a wait of 0.
      const std::uint32_t wait = plat::sync::WaitForMultipleObjects(
          events, static_cast<std::uint32_t>(std::clamp<std::int64_t>(left.count(), 0, 0x7FFFFFFF)));
      // The second test stops the transfer at the deadline even if an event was signalled at the
      // same moment.
      if (wait == plat::sync::WAIT_TIMEOUT || left.count() <= 0) {
        plat::debug::OutputDebugString(u"Update: " + url + u" took too long");
        stopped = true;
        break;
      }
      // Results 0 and 1 stand for the two events; anything higher means that the wait itself
      // failed.
      if (wait > plat::sync::WAIT_OBJECT_0 + 1) break;
      // The state is read before the available count. Once it says ended, the count that follows
      // covers the rest of the body.
      state = static_cast<std::int32_t>(ReaderWord(reader, orv::HTTPCTL_GET_STATE));
      if (state == orv::HTTP_STATE_STREAMING || state == orv::HTTP_STATE_ENDED) {
        // After the end everything that is left waits in the reader: move it all.
        for (std::uint32_t waiting = ReaderWord(reader, orv::HTTPCTL_GET_AVAILABLE); waiting > 0 && !stopped;) {
          // With 10000 bytes waiting, the loop reads 4096, 4096 and 1808.
          const auto want = static_cast<std::int32_t>(std::min<std::size_t>(waiting, buffer.size()));
          const std::int32_t got = reader->read(reader, buffer.data(), 1, want);
          // Leaves only the inner loop: a stream still running goes back to waiting for the next
          // event.
          if (got <= 0) break;
          moved += static_cast<std::uint32_t>(got);
          waiting -= static_cast<std::uint32_t>(got);
          stopped = !sink(buffer.data(), static_cast<std::size_t>(got));
          // After the end there may be no further signal, so the count is asked again until the
          // reader reports nothing left.
          if (waiting == 0 && state == orv::HTTP_STATE_ENDED) waiting = ReaderWord(reader, orv::HTTPCTL_GET_AVAILABLE);
        }
      }
      // Connecting and streaming are the only states worth another wait; the end and any other
      // state leave the loop.
      if (state != orv::HTTP_STATE_CONNECTING && state != orv::HTTP_STATE_STREAMING) break;
    }
  }
  // A body cut off before its announced length ended too, but it is not the whole body.
  const std::int64_t length = reader->getLength ? reader->getLength(reader) : -1;
  outcome.anyByte = moved > 0;
  // With an announced length of 5000 and 4096 bytes moved, the transfer is not complete. A length
  // of 0 or less counts as unknown, and then the ended state is enough.
  outcome.completed = !stopped && state == orv::HTTP_STATE_ENDED &&
                      (length <= 0 || moved == static_cast<std::uint64_t>(length));
  // The reader's thread is joined before the events it signals go away.
  if (reader->close) reader->close(reader);
  call(orv::HOSTMSG_FREE_READER, reader, orv::kHostMsgReaderCopySize, nullptr, 0);
  return outcome;
}

std::int32_t PluginUpdaterInit() {
  // When the guard name is taken, init reports 1 without adding a handler or touching the pending
  // files.
  if (IsGuardTaken(kGuardName)) return 1;
  const orv::HostCallFn call = Record(kUpdaterRecord).hostCall;
  if (!call) return 0;
  const std::int32_t added = AddRequestHandler(call, PluginUpdaterOnRequest);
  ProcessPendingRemovals(plat::folders::ProgramFolder());
  return added;
}

void PluginUpdaterQuit() {
  // The same test as in init, so that quitting does not remove a handler that was not added.
  if (IsGuardTaken(kGuardName)) return;
  if (const orv::HostCallFn call = Record(kUpdaterRecord).hostCall) RemoveRequestHandler(call, PluginUpdaterOnRequest);
}

void PluginUpdaterAbout(orv::HWND owner) { SuiteMessageBox(owner, kAboutText); }

std::int32_t PluginUpdaterOnRequest(std::uint32_t code, void* in, std::uint32_t inSize, void* out,
                                    std::uint32_t* outSize) {
  // A probe asks whether a code is handled without performing it, so the pointers are not looked
  // at. Code 0 and the create-object request answer 0.
  if (code & kProbeBit) {
    const std::uint32_t probed = code & ~kProbeBit;
    return probed == 0 || probed == orv::HOSTREQ_CREATE_OBJECT ? 0 : orv::E_FAIL;
  }
  // The sizes are tested before memcmp runs, so the comparison stays within the 16 bytes of the
  // caller's identifier. E_FAIL is the answer to any request that is not exactly this one.
  if (code != orv::HOSTREQ_CREATE_OBJECT || !in || inSize != sizeof orv::kUpdateCheckerIid || !out || !outSize ||
      *outSize != orv::kHostMsgPointerSize || std::memcmp(in, orv::kUpdateCheckerIid, inSize) != 0)
    return orv::E_FAIL;
  orv::UpdateChecker* checker = CreateUpdateChecker();
  void* answer = nullptr;
  const orv::HRESULT hr = checker->QueryInterface(orv::kUpdateCheckerIid, &answer);
  checker->Release();  // the caller's reference is the one QueryInterface added
  // Copied as bytes, so the caller's buffer needs no particular alignment or type.
  std::memcpy(out, &answer, sizeof answer);
  return hr;
}

}  // namespace gen_suite
