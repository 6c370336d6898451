#pragma once
// The getters a plug-in library exports, declared once with the types the host calls them through: a
// library that defines its getter with other parameter types does not compile.
#include <cstdint>
#include <type_traits>

#include "pluginapi/records.h"

#define ORVANTO_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

ORVANTO_PLUGIN_EXPORT orv::DecModule* OrvantoGetDecModule(orv::ModuleInstance instance, std::int32_t index);
ORVANTO_PLUGIN_EXPORT orv::DspModule* OrvantoGetDSPModule(orv::ModuleInstance instance, std::int32_t index);
ORVANTO_PLUGIN_EXPORT orv::GenModule* OrvantoGetGenModule(orv::ModuleInstance instance, std::int32_t index);
ORVANTO_PLUGIN_EXPORT orv::VisLibraryHeader* OrvantoGetLibrary();

static_assert(std::is_same_v<decltype(&OrvantoGetDecModule), orv::GetDecModuleFn>);
static_assert(std::is_same_v<decltype(&OrvantoGetDSPModule), orv::GetDspModuleFn>);
static_assert(std::is_same_v<decltype(&OrvantoGetGenModule), orv::GetGenModuleFn>);
static_assert(std::is_same_v<decltype(&OrvantoGetLibrary), orv::GetVisLibraryFn>);
