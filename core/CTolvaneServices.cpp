/*
 * Builds the engine's real subsystems and wraps its access to pack files, the window system and
 * the scenario parser. A factory method hands its caller a fresh shared object and keeps no
 * reference, so the caller decides how long it lives. Some products feed others: the stage must
 * exist before the backlog and the sliders, and the player factory and loaders before a sound
 * manager. The one state kept between calls is the tag settings that parseScenario caches. The
 * bool methods follow the engine's inverted convention, where true means failure.
 */
#include "core/CTolvaneServices.h"

#include "core/CTolvane.h"
#include "core/CTolvaneHttp.h"
#include "core/script/CTolvaneParser.h"
#include "foundation/PackRegistry.h"
#include "core/script/CTolvaneVariables.h"
#include "foundation/CProcessCommunication.h"
#include "foundation/CTolvanePackFile.h"
#include "foundation/CTolvanePackFileFactory.h"
#include "graphics/CStage.h"
#include "graphics/CUISlider.h"
#include "lua/CLua.h"
#include "media/CSoundLoaders.h"
#include "media/CSoundManager.h"
#include "media/CSoundPlayerFactory.h"
#include "media/CVideo.h"
#include "media/CVorbisLoader.h"
#include "media/CWaveLoader.h"
#include "platform/IWindowSystem.h"
#include "save/CSaveData.h"
#include "shell/CDialog.h"
#include "shell/CGameWindow.h"
#include "shell/CTolvaneTouch.h"
#include "text/CBackLog.h"
#include "text/CMessageLayerFactory.h"
#include "platform/OsHelpers.h"


