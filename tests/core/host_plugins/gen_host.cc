// A general plug-in built against the plug-in headers alone. At init it registers, through host messages,
// a handler, a command, a reader and a position marker; it records what it hears (notify events and
// handler requests) for the test, which reads the record through GenHostLog.
#include <cstring>
#include <mutex>
#include <string>

#include "pluginapi/host_messages.h"
#include "pluginapi/host_requests.h"
#include "pluginapi/records.h"

namespace {

using namespace orv;

// OrvantoGetGenModule fills one static module record, and its init, quit and notify callbacks
// drive the rest. Init sends four registrations through the record's hostCall and logs each
// answer; Handler and Notify add lines as requests and events arrive. The lines gather in g_log
// under g_mutex until GenHostLog copies them out. The host has to write hostCall into the record
// before Init runs, or each send answers -999. The host is given the addresses of Handler,
// g_record and g_reader, which is why none of them lives on a stack.
std::mutex g_mutex;
std::string g_log;
// GenHostLog returns a pointer into this copy, so a later Note that grows g_log cannot move the
// text being read. The next GenHostLog call overwrites it.
std::string g_snapshot;

void Note(const std::string& line) {
  std::lock_guard lock(g_mutex);
  g_log += line;
  g_log += '\n';
}

// A missing argument, or one that is not exactly four bytes, reads as 0, the same as a real zero.
std::uint32_t Word(const void* in, std::uint32_t inSize) {
  std::uint32_t word = 0;
  if (in && inSize == 4) std::memcpy(&word, in, 4);
  return word;
}

GenModule g_record;
ReaderRecord g_reader;

// Requests it watches: it answers the probe for these and never takes one over.
bool Watched(std::uint32_t code) {
  return code == 0 || code == HOSTREQ_PLAYING || code == HOSTREQ_STOPPED || code == HOSTREQ_POSITION_MARKER ||
         code == HOSTREQ_TRACK_STARTING || code == HOSTREQ_IDLE;
}

std::int32_t Handler(std::uint32_t code, void* in, std::uint32_t inSize, void*, std::uint32_t*) {
  // Returns before Note, so probes leave no line in the log. The probe bit is masked off first:
  // HOSTREQ_PROBE | HOSTREQ_PLAYING is looked up as HOSTREQ_PLAYING and answers 0.
  if (code & HOSTREQ_PROBE) return Watched(code & ~HOSTREQ_PROBE) ? 0 : kHandlerNotHandled;
  std::string line = "req:" + std::to_string(code);
  if (code == HOSTREQ_POSITION_MARKER || code == HOSTREQ_STOPPED) line += ":" + std::to_string(Word(in, inSize));
  Note(line);
  return kHandlerNotHandled;
}

std::int32_t Notify(std::uint32_t event, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  switch (event) {
    case EVT_STARTED: Note("started"); break;
    case EVT_SHUTDOWN: Note("shutdown"); break;
    case EVT_TRACK_CHANGED: Note("track"); break;
    case EVT_MENU_TEXT: {
      // sizeof counts the terminator: 10 units, 20 bytes. A smaller buffer is left untouched,
      // never given a cut text.
      static const char16_t kText[] = u"Host Test";
      if (out && outSize >= sizeof kText) std::memcpy(out, kText, sizeof kText);
      break;
    }
    case EVT_COMMAND: Note("command:" + std::to_string(Word(in, inSize))); break;
    default: break;
  }
  return -1;
}

std::int32_t Send(std::uint32_t id, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  return g_record.hostCall ? g_record.hostCall(id, in, inSize, out, outSize) : -999;
}

std::int32_t Probe(ReaderRecord*, const char16_t*) { return 0; }
void ReaderInit(ReaderRecord*) { Note("reader.init"); }

std::int32_t Init() {
  Note("init");
  void* handler = reinterpret_cast<void*>(&Handler);
  Note("handler:" + std::to_string(Send(HOSTMSG_ADD_HANDLER, handler, kHostMsgPointerSize, nullptr, 0)));

  std::uint32_t command = 0;
  // The in argument is the module record itself, so the size is that of a pointer, not of the
  // record. command starts at 0, which is what the log shows if the host writes nothing.
  const std::int32_t added = Send(HOSTMSG_ADD_COMMAND, &g_record, kHostMsgPointerSize, &command, sizeof command);
  Note("command.add:" + std::to_string(added) + ":" + std::to_string(command));

  // The record is filled before it is sent, since the host may call its functions from then on.
  g_reader.versionAndCaps = 3;
  g_reader.description = u"Host test reader";
  g_reader.probe = Probe;
  g_reader.init = ReaderInit;
  Note("reader:" + std::to_string(Send(HOSTMSG_REGISTER_READER, &g_reader, kHostMsgPointerSize, nullptr, 0)));

  // Unlike the sends above, this one passes the address of a plain value, with that value's own
  // size.
  std::uint32_t position = 50;
  std::uint32_t marker = 0;
  const std::int32_t placed = Send(HOSTMSG_ADD_POSITION_MARKER, &position, sizeof position, &marker, sizeof marker);
  Note("marker.add:" + std::to_string(placed) + ":" + std::to_string(marker));
  return 0;
}

// Names the handler by the same function address that Init registered.
void Quit() { Send(HOSTMSG_REMOVE_HANDLER, reinterpret_cast<void*>(&Handler), kHostMsgPointerSize, nullptr, 0); }

}  // namespace

extern "C" __attribute__((visibility("default"))) GenModule* OrvantoGetGenModule(void*, int index) {
  if (index != 0) return nullptr;
  g_record.version = 2;
  g_record.description = u"Host message test plug-in";
  g_record.init = Init;
  g_record.quit = Quit;
  g_record.notify = Notify;
  return &g_record;
}

// What the plug-in saw so far, one line each.
extern "C" __attribute__((visibility("default"))) const char* GenHostLog() {
  std::lock_guard lock(g_mutex);
  g_snapshot = g_log;
  return g_snapshot.c_str();
}
