#pragma once
// Names of the events through which the player tells other processes (the Today item, companion
// programs, plug-ins) about its state. Names are case-sensitive. A listener waits on the bare name, which
// is pulsed, or asks the player for an event of its own (base name followed by a number), which is set.
namespace orv {

inline constexpr char16_t kEventInstanceStarted[] = u"Orvanto/Instance/Started";
inline constexpr char16_t kEventInstanceStopping[] = u"Orvanto/Instance/Stopping";
inline constexpr char16_t kEventCallConnected[] = u"Orvanto/Call/Connected";
inline constexpr char16_t kEventCallEnded[] = u"Orvanto/Call/Ended";
inline constexpr char16_t kEventStreamOpen[] = u"Orvanto/Stream/Open";
inline constexpr char16_t kEventStreamTitle[] = u"Orvanto/Stream/Title";
inline constexpr char16_t kEventSkinChanged[] = u"Orvanto/Skin/Changed";
inline constexpr char16_t kEventVisualizationToggled[] = u"Orvanto/Visualization/Toggled";
inline constexpr char16_t kEventContextSwitch[] = u"Orvanto/Context/Switch";

// The manual-reset event whose existence tells a starting player that another instance runs. It is
// created by the program's start-up, never signalled through SignalNamedEvent.
inline constexpr char16_t kEventInstance[] = u"Orvanto/Instance";

}  // namespace orv