namespace tolvane {

std::shared_ptr<CTolvaneInput> CTolvaneServices::createInput(WindowHandle window)
{
    return std::make_shared<CTolvaneInput>(window);
}

std::shared_ptr<CTolvaneTouch> CTolvaneServices::createTouch(CGameWindow* window)
{
    return std::make_shared<CTolvaneTouch>(window);
}

std::shared_ptr<CStage> CTolvaneServices::createStage(CGameWindow* window)
{
    auto stage = std::make_shared<CStage>(window, std::make_shared<CMessageLayerFactory>());
    // One video object serves both members, so whatever is done through stage->movie also shows
    // through stage->video. A file factory the stage already has after construction is kept; the
    // pack factory below only fills an empty slot.
    stage->video = std::make_shared<CVideo>(window);
    stage->movie = stage->video;
    // Image and sound files come through the pack layer like every game file.
    if (!stage->fileFactory)
        stage->fileFactory = std::make_shared<CTolvanePackFileFactory>();
    return stage;
}

std::shared_ptr<CTolvaneKeyConfig> CTolvaneServices::createKeyConfig()
{
    return std::make_shared<CTolvaneKeyConfig>();
}

std::shared_ptr<CTolvaneVariables> CTolvaneServices::createVariables()
{
    return std::make_shared<CTolvaneVariables>();
}

std::shared_ptr<CBackLog> CTolvaneServices::createBacklog(const std::shared_ptr<CStage>& stage)
{
    return std::make_shared<CBackLog>(stage);
}

std::shared_ptr<CSaveData> CTolvaneServices::createSaveData(CTolvane* core)
{
    return std::make_shared<CSaveData>(core);
}

std::shared_ptr<CLua> CTolvaneServices::createLua(CTolvane* core)
{
    return std::make_shared<CLua>(core);
}

std::shared_ptr<CDialog> CTolvaneServices::createDialog()
{
    return std::make_shared<CDialog>();
}

std::shared_ptr<CSoundLoaders> CTolvaneServices::createSoundLoaders(const std::shared_ptr<CFileFactory>& fileFactory)
{
    return std::make_shared<CSoundLoaders>(fileFactory);
}

std::shared_ptr<CTolvaneHttp> CTolvaneServices::createHttpClient(CTolvane* core)
{
    return std::make_shared<CTolvaneHttp>(core);
}

std::shared_ptr<ISoundPlayerFactory> CTolvaneServices::createSoundPlayerFactory(WindowHandle window)
{
    return std::make_shared<CSoundPlayerFactory>(window);
}

std::shared_ptr<ISoundLoader> CTolvaneServices::createVorbisLoader()
{
    return std::make_shared<CVorbisLoader>();
}

std::shared_ptr<ISoundLoader> CTolvaneServices::createWaveLoader()
{
    return std::make_shared<CWaveLoader>();
}

std::shared_ptr<CSoundManager> CTolvaneServices::createSoundManager(const std::shared_ptr<ISoundPlayerFactory>& factory,
                                                                    const std::shared_ptr<CSoundLoaders>& loaders)
{
    return std::make_shared<CSoundManager>(factory, loaders);
}

std::shared_ptr<CProcessCommunication> CTolvaneServices::createDebugChannel()
{
    return std::make_shared<CProcessCommunication>(CTolvane::DEBUG_CHANNEL_NAME, 0);
}

bool CTolvaneServices::readGameFile(const std::string& name, std::string& data)
{
    CTolvanePackFile file;
    // True from open means failure, so this early return passes the error on and leaves data as
    // the caller gave it.
    if (file.open(name))
        return true;
    return file.readWhole(data);
}

std::shared_ptr<CUISlider> CTolvaneServices::createSlider(const std::shared_ptr<CStage>& stage)
{
    // The stage is dereferenced here, so it must not be null. The slider is handed the stage's
    // renderer and image loaders, not the stage itself.
    return std::make_shared<CUISlider>(stage->renderer, stage->imageLoaders);
}

bool CTolvaneServices::openUrl(const std::string& url)
{
    // The namespace qualifier is needed: a plain openUrl would find this member first and call
    // itself without end.
    return tolvane::openUrl(url);
}

bool CTolvaneServices::gameFileMissing(const std::string& name)
{
    CTolvanePackFile file;
    // Opening the file is the whole test. The result is already "true on failure", which is what
    // "missing" asks for, so it is returned without negation.
    return file.open(name);
}

void CTolvaneServices::setCursorVisible(bool visible)
{
    IWindowSystem::current().setCursorVisible(visible);
}

void CTolvaneServices::showMessageBox(CGameWindow* window, const std::string& title, const std::string& text)
{
    // A null window is allowed and gives a message box with no owner window.
    IWindowSystem::current().showMessageBox(window ? window->getHwnd() : nullptr, title, text);
}

// Results are added to what the caller passes in: blocks go after the existing ones and messages
// are appended. Pass empty containers to get this text's results alone.
void CTolvaneServices::parseScenario(const std::string& text, int charset, ScenarioBlocks& blocks, LabelMap& labels,
                                     std::vector<std::string>& messages)
{
    // Read before the settings are loaded. If the cache were cleared during the load, the older
    // number would be stored and the next call would load again.
    const uint64_t generation = getPackCacheGeneration();
    // The flag is needed besides the number, because the stored generation starts at 0 and could
    // equal the real one before anything was read. With 4 stored and 5 current the settings are
    // loaded again and 5 is stored; with 5 on both sides they are reused.
    if (!m_tagSettingsRead || generation != m_tagSettingsGeneration) {
        m_tagSettings = CTolvaneParser::loadTagSettings();
        m_tagSettingsGeneration = generation;
        m_tagSettingsRead = true;
    }
    // The parser lives only for this call, so its results must be moved or copied out before the
    // return. Settings, charset and source all have to be in place before parse runs.
    CTolvaneParser parser(m_tagSettings);
    parser.setCharset(charset);
    parser.setSource(text);
    parser.parse();
    // Taken whole when the list is empty, as it is for a load.
    if (blocks.empty())
        blocks = std::move(parser.getBlocks());
    else
        for (size_t i = 0, n = parser.getBlocks().size(); i < n; ++i)
            blocks.append(parser.getBlocks().at(i));
    // Assignment, not insert, so a label name already in the map takes the index from this text.
    for (auto& [name, index] : parser.getLabels())
        labels[name] = index;
    messages.insert(messages.end(), parser.getMessages().begin(), parser.getMessages().end());
}

} // namespace tolvane
