#include "core/CTolvane.h"

#include "foundation/CFileName.h"
#include "foundation/EngineCharset.h"
#include "foundation/FilePaths.h"
#include "graphics/CPng.h"
#include "graphics/CStage.h"
#include "graphics/CTolvaneLayer.h"
#include "graphics/ISurface.h"
#include "platform/FolderPaths.h"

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
    if (CFileName(name).getExtensionStart() < 0)
        name += ".png";
    // The file goes below the save folder and nowhere else; a name that
    // would leave it is skipped like a file that cannot be created. Never
    // by changing the current directory: the surface loader opens loose
    // files relative to it meanwhile.
    if (leavesSaveFolder(name, charset))
        return;
    replaceInFolder(nativeSaveFolder(charset), toNativePath(name, charset), png.data(), png.size());
}

} // namespace tolvane
