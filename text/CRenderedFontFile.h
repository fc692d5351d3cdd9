#pragma once

#include "foundation/CFile.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tolvane {

class CFileFactory;

// One character's image inside an ".rft" pre-rendered font, read as a file
// of its own: the image loaders see exactly that image's bytes.
class CRenderedFontFile : public CFile {
public:
    explicit CRenderedFontFile(std::shared_ptr<CFileFactory> fileFactory);
    ~CRenderedFontFile() override;

    std::shared_ptr<CFile> clone(bool copyState) const override;
    int getCharset() const override;
    void setCharset(int charset) override;
    // A plain open is not offered: always fails.
    bool open(const std::string& path) override;
    // Stops at the end of the image.
    size_t read(void* buffer, size_t n) override;
    // Within [0, image size] only; a position outside returns -1 and does
    // not move.
    int seek(int64_t offset, int origin) override;
    int64_t tell() override;
    int64_t getSize() override;
    int close() override;
    const std::string& getFileName() const override;
    const std::string& getFilePath() const override;

    // Opens name (or name + ".rft") and finds code's image; true on failure
    // (no such file, an unknown format tag, no entry for the code, or an
    // entry outside the file).
    virtual bool openGlyph(const std::string& name, uint32_t code);
    // 0 "rft0", 1 "rft1" and "rft2", 3 "rft3".
    virtual int getKind() const { return m_kind; }
    // 1 for "rft2" (32-bit colour images).
    virtual uint8_t getColorFlag() const { return m_colorFlag; }

private:
    std::shared_ptr<CFileFactory> m_fileFactory;
    std::shared_ptr<CFile> m_inner;
    int64_t m_imageOffset = 0;
    int64_t m_imageSize = 0;
    int64_t m_position = 0;
    int m_kind = 0;
    uint8_t m_colorFlag = 0;
};

} // namespace tolvane
