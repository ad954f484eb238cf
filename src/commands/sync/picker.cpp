#include "commands/sync/sync.h"

namespace fenwix::commands::sync {

Result<std::vector<size_t>> interactive_select(const std::vector<figma::types::CanvasNode>&,
                                               const std::vector<FrameInfo>&) {
    return fail("The frame picker is not available yet.");
}

}  // namespace fenwix::commands::sync
