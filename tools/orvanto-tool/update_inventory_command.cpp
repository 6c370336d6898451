// orvanto-tool update-inventory: the update inventory of the plug-in libraries beside the tool, loaded
// as the player loads them, as UTF-8 on standard output (one line).
#include <string>

#include "app/options/update_inventory.h"
#include "command.h"
#include "core/module_registry.h"
#include "core/plugin_loader.h"
#include "platform/folders/folders.h"
#include "platform/text/utf.h"
#include "text_output.h"

namespace {

int RunUpdateInventory(std::span<char*> args) {
  if (!args.empty()) return tool::Fail("usage: update-inventory");
  // The libraries stay loaded until the tool ends, as the player keeps them.
  orv::DiscoverPlugins(orv::ModuleRegistries(), plat::folders::ProgramFolder(), nullptr, nullptr);
  return tool::WriteOut(plat::text::Utf16ToUtf8(orv::BuildUpdateInventory()) + '\n');
}

const bool registered = tool::Register({"update-inventory", "",
                                        "prints the update inventory of the plug-ins beside the tool (XML, UTF-8)",
                                        &RunUpdateInventory});

}  // namespace
