// The plug-in updater: the reply scripts' commands in a folder of the test's own, downloads signed with
// a key pair made here, then the plug-in on the real core against a loopback update service, and the
// retired files deleted at the next start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "foundation/base/crc32.h"
#include "gen_suite/plugin_settings.h"
#include "gen_suite/plugin_updater.h"
#include "gen_suite/update_script.h"
#include "gen_suite/web_guide.h"
#include "platform/controls/message_box.h"
#include "platform/folders/folders.h"
#include "platform/text/format.h"
#include "platform/text/utf.h"
#include "pluginapi/host_requests.h"
#include "real_library_core.h"
#include "support/http_server.h"
#include "support/program_folder.h"
#include "support/tool_run.h"
#include "support/update_signing.h"
#include "test_paths.h"

namespace gen_suite::testing::gen_suite_plugin_updater_test {
namespace {

namespace fs = std::filesystem;
namespace mb = plat::controls;
using plat::text::Utf16ToUtf8;
using plat::text::Utf8ToUtf16;
using Files = std::map<std::string, std::string>;

// Index given to Record() for the updater's entry; SetUp fills that entry's hostCall and TearDown
// clears it again.
constexpr std::uint32_t kUpdaterRecord = 9;

// Returns the text between the first and second blank of the request: "GET /files/new.so HTTP/1.1"
// gives "/files/new.so". Without a blank, npos + 1 wraps to 0 and the text comes back whole.
std::string Target(const std::string& request) {
  const std::size_t from = request.find(' ') + 1;
  return request.substr(from, request.find(' ', from) - from);
}

// Gives the checksum as a script's CRC= line carries it here: upper-case hex without leading zeros
// or a prefix. Eight digits and the terminator fit well within the buffer.
std::string Crc(const std::string& bytes) {
  std::uint32_t crc = 0;
  orv::Crc32Update(crc, bytes.data(), bytes.size());
  char text[16];
  std::snprintf(text, sizeof text, "%X", crc);
  return text;
}

// The files directly in a folder (links as "->" and their target), with their contents.
Files Listing(const std::string& folder) {
  Files files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // The link test has to come first, because is_directory follows links and would report a link
    // to a folder as "/". Subfolders are not descended into, so a test that cares about their
    // contents reads them itself.
    files[name] = entry.is_symlink()     ? "->" + fs::read_symlink(entry.path()).string()
                  : entry.is_directory() ? "/"
                                         : ReadText(entry.path());
  }
  return files;
}

// A test key pair, files served with its signatures, another key's or none, and the update service's reply.
struct SignedFiles {
  // Bodies differ from file to file, so a folder listing shows which one arrived. Only unsigned.so
  // gets no ".sig" entry, and a request for that name is answered as missing.
  SignedFiles() {
    Serve("new.so", "NEW", Signed::kRight);
    Serve("other.so", "OTHER", Signed::kRight);
    Serve("unsigned.so", "UNSIGNED", Signed::kNot);
    Serve("badsig.so", "BAD", Signed::kOtherKey);
    Serve("cut.so", "CUT OFF HALF WAY", Signed::kRight);
  }
  enum class Signed { kRight, kNot, kOtherKey };
  // Stores the body and, unless how is kNot, its signature under the name plus ".sig". Serving a
  // name again overwrites its body, but with kNot an earlier signature would remain.
  void Serve(const std::string& name, const std::string& body, Signed how) {
    std::lock_guard lock(mutex);
    bodies[name] = body;
    if (how != Signed::kNot) bodies[name + ".sig"] = (how == Signed::kRight ? key : otherKey).Signature(body);
  }
  // Hands out a copy, so the caller can use it after the lock is gone. A name that was never
  // served gives nullopt, which Answer turns into a 404 and the script fixture into a failed
  // fetch.
  std::optional<std::string> Body(const std::string& name) {
    std::lock_guard lock(mutex);
    const auto at = bodies.find(name);
    return at == bodies.end() ? std::nullopt : std::optional(at->second);
  }
  // Publishes the public half of key only. Whatever otherKey signed is therefore well formed but
  // fails against the key the updater is given.
  std::u16string KeyText() const { return Utf8ToUtf16(key.PublicHex()); }
  // The reply as the service signs it, signed with another key, or as it stands.
  std::string SignReply(const std::string& reply, Signed how) const {
    return how == Signed::kNot ? reply : (how == Signed::kRight ? key : otherKey).SignReply(reply);
  }
  void SetReply(std::string text) {
    std::lock_guard lock(mutex);
    reply = std::move(text);
  }
  // The update service at /services/update/ and the files at /files/.
  void Answer(LoopbackHttpServer::Connection& c) {
    // The target picks the source: the update path yields the current reply, the files path a
    // stored body. What remains in the variable what is the name that the sets unannounced and
    // dripping are searched for.
    const std::string target = Target(c.request);
    std::optional<std::string> body;
    std::string what;
    if (target.starts_with("/services/update/")) {
      std::lock_guard lock(mutex);
      body = reply;
      what = "reply";
    } else if (target.starts_with("/files/")) {
      // "/files/" is 7 characters long, so "/files/new.so.sig" becomes "new.so.sig" and signatures
      // are served from the same map as the files. The lock is not held here, because Body takes
      // it itself.
      what = target.substr(7);
      body = Body(what);
    }
    if (!body) {
      c.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    // Takes the lock for each lookup, since tests change these sets while the server is running.
    // It must be free at that point: std::mutex cannot be locked twice by one thread.
    const auto is = [&](const std::set<std::string>& names) {
      std::lock_guard lock(mutex);
      return names.contains(what);
    };
    // A reply marked "{CUT}" and the cut file break off before the length they announce.
    const std::size_t announced = body->size();
    if (const std::size_t mark = body->find("{CUT}"); mark != std::string::npos) body->resize(mark);
    // announced was read before this cut. For cut.so the header promises 16 bytes and 8 are sent,
    // so the reader can tell that the body is incomplete.
    if (target == "/files/cut.so") body->resize(kCutAfter);
    // Without a Content-Length the end of the connection ends the body. A size limit must then
    // count arriving bytes, as it has no announced size to refuse.
    const std::string length = is(unannounced) ? "" : "Content-Length: " + std::to_string(announced) + "\r\n";
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n" + length + "Connection: close\r\n\r\n";
    if (!is(dripping)) {
      c.Send(head + *body);
      return;
    }
    if (!c.Send(head)) return;
    // Sends one byte and then pauses 20 ms, so 1000 bytes take about 20 s. A Send or Pause that
    // returns false ends the loop, which keeps a reader that gave up from holding the server for
    // the rest.
    for (const char byte : *body)
      if (!c.Send(std::string_view(&byte, 1)) || !c.Pause(20)) return;
  }
  // The cut file's server breaks off after a part of what it announced.
  static constexpr std::size_t kCutAfter = 8;

  UpdateSigningKey key, otherKey;
  // Guards bodies, reply, unannounced and dripping. Serve, Body, SetReply and Answer lock it
  // themselves, so code that already holds it must not call them.
  std::mutex mutex;
  // File name to contents; the signature of "new.so" stands under "new.so.sig".
  std::map<std::string, std::string> bodies;
  std::string reply;
  // Served without a length, or a byte at a time ("reply" for the update service's).
  std::set<std::string> unannounced, dripping;
};
using Signed = SignedFiles::Signed;

// Replaces the markers {U} (address of the files) and {DIR} (the test's folder). The search starts
// over from the front after each replacement, so neither value may contain its own marker or the
// loop would not end. {CUT} is left in place for SignedFiles::Answer.
std::string Expand(std::string text, const std::string& files, const std::string& folder) {
  for (std::size_t at = text.find("{U}"); at != std::string::npos; at = text.find("{U}")) text.replace(at, 3, files);
  for (std::size_t at = text.find("{DIR}"); at != std::string::npos; at = text.find("{DIR}"))
    text.replace(at, 5, folder);
  return text;
}

// The script runner over a folder of the test's own, with boxes, transfers and the removal list played
// by the test.
class UpdateScript : public ::testing::Test, public UpdateHost {
 protected:
  static constexpr char kFiles[] = "http://files.test/";

