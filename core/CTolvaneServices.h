#pragma once

#include "foundation/CBlockList.h"
#include "shell/CWindow.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvane {

class CIni;

class CBackLog;
class CDialog;
class CFileFactory;
class CGameWindow;
class CLua;
class CProcessCommunication;
class CSaveData;
class CScriptBlock;
class CSoundLoaders;
class CSoundManager;
class CStage;
class CUISlider;
class CTolvane;
class CTolvaneHttp;
class CTolvaneInput;
class CTolvaneKeyConfig;
class CTolvaneTouch;
class CTolvaneVariables;
class ISoundLoader;
class ISoundPlayerFactory;

// Makes the objects the core owns and reads its scenario files. The core
// takes one at construction; the default makes the real subsystems, and
// tests derive from it to hand out recording fakes.
class CTolvaneServices {
public:
    using ScenarioBlocks = CBlockList;
    using LabelMap = std::unordered_map<std::string, int32_t>;

    virtual ~CTolvaneServices() = default;

    virtual std::shared_ptr<CTolvaneInput> createInput(WindowHandle window);
    virtual std::shared_ptr<CTolvaneTouch> createTouch(CGameWindow* window);
    virtual std::shared_ptr<CStage> createStage(CGameWindow* window);
    virtual std::shared_ptr<CTolvaneKeyConfig> createKeyConfig();
    virtual std::shared_ptr<CTolvaneVariables> createVariables();
    virtual std::shared_ptr<CBackLog> createBacklog(const std::shared_ptr<CStage>& stage);
    virtual std::shared_ptr<CSaveData> createSaveData(CTolvane* core);
    virtual std::shared_ptr<CLua> createLua(CTolvane* core);
    virtual std::shared_ptr<CDialog> createDialog();
    virtual std::shared_ptr<CSoundLoaders> createSoundLoaders(const std::shared_ptr<CFileFactory>& fileFactory);
    virtual std::shared_ptr<CTolvaneHttp> createHttpClient(CTolvane* core);
    virtual std::shared_ptr<ISoundPlayerFactory> createSoundPlayerFactory(WindowHandle window);
    virtual std::shared_ptr<ISoundLoader> createVorbisLoader();
    virtual std::shared_ptr<ISoundLoader> createWaveLoader();
    virtual std::shared_ptr<CSoundManager> createSoundManager(const std::shared_ptr<ISoundPlayerFactory>& factory,
                                                              const std::shared_ptr<CSoundLoaders>& loaders);
    // The client side of the debug channel "Tolvane_Debug".
    virtual std::shared_ptr<CProcessCommunication> createDebugChannel();

    // The whole game file of that name through the pack layer; true when it
    // cannot be opened.
    virtual bool readGameFile(const std::string& name, std::string& data);
    // A new slider widget drawn by the stage's renderer and image loaders.
    virtual std::shared_ptr<CUISlider> createSlider(const std::shared_ptr<CStage>& stage);
    // Hands a URL or file to the desktop's opener; true on failure.
    virtual bool openUrl(const std::string& url);
    // True when no game file of that name can be opened through the pack layer.
    virtual bool gameFileMissing(const std::string& name);
    // Shows or hides the mouse cursor over the game window.
    virtual void setCursorVisible(bool visible);
    // A message box over the game window (title and text in UTF-8).
    virtual void showMessageBox(CGameWindow* window, const std::string& title, const std::string& text);
    // Turns scenario text into blocks, labels and the parser's messages.
    // The line-tag settings ("tag.ini") are read once and again only after
    // the pack cache was cleared.
    virtual void parseScenario(const std::string& text, int charset, ScenarioBlocks& blocks, LabelMap& labels,
                               std::vector<std::string>& messages);

private:
    std::shared_ptr<const CIni> m_tagSettings;
    uint64_t m_tagSettingsGeneration = 0;
    bool m_tagSettingsRead = false;
};

} // namespace tolvane
