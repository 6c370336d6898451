#pragma once
// The core's link to the module registries, the plug-in handlers and the decoder binding, and to the
// playback control that the core itself runs. The real binding lives with the registries
// (module_binding.h); the stand-in (no modules, no handlers) answers what the binding does not serve yet.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/media_item_ref.h"
#include "core/neighbours/vis_panel.h"
#include "core/plugin_commands.h"
#include "foundation/neighbours/player_hooks.h"
#include "platform/ui/types.h"
#include "pluginapi/records.h"

namespace orv {

class ModuleRegistry;

// Handler requests the core sends; the binding maps them to their HOSTREQ_* numbers.
enum class CoreRequest {
  StatusChanging,  // HOSTREQ_STATUS_CHANGING: in = event code, out = argument
  UiReady,         // HOSTREQ_UI_READY
  TrackStarting,   // HOSTREQ_TRACK_STARTING: in = the read-only current item
  TrackInfo,       // HOSTREQ_TRACK_INFO: in = the item about to be stored
  EqValues,        // HOSTREQ_EQ_VALUES: in = out = 11 bytes (bands, preamp)
  EqEnabled,       // HOSTREQ_EQ_ENABLED: in = out = the on word
  QueryChanged,    // HOSTREQ_QUERY_CHANGED: in = the query code
  // Transport.
  Previous,        // HOSTREQ_PREVIOUS: out = moved
  Step,            // HOSTREQ_STEP: in = step, out = moved
  Stopped,         // HOSTREQ_STOPPED: in = 0 before, 1 after
  Playing,         // HOSTREQ_PLAYING: none, or in = the state word
  Pause,           // HOSTREQ_PAUSE
  Resume,          // HOSTREQ_RESUME
  Seek,            // HOSTREQ_SEEK: in = {scale, position}
  SkipEntry,       // HOSTREQ_SKIP_ENTRY: in = step, or none
  PlayState,       // HOSTREQ_PLAY_STATE: in = state, or out = advance flag
  AutoResume,      // HOSTREQ_AUTO_RESUME: out = resume or not
  ResumePosition,  // HOSTREQ_RESUME_POSITION: out = ms
  ForgetResume,    // HOSTREQ_FORGET_RESUME: out = forget flag
  Seeked,          // HOSTREQ_SEEKED: in = target ms
  Idle,            // HOSTREQ_IDLE
  PositionMarker,  // HOSTREQ_POSITION_MARKER: in = the marker's id
};

// Notify events broadcast to the general plug-ins.
enum class PluginEvent {
  Started,       // EVT_STARTED 0x2004
  Shutdown,      // EVT_SHUTDOWN 0x2005
  TrackChanged,  // EVT_TRACK_CHANGED
  Activated,     // EVT_ACTIVATED: the main window became the active window
  Deactivated,   // EVT_DEACTIVATED
};

class ModuleHost {
 public:
  virtual ~ModuleHost() = default;

  // Construction: built-in records in their fixed order, then the plug-in libraries of the folder.
  virtual void RegisterBuiltInModules(void* instance, plat::ui::HWND mainWindow) = 0;
  virtual void DiscoverPlugins(const std::u16string& programFolder) = 0;

  // Init and Quit of every registered record of one kind, in registration order.
  virtual void InitReaders() = 0;
  virtual void InitWriters() = 0;
  virtual void InitDecoders() = 0;
  virtual void InitDspModules() = 0;
  virtual void InitGenModules() = 0;
  virtual void QuitReaders() = 0;
  virtual void QuitWriters() = 0;
  virtual void QuitDecoders() = 0;
  virtual void QuitDspModules() = 0;
  virtual void QuitGenModules() = 0;