  int Ask(const std::u16string& text, std::uint32_t flags) override {
    // Records the box before choosing the answer, so asked also holds boxes for which no answer
    // was scripted.
    asked.push_back({nullptr, text, u"", flags});
    // With no scripted answer left, a plain message is confirmed and a question is declined. A
    // script that asks more than the test expected therefore does not go on as if the user had
    // agreed.
    if (answers.empty()) return flags == (mb::MB_OK | mb::MB_SETFOREGROUND) ? mb::IDOK : mb::IDNO;
    const int answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
  bool Fetch(const std::u16string& url, const std::function<bool(const void*, std::size_t)>& sink) override {
    // Noted before the address is looked at, so an empty fetched list proves that no transfer was
    // even attempted, not merely that none succeeded.
    fetched.push_back(Utf16ToUtf8(url));
    const std::string wanted = Utf16ToUtf8(url);
    if (!wanted.starts_with(kFiles)) return false;
    const std::string name = wanted.substr(sizeof kFiles - 1);
    const std::optional<std::string> body = files.Body(name);
    if (!body) return false;
    // Passes on the first 8 of 16 bytes and then reports failure whatever the sink answered. The
    // script runner has by then received part of a file that it must not keep.
    if (name == "cut.so") return sink(body->data(), SignedFiles::kCutAfter) && false;
    // An empty body succeeds without calling the sink; otherwise the sink's refusal becomes the
    // result of the transfer.
    return body->empty() || sink(body->data(), body->size());
  }
  void AddPendingRemoval(const std::u16string& path) override { pending.push_back(path); }

  // Plays one reply through the same steps as a real check, without the network: expand, sign,
  // verify, split, run. answers and asked start afresh on each call, while fetched and pending
  // keep growing over the calls of a test.
  std::uint32_t Run(const std::string& reply, std::vector<int> scripted = {}, Signed sign = Signed::kRight,
                    bool withKey = true) {
    answers = std::move(scripted);
    asked.clear();
    // The markers are expanded before signing, because the signature covers the exact bytes of the
    // reply. Replacing them afterwards would make a correctly signed reply fail.
    const std::string body = files.SignReply(Expand(reply, kFiles, folder), sign);
    UpdateScriptRun run;
    run.folder = Utf8ToUtf16(folder);
    // Opened anew for each run, since tests delete and recreate the folder between runs and an
    // older descriptor would still refer to the deleted one. The run borrows the descriptor; it is
    // closed below once the script has ended.
    run.folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Asks about the opened folder itself by way of "." and the descriptor. A failed open gives
    // -1, which is tested first, so the folder then counts as not writable.
    run.writable = run.folderFd >= 0 && faccessat(run.folderFd, ".", W_OK, 0) == 0;
    if (withKey) run.publicKey = ParseUpdatePublicKey(files.KeyText());
    // The result is a view that owns no bytes, so body has to outlive it. It is empty when the
    // signature does not fit or when there is no key.
    const std::optional<std::string_view> script = SignedUpdateScript(body, run.publicKey);
    run.replySigned = script.has_value();
    run.host = this;
    // A reply that did not verify is still run, as a whole and with replySigned false. That is how
    // an unsigned message can be shown while commands that change files are refused.
    const std::vector<std::u16string> lines = SplitReplyLines(script.value_or(body));
    const std::uint32_t status = RunUpdateScript(lines, 1, run);
    close(run.folderFd);
    return status;
  }
  // Adds files to the folder without clearing it; a test that needs a known state empties the
  // folder first.
  void Place(const Files& placed) {
    for (const auto& [name, text] : placed) WriteText(folder + "/" + name, text);
  }

  TestDir scratch;
  // Initialised from scratch, so it must be declared after it.
  std::string folder = scratch.path();
  SignedFiles files;
  std::vector<int> answers;
  std::vector<mb::MessageBoxRequest> asked;
  std::vector<std::string> fetched;
  std::vector<std::u16string> pending;
};

// Runs each reply in a fresh folder and compares both the status and the complete listing, so a
// leftover partial download would fail a case as surely as a missing file.
TEST_F(UpdateScript, CommandsWorkOnPlainNamesInTheFolderAndNeverReplaceAFile) {
  struct Case {
    const char* what;
    Files before;
    std::string reply;
    std::vector<int> answers;
    std::uint32_t status;
    Files after;
  };
  // VERIFY takes a name, a checksum and two skip counts, the first for a match and the second for
  // a mismatch. With 2 and 0, a matching file jumps over both DEPRECATE and DOWNLOAD, while a
  // changed one is retired first, which frees its name for the download.
  const std::string verify =
      "OK\nVERIFY\nnew.so\nCRC=" + Crc("OLD") + "\n2\n0\nDEPRECATE\nnew.so\nDOWNLOAD\n{U}new.so\nnew.so";
  // SKIPPROMPT is followed by its text and the skip counts for yes and no. Yes skips 0 commands,
  // so both files arrive; no skips 2, which passes over both downloads and reaches DONE.
  const std::string twoDownloads =
      "OK\nSKIPPROMPT\nInstall?\n0\n2\nDOWNLOAD\n{U}new.so\nnew.so\nDOWNLOAD\n{U}other.so\nother.so\nDONE";
  // In this table 0 means a command failed or was refused, 1 success without a download, 3 success
  // with files downloaded, and 5 success with downloads passed over. A status of 0 undoes nothing:
  // in "coming back never replaces" the finished download and the retired file both stay. Retired
  // names end in the first free number, so a taken xremoveme_a0 leads to xremoveme_a1.
  const Case cases[] = {
      {"ok alone", {}, "OK", {}, 1, {}},
      {"no downloads when the answer is no", {}, twoDownloads, {mb::IDNO}, 5, {}},
      {"both downloads when it is yes", {}, twoDownloads, {mb::IDYES}, 3, {{"new.so", "NEW"}, {"other.so", "OTHER"}}},
      {"a file whose checksum matches stays", {{"new.so", "OLD"}}, verify, {}, 5, {{"new.so", "OLD"}}},
      {"a changed file is retired and downloaded again",
       {{"new.so", "CHANGED"}},
       verify,
       {},
       3,
       {{"new.so", "NEW"}, {"xremoveme_new.so0", "CHANGED"}}},
      {"a download onto an existing file", {{"new.so", "OLD"}}, "OK\nDOWNLOAD\n{U}new.so\nnew.so", {}, 0,
       {{"new.so", "OLD"}}},
      {"a retired name that is taken", {{"a", "A"}, {"xremoveme_a0", "X"}}, "OK\nDEPRECATE\na", {}, 1,
       {{"xremoveme_a0", "X"}, {"xremoveme_a1", "A"}}},
      {"an unknown line makes done a skipped command", {},
       "OK\nBOGUS\nDONE\nDOWNLOAD\n{U}new.so\nnew.so\nMESSAGE\nHi", {}, 5, {}},
      {"names are made plain", {{"a", "A"}}, "OK\nRENAME\na\n..\\x:y", {}, 1, {{".._x_y", "A"}}},
      {"a command line is never run", {}, "OK\nEXECUTE\n/bin/sh -c \"echo ran > {DIR}/ran\"", {}, 1, {}},
      {"an unsigned download", {}, "OK\nDOWNLOAD\n{U}unsigned.so\nunsigned.so", {}, 0, {}},
      {"a download signed with another key", {}, "OK\nDOWNLOAD\n{U}badsig.so\nbadsig.so", {}, 0, {}},
      {"a download broken off", {}, "OK\nDOWNLOAD\n{U}cut.so\ncut.so", {}, 0, {}},
      {"a missing file", {}, "OK\nDOWNLOAD\n{U}gone.so\ngone.so", {}, 0, {}},
      {"the folder's parent", {}, "OK\nDOWNLOAD\n{U}new.so\n..", {}, 0, {}},
      {"the folder itself", {{"a", "A"}}, "OK\nRENAME\na\n.", {}, 0, {{"a", "A"}}},
      {"an empty name", {{"a", "A"}}, "OK\nRENAME\na", {}, 0, {{"a", "A"}}},
      {"a rename never replaces", {{"a", "A"}, {"b", "B"}}, "OK\nRENAME\na\nb", {}, 0, {{"a", "A"}, {"b", "B"}}},
      {"a retired file comes back", {{"a", "A"}}, "OK\nDEPRECATE\na\nUNDEPRECATE\na\nUNDEPRECATE\nb", {}, 1,
       {{"a", "A"}}},
      {"coming back never replaces",
       {{"a", "A"}},
       "OK\nDEPRECATE\na\nDOWNLOAD\n{U}new.so\na\nUNDEPRECATE\na",
       {},
       0,
       {{"a", "NEW"}, {"xremoveme_a0", "A"}}},
      {"a refused prompt", {}, "OK\nPROMPT\nGo on?\nDOWNLOAD\n{U}new.so\nnew.so", {mb::IDNO}, 0, {}},
      {"an accepted prompt", {}, "OK\nPROMPT\nGo on?\nDOWNLOAD\n{U}new.so\nnew.so", {mb::IDYES}, 3,
       {{"new.so", "NEW"}}},
      {"verify on the last line", {}, "OK\nVERIFY", {}, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Leftovers of the previous case would block its names, as no command replaces an existing
    // file.
    fs::remove_all(folder);
    fs::create_directory(folder);
    Place(c.before);
    EXPECT_EQ(Run(c.reply, c.answers), c.status);
    EXPECT_EQ(Listing(folder), c.after);
  }
}

TEST_F(UpdateScript, RetiredFilesAreListedForTheNextStartAndBoxesShowTheirText) {
  Place({{"a", "A"}, {"b", "B"}});
  // IDOK answers the message and IDYES the question. Yes skips 1 command, so b is left alone and
  // only a is retired; that is why the removal list below holds a single path.
  EXPECT_EQ(Run("OK\nMESSAGE\nHello\nSKIPPROMPT\nMore?\n1\n0\nDEPRECATE\nb\nDEPRECATE\na", {mb::IDOK, mb::IDYES}), 1u);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].text, u"Hello");
  EXPECT_EQ(asked[0].flags, mb::MB_OK | mb::MB_SETFOREGROUND);
  EXPECT_EQ(asked[1].flags, mb::MB_YESNO | mb::MB_SETFOREGROUND);
  EXPECT_EQ(pending, std::vector<std::u16string>{Utf8ToUtf16(folder + "/xremoveme_a0")});
}

TEST_F(UpdateScript, WithoutAKeyNothingIsFetchedOrKept) {
  // The reply is properly signed, but without a key that cannot be established, so the download is
  // refused before its address is asked for.
  EXPECT_EQ(Run("OK\nDOWNLOAD\n{U}new.so\nnew.so", {}, Signed::kRight, false), 0u);
  EXPECT_EQ(fetched, std::vector<std::string>{});
  // Three texts that are no key: one too short, one made of characters that are not hex digits,
  // and one too long.
  for (const std::u16string& key : {std::u16string(u"00ff"), std::u16string(64, u'g'), std::u16string(66, u'0')})
    EXPECT_FALSE(ParseUpdatePublicKey(key)) << Utf16ToUtf8(key);
  EXPECT_EQ(Listing(folder), Files{});
}

TEST_F(UpdateScript, LinksInTheFolderAreNeitherFollowedNorReplaced) {
  // The link's target lies in a second folder, so a command that followed the link would change a
  // file outside the one the script works on.
  TestDir elsewhere;
  const std::string outside = elsewhere / "outside.so";
  WriteText(outside, "MINE");
  fs::create_symlink(outside, folder + "/link.so");
  Place({{"a", "A"}});
  // Followed, the link would verify and end the script at DONE.
  EXPECT_EQ(Run("OK\nVERIFY\nlink.so\nCRC=" + Crc("MINE") + "\n0\n1\nDONE\nDOWNLOAD\n{U}new.so\nlink.so"), 0u);
  // The link already occupies the name, so the rename is refused; it neither replaces the link nor
  // writes through it.
  EXPECT_EQ(Run("OK\nRENAME\na\nlink.so"), 0u);
  // Retiring works on the link itself. It gets the new name and still points to the same target,
  // whose contents stay as they were.
  EXPECT_EQ(Run("OK\nDEPRECATE\nlink.so"), 1u);
  EXPECT_EQ(ReadText(outside), "MINE");
  EXPECT_EQ(Listing(folder), (Files{{"a", "A"}, {"xremoveme_link.so0", "->" + outside}}));
}

TEST_F(UpdateScript, AFolderTheUserCannotWriteFailsEveryFileCommand) {
  // Permission bits do not hold root back, so the refusals expected below would not happen.
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  Place({{"a", "A"}});
  // Read and search rights remain, so files can still be listed and opened, but nothing can be
  // created or renamed in the folder.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  for (const char* reply : {"OK\nRENAME\na\nb", "OK\nDEPRECATE\na", "OK\nDOWNLOAD\n{U}new.so\nnew.so"})
    EXPECT_EQ(Run(reply), 0u) << reply;
  // Verifying only reads, so it works here too: the checksum matches, 1 command is skipped, and
  // that is the download. The result is 5 and not a failure.
  EXPECT_EQ(Run("OK\nVERIFY\na\nCRC=" + Crc("A") + "\n1\n0\nDOWNLOAD\n{U}new.so\nnew.so"), 5u);
  // Removing files needs write permission on their folder, so it has to come back before the
  // folder can be cleaned up.
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_EQ(Listing(folder), (Files{{"a", "A"}}));
}

TEST_F(UpdateScript, OnlyASignedReplyChangesFilesAndNeverThePlayersOwn) {
  // Two names that belong to the player and one plug-in. Even a correctly signed script may only
  // touch the plug-in.
  const Files installed = {{"orvanto", "P"}, {"liborvanto-platform.so", "L"}, {"vis_suite.so", "V"}};
  Files retired = installed;
  retired.erase("vis_suite.so");
  retired["xremoveme_vis_suite.so0"] = "V";
  // A signature made with another key counts the same as none. Names of the player are refused as
  // source and as destination, and regardless of case, as "Orvanto-Today" shows. An unsigned reply
  // that changes nothing still succeeds with 1.
  const struct {
    const char* what;
    std::string reply;
    Signed sign;
    std::uint32_t status;
    Files after;
  } cases[] = {
      {"unsigned: the message shows, the player stays", "OK\nMESSAGE\nHi\nDEPRECATE\norvanto", Signed::kNot, 0,
       installed},
      {"unsigned rename", "OK\nRENAME\nvis_suite.so\nx.so", Signed::kNot, 0, installed},
      {"unsigned download", "OK\nDOWNLOAD\n{U}new.so\nnew.so", Signed::kNot, 0, installed},
      {"unsigned undeprecate", "OK\nUNDEPRECATE\nvis_suite.so", Signed::kNot, 0, installed},
      {"unsigned, changing nothing", "OK\nMESSAGE\nHi", Signed::kNot, 1, installed},
      {"signed with another key", "OK\nDEPRECATE\nvis_suite.so", Signed::kOtherKey, 0, installed},
      {"a plug-in retired", "OK\nDEPRECATE\nvis_suite.so", Signed::kRight, 1, retired},
      {"the player", "OK\nDEPRECATE\norvanto", Signed::kRight, 0, installed},
      {"the platform library", "OK\nRENAME\nliborvanto-platform.so\nx.so", Signed::kRight, 0, installed},
      {"a program made by a rename", "OK\nRENAME\nvis_suite.so\nOrvanto-Today", Signed::kRight, 0, installed},
      {"a program downloaded", "OK\nDOWNLOAD\n{U}new.so\norvanto-tool", Signed::kRight, 0, installed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    fs::create_directory(folder);
    Place(installed);
    EXPECT_EQ(Run(c.reply, {}, c.sign), c.status);
    EXPECT_EQ(Listing(folder), c.after);
    // The message has to appear even where the command after it is refused, and a refusal by
    // itself must not open a box.
    EXPECT_EQ(asked.size(), c.reply.find("MESSAGE") != std::string::npos ? 1u : 0u);
  }
}

TEST(UpdateReplySignature, CoversEveryByteBeforeTheLastLineAndIsNoPartOfTheScript) {
  const UpdateSigningKey key, other;
  const auto publicKey = ParseUpdatePublicKey(Utf8ToUtf16(key.PublicHex()));
  // Ends in a line break, so the signature that SignReply appends stands on a line of its own.
  const std::string body = "OK\r\nDEPRECATE\r\na.so\r\n";
  const std::string signedBody = key.SignReply(body);
  const std::string line = signedBody.substr(body.size());  // "SIGNATURE <hex>\n"
  // "SIGNATURE " takes 10 characters; the 128 hex digits after it are a signature of 64 bytes.
  const std::string hex = line.substr(10, 128);
  // Only line breaks may follow the signature line. In "two blanks" the extra blank replaces one
  // digit, so the line keeps its full length and a check of the length alone would let it pass.
  // "The line alone" fails because the signature was made over the body, which is absent there.
  const struct {
    const char* what;
    std::string reply;
    bool verifies;
  } cases[] = {
      {"as signed", signedBody, true},
      {"line breaks after it", signedBody + "\r\n\n", true},
      {"the keyword in any case", body + "Signature " + hex, true},
      {"another body", "OK\r\nDEPRECATE\r\nb.so\r\n" + line, false},
      {"a line after it", signedBody + "DONE\n", false},
      {"another key", other.SignReply(body), false},
      {"a digit short", body + "SIGNATURE " + hex.substr(1), false},
      {"a digit that is none", body + "SIGNATURE " + hex.substr(0, 127) + "g", false},
      {"two blanks", body + "SIGNATURE  " + hex.substr(1), false},
      {"the line alone", line, false},
      {"nothing", "", false},
      {"only breaks", "\r\n\n", false},
  };
  for (const auto& c : cases) {
    const std::optional<std::string_view> script = SignedUpdateScript(c.reply, publicKey);
    EXPECT_EQ(script.has_value(), c.verifies) << c.what;
    // What comes back is exactly the signed bytes, including the last line break and without the
    // signature line, so the signature can never be run as a command.
    if (script) EXPECT_EQ(*script, body) << c.what;
  }
  // A valid signature is worth nothing without a key to check it against.
  EXPECT_FALSE(SignedUpdateScript(signedBody, std::nullopt));
}

// The updater plug-in on the real core: the reader fetches from a loopback update service.
class PluginUpdater : public RealLibraryCore {
 protected:
  // The base class goes first, then the updater gets its surroundings: a program folder, a way to
  // call the host, and the address and key it reads from the stored settings.
  void SetUp() override {
    RealLibraryCore::SetUp();
    fs::create_directory(folder);
    plat::folders::SetProgramFolder(Utf8ToUtf16(folder));
    Record(kUpdaterRecord).hostCall = RealCoreHostCall;
    SetPluginString(kUpdateUrlValue, Utf8ToUtf16(server.Url("/services/update/")));
    SetPluginString(kUpdatePublicKeyValue, files.KeyText());
    // Clears the list of files to delete at the next start, so entries written by an earlier test
    // are not mistaken for this one's.
    for (int n = 0; n < 10; ++n) DeletePluginValue(plat::text::Format(u"UpdateRemove%d", n).c_str());
  }
  // Limits, host call and program folder are shared by the whole process, so they are reset here;
  // the short limits of one test would otherwise apply to the next.
  void TearDown() override {
    SetUpdateLimits({});
    Record(kUpdaterRecord).hostCall = nullptr;
    plat::folders::SetProgramFolder({});
  }

  // Runs one complete check: the reply is put on the server, the box answers are queued, then the
  // checker fetches and plays the script. Returns the status and leaves the boxes shown in asked.
  std::uint32_t Check(const std::string& text, std::vector<int> answers = {}, Signed sign = Signed::kRight) {
    files.SetReply(files.SignReply(Expand(text, server.Url("/files/"), folder), sign));
    // Must exist before the check starts and until its boxes have been copied below, as it both
    // answers and records them.
    mb::ScriptedAnswerer answerer;
    for (int answer : answers) answerer.Queue(answer);
    orv::UpdateChecker* checker = CreateUpdateChecker();
    // 99 is a status that no test expects, so a check that never writes its result is noticed.
    std::uint32_t status = 99;
    EXPECT_EQ(checker->Check(nullptr, orv::kUpdateCheckMode, u"<update ver=\"1\"/>", &status), orv::S_OK);
    // Zero shows that the check kept no reference of its own to the checker.
    EXPECT_EQ(checker->Release(), 0u);
    asked = answerer.Asked();
    return status;
  }
  // The result of the lookup is dropped, so this does not tell a missing value from an empty one.
  // Tests that need a value to be absent ask PluginValueExists.
  static std::u16string PendingValue(int n) {
    std::u16string value;
    GetPluginString(plat::text::Format(u"UpdateRemove%d", n).c_str(), &value);
    return value;
  }

  TestDir scratch;
  // A subfolder of scratch, which leaves room for files next to the program folder that the
  // updater must not touch.
  std::string folder = scratch / "program";
  SignedFiles files;
  std::vector<mb::MessageBoxRequest> asked;
  // Declared last and so destroyed first: its callback uses files, which must still exist while
  // connections are being answered.
  LoopbackHttpServer server{[this](LoopbackHttpServer::Connection& c) { files.Answer(c); }};
};

TEST_F(PluginUpdater, TheServiceAnswersAndOnlyWholeSignedDownloadsAreKept) {
  // NONE ends the check with 1, and the download after it is not run. A reply broken off gives 0
  // although its NONE arrived. A file that is downloaded and then retired still counts as a
  // download, hence 3. The last case shows that a local path is not accepted as an address.
  const struct {
    std::string reply;
    std::uint32_t status;
    Files after;
  } cases[] = {
      {"NONE\nDOWNLOAD\n{U}new.so\nnew.so", 1, {}},
      {"update", 4, {}},
      {"HELLO\nDONE", 0, {}},
      {"NONE{CUT}", 0, {}},
      {"OK\nPROMPT\nInstall?\nDOWNLOAD\n{U}new.so\nnew.so\nDEPRECATE\nnew.so", 3,
       {{"xremoveme_new.so0", "NEW"}}},
      {"OK\nDOWNLOAD\n{U}unsigned.so\nunsigned.so", 0, {}},
      {"OK\nDOWNLOAD\n{U}badsig.so\nbadsig.so", 0, {}},
      {"OK\nDOWNLOAD\n{U}cut.so\ncut.so", 0, {}},
      {"OK\nDOWNLOAD\n/etc/hostname\nhostname", 0, {}},
  };
  // The queued yes is there for the one reply with a PROMPT; the others show no box and leave it
  // unused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(Check(c.reply, {mb::IDYES}), c.status);
    EXPECT_EQ(Listing(folder), c.after);
    fs::remove_all(folder);
    fs::create_directory(folder);
  }
  // The file the fourth reply retired waits for the next start.
  EXPECT_EQ(PendingValue(0), Utf8ToUtf16(folder + "/xremoveme_new.so0"));
}

TEST_F(PluginUpdater, AHostileServiceChangesNoFileWithoutTheMakersSignature) {
  const Files installed = {{"orvanto", "P"}, {"liborvanto-platform.so", "L"}, {"vis_suite.so", "V"}};
  // The first two replies lack the right signature. The next two have it but name files of the
  // player, so the signature alone is not enough. Only the last one passes both tests.
  const struct {
    std::string reply;
    Signed sign;
    std::uint32_t status;
    bool retired;
  } cases[] = {
      {"OK\nDEPRECATE\norvanto", Signed::kNot, 0, false},
      {"OK\nDEPRECATE\nvis_suite.so", Signed::kOtherKey, 0, false},
      {"OK\nDEPRECATE\norvanto", Signed::kRight, 0, false},
      {"OK\nDEPRECATE\nliborvanto-platform.so", Signed::kRight, 0, false},
      {"OK\nDEPRECATE\nvis_suite.so", Signed::kRight, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    fs::remove_all(folder);
    fs::create_directory(folder);
    for (const auto& [name, text] : installed) WriteText(folder + "/" + name, text);
    EXPECT_EQ(Check(c.reply, {}, c.sign), c.status);
    Files after = installed;
    // extract takes the entry out of the map and its contents are stored again under the retired
    // name, since retiring changes the name and not the bytes.
    if (c.retired) after["xremoveme_vis_suite.so0"] = after.extract("vis_suite.so").mapped();
    EXPECT_EQ(Listing(folder), after);
  }
  // Only the signed retirement waits for the next start.
  EXPECT_EQ(PendingValue(0), Utf8ToUtf16(folder + "/xremoveme_vis_suite.so0"));
  // The refused attempts must leave no entry either, or the next start would be told to delete a
  // file that was never retired.
  EXPECT_FALSE(PluginValueExists(u"UpdateRemove1"));
}

TEST_F(PluginUpdater, ALongDownloadOrASlowServiceFailsTheCheckAndLeavesNothing) {
  // Each connection of the player's reader waits out a second after the last one: the time allows for
  // the reply's and not for a 20 s download.
  SetUpdateLimits({.downloadBytes = 64 << 10, .transferTime = std::chrono::seconds(8)});
  // Both signed: only the limits refuse them.
  files.Serve("big.so", std::string(256 << 10, 'B'), Signed::kRight);
  files.Serve("drip.so", std::string(1000, 'D'), Signed::kRight);  // a byte each 20 ms
  {
    // The block ends before the check starts, because Answer needs the same lock to serve the
    // files. big.so is sent without a length, so the limit has to act on the bytes received.
    std::lock_guard lock(files.mutex);
    files.unannounced.insert("big.so");
    files.dripping.insert("drip.so");
  }
  EXPECT_EQ(Check("OK\nDOWNLOAD\n{U}big.so\nbig.so"), 0u);
  EXPECT_EQ(Check("OK\nDOWNLOAD\n{U}drip.so\ndrip.so"), 0u);
  EXPECT_TRUE(fs::is_empty(folder)) << "a download or a part of one stayed";
  const std::vector<std::string> requests = server.Requests();
  // Proves that the second check got as far as the download. The blank at the end of the prefix
  // keeps a request for drip.so.sig from counting.
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                          [](const std::string& r) { return r.starts_with("GET /files/drip.so "); }))
      << "the reply itself ran out of time";

