#pragma once

#include <string>

namespace tolvane {

class CStage;

// Shows or hides the layer at the dotted path; nothing when the path is
// empty or names no layer.
void setLayerVisible(CStage& stage, const std::string& path, bool visible);

} // namespace tolvane
