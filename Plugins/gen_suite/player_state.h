#pragma once
// The player-state publisher: mirrors the play state, the position, the track's tags, the display title
// and the remote-query flags into HKCU System\State\Orvanto, where other processes (the Today item) read
// them and watch them change. It only listens: its handler never takes a request over.
#include <cstdint>

#include "pluginapi/records.h"

namespace gen_suite {

inline constexpr std::uint32_t kPlayerStateRecord = 12;
// The published key, under HKEY_CURRENT_USER.
inline constexpr char16_t kPlayerStateKey[] = u"System\\State\\Orvanto";

void PlayerStateAbout(orv::HWND owner);
std::int32_t PlayerStateInit();
void PlayerStateQuit();
std::int32_t PlayerStateOnRequest(std::uint32_t code, void* in, std::uint32_t inSize, void* out,
                                  std::uint32_t* outSize);

}  // namespace gen_suite
