#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tolvane {

// The installed faces as fontconfig knows them. Lookups take a family by its
// exact name and refuse fontconfig's fallback: a family that is not installed
// is not found, whatever face fontconfig would offer in its place. Names are
// UTF-8.
class CFontConfig {
public:
    // How a matched face is to be drawn: its file, and the synthetic bold and
    // slant the configuration asks for when the face has none of its own.
    struct CMatch {
        std::string file;
        int index = 0;
        bool embolden = false;
        // x' = xx x + xy y, y' = yx x + yy y.
        double xx = 1, xy = 0, yx = 0, yy = 1;
    };

    // The system's configuration; null when fontconfig cannot load it.
    static std::shared_ptr<CFontConfig> createSystem();
    // A configuration of these font files only, with the rules of the given
    // configuration files (e.g. the system's synthetic styles); null when
    // fontconfig refuses it.
    static std::shared_ptr<CFontConfig> createFromFiles(const std::vector<std::string>& fontFiles,
                                                        const std::vector<std::string>& configFiles = {});

    // The configuration the system fonts use: the system's unless one was set.
    static std::shared_ptr<CFontConfig> getCurrent();
    // Null returns to the system's.
    static void setCurrent(std::shared_ptr<CFontConfig> config);

    // The Windows face names that stand for installed faces, each with its
    // candidate families in order of preference.
    static const std::vector<std::pair<std::string, std::vector<std::string>>>& getAliases();
    // The candidates of an alias, or nullptr when the name is none.
    static const std::vector<std::string>* findAlias(const std::string& name);

    explicit CFontConfig(void* config);
    CFontConfig(const CFontConfig&) = delete;
    CFontConfig& operator=(const CFontConfig&) = delete;
    ~CFontConfig();

    // Every family name of every installed face (a face with several names,
    // such as "IPAGothic" and its Japanese name, gives all of them).
    std::vector<std::string> listFamilies() const;
    // The face of the family in the requested style; true when no installed
    // face carries that family name.
    bool findFamily(const std::string& family, bool bold, bool italic, CMatch& out) const;

private:
    void* m_config;
};

} // namespace tolvane