  {
    std::lock_guard lock(files.mutex);
    // Now the reply itself drips. It is over 1000 bytes long and so needs more than 20 s; the
    // check fails although its first line would have meant success.
    files.dripping.insert("reply");
  }
  EXPECT_EQ(Check("NONE\n" + std::string(1000, 'x')), 0u);
}

TEST_F(PluginUpdater, RetiringAndRestoringAgainAndAgainListsEachFileOnce) {
  WriteText(folder + "/a.so", "A");
  WriteText(folder + "/b.so", "B");
  // Listed by an earlier check whose removal failed; the empty value after it ends the list.
  const std::u16string earlier = Utf8ToUtf16(folder + "/xremoveme_a.so0");
  // Slot 0 already names the path that a.so will get when it is retired, so the check meets an
  // entry it would otherwise add itself.
  SetPluginString(u"UpdateRemove0", earlier);
  SetPluginString(u"UpdateRemove1", u"");
  std::string reply = "OK\n";
  // Restoring frees xremoveme_a.so0 each time, so all 1000 rounds use the same name and the number
  // at its end does not climb.
  for (int i = 0; i < 1000; ++i) reply += "DEPRECATE\na.so\nUNDEPRECATE\na.so\n";
  reply += "DEPRECATE\na.so\nDEPRECATE\nb.so\n";
  EXPECT_EQ(Check(reply), 1u);
  EXPECT_EQ(Listing(folder), (Files{{"xremoveme_a.so0", "A"}, {"xremoveme_b.so0", "B"}}));
  // The entry for a.so is found in the list and not written again. b.so goes into slot 1, taking
  // the place of the empty value that ended the list, and slot 2 is never created.
  EXPECT_EQ(PendingValue(0), earlier);
  EXPECT_EQ(PendingValue(1), Utf8ToUtf16(folder + "/xremoveme_b.so0"));
  EXPECT_FALSE(PluginValueExists(u"UpdateRemove2"));
}

TEST_F(PluginUpdater, BoxesCarryTheUpdateCaption) {
  // A PROMPT answered with yes and followed by nothing is a success without a download.
  EXPECT_EQ(Check("OK\nPROMPT\nInstall?", {mb::IDYES}), 1u);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, u"Install?");
  EXPECT_EQ(asked[0].caption, u"Update");
}
TEST_F(PluginUpdater, TheCheckPostsTheInventoryToTheStoredAddressOrTheDefault) {
  ASSERT_EQ(Check("NONE"), 1u);
  const std::vector<std::string> requests = server.Requests();
  // NONE is settled by a single request; the check asks for nothing else.
  ASSERT_EQ(requests.size(), 1u);
  // The blank at the end closes the target, so the locale number has to match in full and nothing
  // may follow it.
  EXPECT_TRUE(requests[0].starts_with("POST /services/update/?rv=2&lcid=" + std::to_string(UserLocaleId()) + " "))
      << requests[0];
  // The inventory is the whole body of the request. Quotes, blanks and angle brackets are escaped
  // with lower-case hex digits, while the slash stays as it is.
  EXPECT_TRUE(requests[0].ends_with("\r\n\r\npayload=%3cupdate%20ver%3d%221%22/%3e")) << requests[0];

  // Missing or too long for its room: the default goes back and is used.
  for (const std::u16string& stored : {std::u16string(), std::u16string(130, u'x')}) {
    if (stored.empty()) DeletePluginValue(kUpdateUrlValue);
    else SetPluginString(kUpdateUrlValue, stored);
    // The loopback server still has its NONE ready, so a 1 here would mean that it was asked and
    // not the default address.
    EXPECT_EQ(Check("NONE"), 0u);
    std::u16string url;
    // The default is not only used but also stored, so the setting exists again after the check.
    EXPECT_TRUE(GetPluginString(kUpdateUrlValue, &url));
    EXPECT_EQ(url, kDefaultUpdateUrl);
  }
}

