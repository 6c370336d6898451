#include "platform/media/filter_graph.h"

namespace plat::media {

// Graphs are not built yet.
bool IsFilterGraphAvailable() { return false; }
std::unique_ptr<FilterGraph> CreateFilterGraph() { return nullptr; }
bool RegisterGraphMediaTypes() { return false; }

}  // namespace plat::media
