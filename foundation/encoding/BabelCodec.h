#pragma once

// Byte classes, sequence scanners and row/cell arithmetic shared by the
// conversion engines.

#include "foundation/encoding/bbl_code_table.h"

#include <cstddef>
#include <cstdint>

namespace tolvane::babel {

inline const uint8_t* asBytes(const char* p)
{
    return reinterpret_cast<const uint8_t*>(p);
}

inline bool isSjisLead(uint8_t b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

inline bool isSjisTrail(uint8_t b)
{
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

inline bool isEucLead(uint8_t b)
{
    return b == 0x8E || (b >= 0x90 && b <= 0x9F) || (b >= 0xA1 && b <= 0xFE);
}

inline bool isEucTrail(uint8_t b)
{
    return b >= 0xA1 && b <= 0xFE;
}

inline bool isHalfKanaByte(uint8_t b)
{
    return b >= 0xA1 && b <= 0xDF;
}

// A byte of a JIS X 0208 / 0212 pair.
inline bool isJisByte(uint8_t b)
{
    return b >= 0x21 && b <= 0x7E;
}

inline bool isPrivateUse(char16_t u)
{
    return u >= 0xE000 && u <= 0xF8FF;
}

// What a scanner found at the start of a text: the length of a well-formed
// sequence (1 to 3), SEQ_BAD for a lead byte without a proper trail byte (the
// lead alone is consumed) or SEQ_WAIT when the text ends inside a sequence.
enum : int { SEQ_WAIT = 0, SEQ_BAD = -1 };

// A Shift_JIS sequence: 2 for a lead with a trail byte, 1 for any other byte.
inline int scanSjis(const uint8_t* p, size_t n)
{
    if (!isSjisLead(p[0]))
        return 1;
    if (n < 2)
        return SEQ_WAIT;
    return isSjisTrail(p[1]) ? 2 : SEQ_BAD;
}

// An EUC-JP sequence: 2 for a lead with its trail (0x8E only with a
// half-width katakana byte), 3 for 0x8F with two trail bytes, 1 for any
// other byte.
inline int scanEuc(const uint8_t* p, size_t n)
{
    uint8_t b = p[0];
    if (b == 0x8F) {
        if (n < 2)
            return SEQ_WAIT;
        if (!isEucTrail(p[1]))
            return SEQ_BAD;
        if (n < 3)
            return SEQ_WAIT;
        return isEucTrail(p[2]) ? 3 : SEQ_BAD;
    }
    if (!isEucLead(b))
        return 1;
    if (n < 2)
        return SEQ_WAIT;
    if (b == 0x8E)
        return isHalfKanaByte(p[1]) ? 2 : SEQ_BAD;
    return isEucTrail(p[1]) ? 2 : SEQ_BAD;
}

// Row and cell (high and low byte) of the JIS pair that corresponds to a
// Shift_JIS pair; bytes wrap modulo 256 as the arithmetic always did.
inline uint16_t sjisToJisCode(uint8_t s1, uint8_t s2)
{
    uint8_t row = uint8_t(((s1 - (s1 < 0xA0 ? 0x81 : 0xC1)) << 1) + 0x21);
    uint8_t cell;
    if (s2 >= 0x9F) {
        ++row;
        cell = uint8_t(s2 - 0x7E);
    } else {
        cell = uint8_t(s2 - (s2 < 0x7F ? 0x1F : 0x20));
    }
    return uint16_t(row << 8 | cell);
}

// The Shift_JIS pair of a JIS row and cell.
inline uint16_t jisToSjisCode(uint8_t row, uint8_t cell)
{
    uint8_t s1 = uint8_t(uint8_t(uint8_t(row - 0x21) >> 1) + (row <= 0x5E ? 0x81 : 0xC1));
    uint8_t s2;
    if (row & 1)
        s2 = uint8_t(cell + (cell < 0x60 ? 0x1F : 0x20));
    else
        s2 = uint8_t(cell + 0x7E);
    return uint16_t(s1 << 8 | s2);
}

// Shift_JIS user-defined area (0xF040-0xF9FC): codes without characters.
inline bool isSjisUserDefinedLead(uint8_t s1)
{
    return s1 >= 0xF0 && s1 <= 0xF9;
}

// IBM extensions of CP932 (0xFA40-0xFC4B).
inline bool isSjisIbmLead(uint8_t s1)
{
    return s1 >= 0xFA;
}

// EUC-JP rows 89-92, where the NEC-selected IBM extensions lie.
inline bool isEucIbmCode(uint16_t code)
{
    return code >= 0xF9A1 && code <= 0xFCFE;
}

// Modes of JIS text: the character set currently designated.
enum : int {
    JIS_ASCII = 0,
    JIS_X0208 = 1,
    JIS_KANA = 2,    // JIS X 0201 katakana designated by ESC "(I"
    JIS_X0212 = 3,
    JIS_KANA_SO = 4, // JIS X 0201 katakana shifted in by SO
};

inline constexpr uint8_t ESC = 0x1B;
inline constexpr uint8_t SO = 0x0E;
inline constexpr uint8_t SI = 0x0F;

// The escape sequence that designates a mode (modes 0 to 3).
inline const char* jisEscape(int mode)
{
    static const char* const escapes[] = {"\x1b(B", "\x1b$B", "\x1b(I", "\x1b$(D"};
    return escapes[mode];
}

// Control bytes keep their meaning in every JIS mode.
inline bool isJisControl(uint8_t b)
{
    return b < 0x20 && b != ESC && b != SO && b != SI;
}

// Reads an escape sequence, SO or SI at the start of a JIS text and sets the
// mode: returns the bytes consumed, SEQ_WAIT when the sequence is not
// complete yet, or SEQ_BAD when the first byte is none of them. ESC "(J"
// (JIS X 0201 Roman) reads as ASCII; any other escape consumes itself and
// the two bytes after it and leaves the mode unchanged.
inline int readJisShift(const uint8_t* p, size_t n, int& mode)
{
    if (p[0] == SO) {
        mode = JIS_KANA_SO;
        return 1;
    }
    if (p[0] == SI) {
        mode = JIS_ASCII;
        return 1;
    }
    if (p[0] != ESC)
        return SEQ_BAD;
    if (n < 3)
        return SEQ_WAIT;
    if (p[1] == '(' && (p[2] == 'B' || p[2] == 'J'))
        mode = JIS_ASCII;
    else if (p[1] == '$' && p[2] == 'B')
        mode = JIS_X0208;
    else if (p[1] == '(' && p[2] == 'I')
        mode = JIS_KANA;
    else if (p[1] == '$' && p[2] == '(') {
        if (n < 4)
            return SEQ_WAIT;
        if (p[3] == 'D') {
            mode = JIS_X0212;
            return 4;
        }
    }
    return 3;
}

// A JIS pair in mode 1 or 3: 2 when both bytes are JIS bytes, SEQ_BAD when
// the second is not (or the first is not), SEQ_WAIT when it is cut off.
inline int scanJisPair(const uint8_t* p, size_t n)
{
    if (!isJisByte(p[0]))
        return SEQ_BAD;
    if (n < 2)
        return SEQ_WAIT;
    return isJisByte(p[1]) ? 2 : SEQ_BAD;
}

} // namespace tolvane::babel

namespace tolvane::babel {

// Switches a JIS output to `mode`, writing its escape sequence when it is
// not the current one. W is an engine's writer.
template <class W>
void switchJisMode(W& out, int& current, int mode)
{
    if (current != mode) {
        out.putText(jisEscape(mode));
        current = mode;
    }
}

} // namespace tolvane::babel

namespace tolvane::babel {

// Converts a byte text sequence by sequence: scan(p, left) measures the next
// sequence as the scanners above do and SEQ_WAIT stops the conversion;
// emit(p, length, left) writes it and returns the bytes it consumed.
// Returns the bytes consumed in all.
template <class Scan, class Emit>
size_t convertSequences(const char* text, size_t n, Scan scan, Emit emit)
{
    const uint8_t* p = asBytes(text);
    size_t i = 0;
    while (i < n) {
        int length = scan(p + i, n - i);
        if (length == SEQ_WAIT)
            break;
        i += emit(p + i, length, n - i);
    }
    return i;
}

// UTF-16 units from byte pairs, or byte pairs from units; W is an engine's
// writer.
template <bool highFirst, class W>
size_t readBytePairs(const char* text, size_t n, W& out)
{
    const uint8_t* p = asBytes(text);
    size_t i = 0;
    for (; i + 1 < n; i += 2) {
        out.room(1);
        out.put(highFirst ? char16_t(p[i] << 8 | p[i + 1]) : char16_t(p[i] | p[i + 1] << 8));
    }
    return i;
}

template <bool highFirst, class W>
size_t writeBytePairs(const char16_t* p, size_t n, W& out)
{
    for (size_t i = 0; i < n; ++i) {
        out.room(2);
        char high = char(p[i] >> 8), low = char(p[i] & 0xFF);
        highFirst ? out.put(high, low) : out.put(low, high);
    }
    return n;
}

} // namespace tolvane::babel