TEST_F(PluginUpdater, TheNextStartDeletesOnlyRetiredFilesOfTheFolder) {
  // Has the prefix of a retired file but lies beside the program folder, so the name alone must
  // not be enough to have it deleted.
  const std::string foreign = scratch / "xremoveme_foreign0";
  fs::create_directory(folder + "/sub");
  WriteText(folder + "/xremoveme_a0", "A");
  WriteText(folder + "/keep.so", "K");
  WriteText(folder + "/sub/xremoveme_b0", "B");
  WriteText(folder + "/later", "L");
  WriteText(foreign, "F");
  fs::create_symlink(foreign, folder + "/xremoveme_link0");
  // Only the first entry and the link are direct members of the folder with the retired prefix.
  // The others lie outside it, lack the prefix or sit in a subfolder, and the last begins with the
  // prefix but leads to "later" through "..".
  const std::vector<std::string> listed = {folder + "/xremoveme_a0",      foreign,
                                           folder + "/keep.so",           folder + "/sub/xremoveme_b0",
                                           folder + "/xremoveme_link0",   folder + "/xremoveme_/../later"};
  for (std::size_t n = 0; n < listed.size(); ++n)
    SetPluginString(plat::text::Format(u"UpdateRemove%d", static_cast<int>(n)).c_str(), Utf8ToUtf16(listed[n]));
  // Slots 0 to 5 are filled and 6 is missing, so reading stops there and this entry is not seen.
  SetPluginString(u"UpdateRemove7", Utf8ToUtf16(folder + "/later"));  // after a gap: not part of the list

  // The deletion happens during the start of the plug-in; no check is run in this test.
  ASSERT_EQ(PluginUpdaterInit(), 0);
  PluginUpdaterQuit();
  EXPECT_EQ(Listing(folder), (Files{{"keep.so", "K"}, {"sub", "/"}, {"later", "L"}}));
  // Deleting the link removed only the link; the file it pointed to still has its contents.
  EXPECT_EQ(ReadText(foreign), "F");
  EXPECT_EQ(ReadText(folder + "/sub/xremoveme_b0"), "B");
  // Entries that were refused are cleared as well, so they are not tried again at each start.
  for (int n = 0; n < 6; ++n) EXPECT_FALSE(PluginValueExists(plat::text::Format(u"UpdateRemove%d", n).c_str()));
  EXPECT_EQ(PendingValue(7), Utf8ToUtf16(folder + "/later"));
}

