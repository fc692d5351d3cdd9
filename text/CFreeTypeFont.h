#pragma once

#include "text/CFont.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

struct FT_FaceRec_;
struct FT_LibraryRec_;

namespace tolvane {

class CFile;
class CMemory;

// A font file of the game data (opened through the pack layer), drawn by
// FreeType. One loaded copy of each file serves every font that names it.
class CFreeTypeFont : public CFont {
public:
    // One font file in memory with its own FreeType instance.
    class COneFont {
    public:
        COneFont() = default;
        COneFont(const COneFont&) = delete;
        COneFont& operator=(const COneFont&) = delete;
        virtual ~COneFont();

        // True when FreeType cannot open the data as a face.
        bool open(std::shared_ptr<CMemory> data);
        // Asks for a cell of size pixels (a bitmap face: its strike of that
        // height); true on failure.
        bool requestSize(int size);

        std::shared_ptr<CMemory> data;
        FT_LibraryRec_* library = nullptr;
        FT_FaceRec_* face = nullptr;
        int currentSize = 0;
        int useCount = 0;
    };

    explicit CFreeTypeFont(std::shared_ptr<CFile> file);
    ~CFreeTypeFont() override;

    bool load(const std::string& face, int charset, int size, bool bold, bool italic) override;
    bool getGlyph(uint32_t code, CGlyph& glyph) override;

    int getAscent() const { return m_ascent; }
    // The faces loaded in the process, by name.
    static size_t getFaceCount();

private:
    void release();

    std::shared_ptr<CFile> m_file;
    std::string m_faceName;
    uint8_t m_bold = 0;
    uint8_t m_italic = 0;
    std::shared_ptr<COneFont> m_face;
    int m_ascent = 0;
    std::vector<uint8_t> m_pixels;
};

} // namespace tolvane
