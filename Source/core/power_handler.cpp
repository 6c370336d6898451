/*
 * Follows the transport requests and acts only when audio changes between active and inactive, so
 * repeated notices cost nothing. AudioStarted and AudioEnded make that change through an atomic
 * exchange and take or give back the power requirement under its own mutex. The callbacks come
 * from a shared context that is copied out before use. Plug-ins reach the folder browser through
 * the same handler, by way of CreateObject.
 */
#include "core/power_handler.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/power/power.h"
#include "pluginapi/folder_browser.h"
#include "pluginapi/host_requests.h"

namespace orv {
namespace {

// Guards only the pointer. Context() hands out a shared copy, so a callback runs without this lock
// and its context stays alive even if SetPowerHandlerContext replaces it meanwhile.
std::mutex g_contextMutex;
std::shared_ptr<const PowerHandlerContext> g_context;

std::atomic<uint32_t> g_audioActive{0};
std::atomic<uint32_t> g_playbackIdle{1};
// Changed only on the thread that dispatches the transport requests (and at shutdown).
std::mutex g_powerMutex;
// Kept apart from the handle, which may be null: unattended mode was still switched on then and
// has to be switched off again.
uint32_t g_requirementHeld = 0;
plat::power::PowerRequirement g_requirement = nullptr;

std::shared_ptr<const PowerHandlerContext> Context() {
  std::lock_guard lock(g_contextMutex);
  return g_context;
}

void AudioStarted() {
  // Only the change from 0 to 1 goes on, so a resume straight after a playing notice neither takes
  // a second requirement nor restarts the timer.
  if (g_audioActive.exchange(1) != 0) return;
  auto context = Context();
  if (context && context->buttonFlags && (context->buttonFlags() & kButtonFlagKeepAudioPowered)) {
    std::lock_guard lock(g_powerMutex);
    g_requirement = plat::power::SetPowerRequirement(kAudioPowerDevice, plat::power::kDeviceFullPower,
                                                     plat::power::kPowerNameIsDevice);
    g_requirementHeld = 1;
    plat::power::NotifyPowerPolicy(plat::power::kPowerPolicyUnattended, 1);
  }
  if (context && context->startStatusTimer) context->startStatusTimer();
}

void AudioEnded() {
  if (g_audioActive.exchange(0) != 1) return;
  std::lock_guard lock(g_powerMutex);
  // The test is what was taken at the start, not the present setting: switching the button flag
  // off during playback still releases the device.
  if (!g_requirementHeld) return;
  g_requirementHeld = 0;
  if (g_requirement) plat::power::ReleasePowerRequirement(g_requirement);
  g_requirement = nullptr;
  plat::power::NotifyPowerPolicy(plat::power::kPowerPolicyUnattended, 0);
}

bool SameIid(const void* a, const std::uint8_t (&b)[16]) { return a && std::memcmp(a, b, sizeof b) == 0; }

// The reference count starts at 0 and the object deletes itself when it returns there, so a
// creator must hold a reference before calling anything that may release it.
class FolderBrowser final : public FolderBrowserService {
 public:
  HRESULT QueryInterface(const void* iid16, void** out) override {
    if (!out) return E_POINTER;
    if (SameIid(iid16, kUnknownIid) || SameIid(iid16, kFolderBrowserServiceIid)) {
      *out = static_cast<FolderBrowserService*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override {
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT Query(std::uint32_t* out) override {
    if (!out) return E_POINTER;
    *out = 1;
    return S_OK;
  }
  HRESULT BrowseForFolder(const FolderBrowseRequest* request) override {
    if (!request) return E_POINTER;
    auto context = Context();
    if (!request->path || !context || !context->browseFolder) return E_FAIL;
    const std::u16string title = request->title ? std::u16string(request->title) : std::u16string();
    std::optional<std::u16string> chosen =
        context->browseFolder(static_cast<plat::ui::HWND>(request->ownerWindow), title);
    // A path the buffer cannot hold whole is no answer.
    if (!chosen || chosen->size() >= kFolderPathChars) return E_FAIL;
    // The extra unit is the terminator; the check above leaves room for it, as the longest
    // accepted path has kFolderPathChars - 1 units.
    std::copy_n(chosen->c_str(), chosen->size() + 1, request->path);
    return S_OK;
  }

 private:
  ~FolderBrowser() = default;
  std::atomic<std::uint32_t> refs_{0};
};

// Lists the codes a probe is answered for. Code 0 is the probe bit sent alone. A request newly
// handled in PlaybackPowerHandler needs its case here as well.
bool Probed(uint32_t code) {
  switch (code) {
    case 0:
    case HOSTREQ_STOPPED:
    case HOSTREQ_PLAYING:
    case HOSTREQ_PAUSE:
    case HOSTREQ_RESUME:
    case HOSTREQ_IDLE:
    case HOSTREQ_CREATE_OBJECT: return true;
    default: return false;
  }
}

int32_t CreateObject(void* in, uint32_t inSize, void* out, const uint32_t* outSize) {
  // The output must be exactly one pointer in size, because QueryInterface writes a pointer there.
  if (inSize != sizeof kFolderBrowserServiceIid || !out || !outSize || *outSize != sizeof(void*) ||
      !SameIid(in, kFolderBrowserServiceIid))
    return kHandlerNotHandled;
  auto* service = new FolderBrowser;
  // This temporary reference keeps the object alive through the query. On success the count goes
  // 1, 2, then 1 after Release, and the caller owns what is left; on failure Release takes it to 0
  // and frees the object.
  service->AddRef();
  const HRESULT hr = service->QueryInterface(in, static_cast<void**>(out));
  service->Release();
  return hr;
}

}  // namespace

// An empty context still installs an object, only with empty functions, which is why users test
// each function as well as the pointer.
void SetPowerHandlerContext(PowerHandlerContext context) {
  auto shared = std::make_shared<const PowerHandlerContext>(std::move(context));
  std::lock_guard lock(g_contextMutex);
  g_context = std::move(shared);
}

int32_t PlaybackPowerHandler(uint32_t code, void* in, uint32_t inSize, void* out, uint32_t* outSize) {
  // A probe is answered before the switch, so asking about a code never changes the power state.
  if (code & HOSTREQ_PROBE) return Probed(code & ~HOSTREQ_PROBE) ? 0 : kHandlerNotHandled;
  switch (code) {
    case HOSTREQ_PLAYING:
    case HOSTREQ_RESUME:
      AudioStarted();
      g_playbackIdle.store(0);
      break;
    case HOSTREQ_PAUSE:
    case HOSTREQ_IDLE:
      AudioEnded();
      // Pause and idle both let go of the device, but a paused player does not count as idle.
      g_playbackIdle.store(code == HOSTREQ_IDLE ? 1 : 0);
      break;
    case HOSTREQ_STOPPED: {
      // Every stop lets go of the device, not only one followed by idle: the second notice (in word 1)
      // comes once the decoder has stopped.
      uint32_t phase = 0;
      // A missing or wrongly sized word leaves phase at 0, which releases nothing.
      if (in && inSize == sizeof phase) std::memcpy(&phase, in, sizeof phase);
      if (phase == 1) AudioEnded();
      break;
    }
    case HOSTREQ_CREATE_OBJECT: return CreateObject(in, inSize, out, outSize);
    default: break;
  }
  return kHandlerNotHandled;
}

uint32_t AudioActiveFlag() { return g_audioActive.load(); }
uint32_t PlaybackIdleFlag() { return g_playbackIdle.load(); }

void ReleasePlaybackPower() { AudioEnded(); }

}  // namespace orv