TEST_F(PluginUpdater, ThePlayerHandsOutTheCheckerOnlyForItsId) {
  ASSERT_EQ(PluginUpdaterInit(), 0);
  // A copy of its own, because one bit of it is changed further down.
  std::uint8_t iid[16];
  std::memcpy(iid, orv::kUpdateCheckerIid, sizeof iid);
  void* object = nullptr;
  ASSERT_GE(orv::HostCall(orv::HOSTMSG_CREATE_OBJECT, iid, sizeof iid, &object, sizeof object), 0);
  auto* checker = static_cast<orv::UpdateChecker*>(object);
  ASSERT_NE(checker, nullptr);
  void* same = nullptr;
  // A successful query adds a reference. The object then has two, which is why the releases below
  // count down to 1 and then 0.
  EXPECT_EQ(checker->QueryInterface(orv::kUnknownIid, &same), orv::S_OK);
  EXPECT_EQ(same, checker);
  iid[15] ^= 1;
  // Starts out non-null, so the check below shows that a refused query sets the pointer to null
  // itself.
  void* other = &same;
  EXPECT_EQ(checker->QueryInterface(iid, &other), orv::E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(checker->Release(), 1u);
  EXPECT_EQ(checker->Release(), 0u);
  PluginUpdaterQuit();

  struct Request {
    std::uint32_t code;
    std::uint32_t inSize, outSize;
    std::int32_t answer;
  };
  // Calls the handler directly with iid, whose last byte is still changed from above. The last
  // request therefore has correct sizes and fails for the unknown id alone; the two before it fail
  // for an output too small for a pointer and an id of 15 bytes. The output must stay null in each
  // case.
  for (const Request& r : {Request{0x8000, 0, 0, 0}, Request{0x8000 | orv::HOSTREQ_CREATE_OBJECT, 0, 0, 0},
                           Request{0x8000 | 41, 0, 0, orv::E_FAIL},
                           Request{orv::HOSTREQ_CREATE_OBJECT, 16, 4, orv::E_FAIL},
                           Request{orv::HOSTREQ_CREATE_OBJECT, 15, sizeof(void*), orv::E_FAIL},
                           Request{orv::HOSTREQ_CREATE_OBJECT, 16, sizeof(void*), orv::E_FAIL}}) {
    void* out = nullptr;
    std::uint32_t outSize = r.outSize;
    EXPECT_EQ(PluginUpdaterOnRequest(r.code, iid, r.inSize, &out, &outSize), r.answer) << r.code;
    EXPECT_EQ(out, nullptr);
  }
}

// orvanto-tool update-check in a program folder of its own: the real player's plug-in loader, updater
// and reader against the loopback service.
TEST(UpdateCheckTool, RunsTheCheckAndNamesEachFileItChanged) {
  TestDir home, scratch;
  const std::string program = scratch / "program";
  ASSERT_TRUE(MakeProgramFolder(program, {"orvanto-tool"}, {ORVANTO_BIN_DIR "/gen_suite.so"}));
  WriteText(program + "/old.txt", "OLD");
  SignedFiles files;
  LoopbackHttpServer server([&files](LoopbackHttpServer::Connection& c) { files.Answer(c); });
  // Runs the tool with the same home folder each time, so settings stored by one call are there
  // for the next. Returns the wait status from pclose, not the exit code; success is 0 either way,
  // other results need WEXITSTATUS.
  const auto tool = [&](const std::string& args, std::string* out) {
    const std::string command = "ORVANTO_HOME='" + home.path() + "' ORVANTO_DISPLAY=none ORVANTO_AUDIO=null '" +
                                program + "/orvanto-tool' " + args + " 2>/dev/null";
    out->clear();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    // Reads until the output ends and only then calls pclose, so the tool cannot block on a full
    // pipe.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out->append(buffer, n);
    return pclose(pipe);
  };
  const std::string key = "'HKCU\\Software\\Quillora\\Orvanto\\Plugins\\gen_suite' ";
  std::string out;
  // Address and key have to be stored before the first check, which reads them in a process of its
  // own.
  ASSERT_EQ(tool("registry set " + key + "updateUrl 'sz:" + server.Url("/services/update/") + "'", &out), 0);
  ASSERT_EQ(tool("registry set " + key + "updatePublicKey 'sz:" + Utf16ToUtf8(files.KeyText()) + "'", &out), 0);

  files.SetReply(files.SignReply("OK\nDEPRECATE\nold.txt\nDOWNLOAD\n" + server.Url("/files/new.so") + "\nnew.so\nDONE",
                                 Signed::kRight));
  ASSERT_EQ(tool("update-check", &out), 0);
  // The retired file shows up twice: its old name as removed and its new one as added, next to the
  // download.
  EXPECT_EQ(out, "status=3\nremoved=old.txt\nadded=new.so\nadded=xremoveme_old.txt0\n");
  EXPECT_EQ(ReadText(program + "/new.so"), "NEW");

  // The next start deletes the retired file before the check, which finds nothing new.
  files.SetReply("NONE");
  ASSERT_EQ(tool("update-check", &out), 0);
  // No removed= line appears for the retired file, because it was deleted during the start, before
  // the check. The unsigned NONE is accepted, as it changes nothing.
  EXPECT_EQ(out, "status=1\n");
  EXPECT_FALSE(fs::exists(program + "/xremoveme_old.txt0"));

  // A service that is not the maker's: the tool says the check failed and nothing changed.
  files.SetReply("OK\nDEPRECATE\norvanto-tool\nDONE");
  const int status = tool("update-check", &out);
  // The exit code tells scripts of the failure; the printed status is 0 and no changed file is
  // listed.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(out, "status=0\n");
}

TEST(UpdateUrlEncoding, EscapesEveryByteButThePlainOnesAndWritesWholeCharacters) {
  // The text is converted to UTF-8 first and then escaped byte by byte. A surrogate pair becomes
  // one character of four bytes, and a lone surrogate becomes the replacement character, bytes ef
  // bf bd.
  const struct {
    std::u16string text;
    std::u16string encoded;
  } cases[] = {
      {u"aZ09./:_?", u"aZ09./:_?"},
      {u" &=+%", u"%20%26%3d%2b%25"},
      {u"\u00e9", u"%c3%a9"},
      {u"\U0001F600", u"%f0%9f%98%80"},
      {std::u16string(1, u'\xD800'), u"%ef%bf%bd"},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlEncodeUtf8(c.text), c.encoded) << Utf16ToUtf8(c.text);
}

TEST(UpdateReply, LinesSplitAtBreaksInTheSystemCodePageWithRoomForMissingArguments) {
  using namespace std::literals;
  // A lone carriage return also ends a line, empty lines vanish, and the zero byte ends the text,
  // so DONE is not seen. Byte e9 is read as a single character. The three empty strings at the end
  // let a command on the last line read missing arguments as empty.
  EXPECT_EQ(SplitReplyLines("OK\r\n\r\nMESSAGE\n\xe9t\xe9\rx\0DONE"sv),
            (std::vector<std::u16string>{u"OK", u"MESSAGE", u"\u00e9t\u00e9", u"x", u"", u"", u""}));
  EXPECT_EQ(SafeUpdateName(u"a\\b/c:d?e*f%g"), u"a_b_c_d_e_f_g");
  // Longer names are cut to 200 characters and not refused.
  EXPECT_EQ(SafeUpdateName(std::u16string(250, u'n')).size(), 200u);
  // A name that starts like this is refused by becoming empty. The same text further inside a name
  // is allowed, as the next line shows.
  EXPECT_EQ(SafeUpdateName(u".xupdate-0123.part"), u"");
  EXPECT_EQ(SafeUpdateName(u"x.xupdate-0123.part"), u"x.xupdate-0123.part");
}

}  // namespace
}  // namespace gen_suite::testing::gen_suite_plugin_updater_test
