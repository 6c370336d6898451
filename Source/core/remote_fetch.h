#pragma once
// Bounds of PlayerCore::FetchToFile and of BackgroundFetch: a fetch gives up on a reader that stays silent
// or trickles, and on a document larger than any playlist it expects.
#include <cstdint>
#include <memory>
#include <string>

namespace orv {

struct FetchLimits {
  std::uint32_t quietMs = 20000;      // no state change and no data for this long: failed
  std::uint32_t totalMs = 60000;      // the whole fetch
  std::uint64_t maxBytes = 4u << 20;  // a longer document is refused
};

const FetchLimits& CurrentFetchLimits();
// Tests: other limits; null restores the defaults.
void SetFetchLimitsForTest(const FetchLimits* limits);

class PlayerCore;
struct ReaderRecord;

// A remote playlist fetched into a temporary file on a thread of its own, so that a slow or silent server
// holds no window: Start, Done and Finish run on the user-interface thread, where the core's stream cache
// and reader copies live; only the transfer runs on the fetch's thread. One request per fetch.
class BackgroundFetch {
 public:
  // Null when no temporary file could be made. A document in the stream cache is there at once.
  static std::unique_ptr<BackgroundFetch> Start(PlayerCore& core, const std::u16string& url);
  // The same from the answer a held connection of the player's own HTTP reader (core/http_reader.h) already
  // has, so that the server is not asked again; the connection is released at the end.
  static std::unique_ptr<BackgroundFetch> Adopt(PlayerCore& core, ReaderRecord* held, const std::u16string& url);
  BackgroundFetch(const BackgroundFetch&) = delete;
  BackgroundFetch& operator=(const BackgroundFetch&) = delete;
  // Ends the transfer, joins its thread and deletes the temporary file.
  ~BackgroundFetch();
  bool Done() const;
  // Joins the thread (at once once Done) and closes the transfer: the temporary file's path when the whole
  // document is in it, else "". The file lasts as long as this object.
  std::u16string Finish();

 private:
  struct Run;
  explicit BackgroundFetch(std::unique_ptr<Run> run);
  // With its temporary file, nothing started yet.
  static std::unique_ptr<BackgroundFetch> Create(PlayerCore& core, const std::u16string& url);
  std::unique_ptr<Run> run_;
};

}  // namespace orv