  // The core's own handler, after the plug-ins' handlers.
  virtual void RegisterCoreHandler() = 0;
  // The selected effect module (when it asked for events) hears the broadcast first, the
  // visualization panel last.
  virtual void NotifyPlugins(PluginEvent event, VisPanel* panel, DspModule* selectedDsp) = 0;
  // Offers a request to the registered handlers; >= 0 when one took it (out then holds its answer).
  virtual int32_t SendRequest(CoreRequest request, const void* in, uint32_t inSize, void* out, uint32_t* outSize) = 0;
  // Lets the handlers extend a popup menu or run its chosen plug-in item (HostHandlerList::ExtendMenu);
  // without handlers: -1, or the chosen value.
  virtual int32_t ExtendMenu(void* menu, uint32_t menuKind, bool chosen, int32_t value) {
    (void)menu, (void)menuKind;
    return chosen ? value : -1;
  }
  // Offers a hardware-button event to the handlers (HostHandlerList::NotifyButtonAction); 1 when one took
  // it. Without handlers nobody does.
  virtual int32_t NotifyButtonAction(uint32_t action, uint32_t parameter, uint32_t kind) {
    (void)action, (void)parameter, (void)kind;
    return 0;
  }
  // Offers a request by its HOSTREQ_* number (decoder queries, the output query); >= 0 when taken.
  virtual int32_t DispatchRequest(uint32_t code, void* in, uint32_t inSize, void* out, uint32_t outSize) = 0;

  // Binds a decoder, a reader and the writer to `path` (null: none). Without outDecoder the decoder
  // becomes the current one and the path bound is `path` followed by urlSuffix; without outReader or
  // outWriter they go into the decoder's reader and output words.
  virtual void PrepareDecoder(const char16_t* path, std::u16string_view urlSuffix, DecModule** outDecoder,
                              ReaderRecord** outReader, OutModule** outWriter) = 0;
  // The current decoder (null before the first binding); read on decoder threads too.
  virtual DecModule* CurrentDecoder() const = 0;
  // The registries the effect choice looks in; null when there are none.
  virtual const ModuleRegistry* Registry() const = 0;
  // The current decoder's eqSet slot: false without one; else *answer is its result.
  virtual bool DecoderEqSet(int32_t mode, const uint8_t (&bytes)[11], int32_t* answer) = 0;
  // The current decoder can seek (its resume position is worth keeping).
  virtual bool CurrentDecoderSeekable() = 0;
  // Reads a file's tags into the item through a private copy of the current decoder; 0 or E_FAIL.
  virtual int32_t ReadTagsWithDecoder(const MediaItemRef& item, const std::u16string& path) = 0;
  // The core's table of plug-in commands, through which the settings keep plug-in actions.
  virtual PluginCommandTable& Commands() = 0;
  // Lets the file reader fill an item of a local file that the library has no row for.
  virtual void FillFromFileReader(const MediaItemRef& item, const std::u16string& path) = 0;
  // The decoder for a content type (null: none).
  virtual DecModule* ChooseDecoderByMime(std::u16string_view) const { return nullptr; }
  // The output writer's drain: 0 once everything written has played (waits up to ms).
  virtual int32_t DrainWriter(int32_t ms);
  // The output writer's last resume found no device to play on.
  virtual bool WriterResumeFailed();
  // Ends the output writer's wait for the device at a first write: the decoder is being stopped.
  virtual void CutWriterDelay();
  // Drops what the output writer still has to play and closes its device (an ended track's tail).
  virtual void StopWriterTail();
  // The output writer's clock: ms of the last opened track that the device has played.
  virtual int32_t WriterOutputTime();

  // Plug-ins' request handlers (HOSTMSG_ADD_HANDLER, HOSTMSG_REMOVE_HANDLER).
  virtual void AddHostHandler(HostHandlerFn) {}
  virtual void RemoveHostHandler(HostHandlerFn) {}
  // Appends a general plug-in to the command list; the new command id (kFirstPluginCommand + the number
  // registered before it), 0 for a null record.
  int32_t AddCommand(GenModule* module) { return Commands().AddCommand(module); }
  // The decoder the choice gives a path (null: none) and the reader it would read with.
  virtual DecModule* ChooseDecoder(const char16_t*) const { return nullptr; }
  virtual ReaderRecord* ChooseReader(const char16_t*) const { return nullptr; }
  // A reader a plug-in registers after start-up: registered, started and initialised.
  virtual void RegisterReader(ReaderRecord*, void* instance) { (void)instance; }
};

std::unique_ptr<ModuleHost> MakeModuleHostStandIn();

}  // namespace orv
