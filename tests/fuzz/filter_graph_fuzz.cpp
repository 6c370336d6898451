// links: platform
// Damaged media bytes through the filter graph's open path (RenderFile), read through the engine's
// import table as a host's reader would serve them, and the graph torn down again.
#include <cstddef>
#include <cstdint>

#include "engine_memory_file.h"
#include "platform/media/filter_graph.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plat::media;
  fuzzmem::Serve(data, size);
  auto graph = CreateFilterGraph();
  if (!graph || graph->RenderFile(u"/fuzz.media") != graph_result::kOk) return 0;
  int64_t duration = 0;
  int32_t width = 0, height = 0;
  graph->GetDuration(&duration);
  graph->GetVideoSize(&width, &height);
  return 0;
}
