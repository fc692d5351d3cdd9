#include "core/CTolvane.h"
#include "core/tags/SaveFolderNames.h"

#include "foundation/CDynamicVariables.h"
#include "foundation/CFileName.h"
#include "foundation/EngineCharset.h"
#include "foundation/FileOperations.h"
#include "foundation/FilePaths.h"
#include "graphics/CPng.h"
#include "graphics/CStage.h"
#include "graphics/CTolvaneLayer.h"
#include "graphics/ISurface.h"

#include <memory>
#include <string>
#include <vector>

namespace tolvane {

void CTolvane::tagLysave(CScriptBlock& block, bool)
{
    std::shared_ptr<CStage> screen = stage;
    std::shared_ptr<CLayerSet> layer = screen->rootLayer->findChild(block.getAttribute("id"));
    if (!layer) {
        reportTagError(1, block, "指定されたレイヤーが見つかりません。");
        return;
    }
    std::shared_ptr<ISurface> image = layer->getSurface();
    if (!image) {
        reportTagError(1, block, "このレイヤーにはサーフェイスがありません。");
        return;
    }
    std::vector<uint8_t> png;
    png.reserve(102400);
    if (CPng::create()->savePlain(image, png, -1))
        return;
    const int charset = getEngineCharset();
    std::string name = block.getAttribute("file");
    // The file goes below the save folder and nowhere else; a name that
    // would leave it is skipped like a file that cannot be created.
    if (leavesFolder(name, charset))
        return;
    if (CFileName(name).getExtensionStart() < 0)
        name += ".png";
    // Resolved against the folder, never by changing the current directory:
    // the surface loader opens loose files relative to it meanwhile.
    std::string path = resolveInFolder(CDynamicVariables::getInstance()->getString("SaveDataPath"), name, charset);
    writeFileAtomically(path, png.data(), png.size(), charset);
}

} // namespace tolvane
