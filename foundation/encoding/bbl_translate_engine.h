#pragma once

#include "foundation/encoding/bbl_smart_base.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace tolvane::babel {

// An engine from strings of type From to strings of type To (std::string for
// bytes, std::u16string for UTF-16 units). Derived engines say how a run of
// source units converts; this class keeps the buffers and the protocol.
template <class From, class To>
class bbl_translate_engine : public bbl_smart_base {
public:
    using from_unit = typename From::value_type;
    using to_unit = typename To::value_type;
    using source_view = std::basic_string_view<from_unit>;

    // Appends source text to the input buffer.
    void put(source_view text) { m_input.append(text); }
    const From& input() const { return m_input; }
    const To& output() const { return m_output; }
    // Makes room for n more output units ahead of a long conversion.
    void reserveOutput(size_t n) { m_output.reserve(m_output.size() + n); }
    // Empties the output buffer, keeping its storage for the next output.
    void clearOutput() { m_output.clear(); }
    To takeOutput()
    {
        To out = std::move(m_output);
        m_output.clear();
        return out;
    }

    void translate() override
    {
        reserveFor(m_input.size());
        size_t used = convert(m_input.data(), m_input.size());
        m_input.erase(0, used);
    }

    void flush() override
    {
        translate();
        finish(m_input.data(), m_input.size());
        m_input.clear();
    }

    void clear() override
    {
        m_input.clear();
        m_output.clear();
        reset();
    }

    // A whole text at once: put, translate, flush and takeOutput, without
    // first copying the text into the input buffer.
    To translateAll(source_view text)
    {
        if (m_input.empty()) {
            reserveFor(text.size());
            size_t used = convert(text.data(), text.size());
            m_input.assign(text.substr(used));
        } else {
            put(text);
        }
        flush();
        return takeOutput();
    }

protected:
    // Converts from the start of the n units at p and returns how many it
    // consumed; an incomplete sequence at the end is left unconsumed.
    virtual size_t convert(const from_unit* p, size_t n) = 0;
    // Ends the text; the n units at p are what convert left. By default each
    // becomes one replacement text.
    virtual void finish(const from_unit* p, size_t n)
    {
        (void)p;
        m_output.append(n, to_unit('?'));
    }
    // Returns the mode fields to ASCII.
    virtual void reset() {}
    // Output units that n source units usually give at most.
    virtual size_t outputBound(size_t n) const { return n; }

    // Collects output in a fixed local buffer and appends it to the output
    // buffer in chunks of at most 1000 units, so that converting makes no
    // allocation per character.
    class writer {
    public:
        static constexpr size_t capacity = 1000;

        explicit writer(To& out) : m_out(out) {}
        writer(const writer&) = delete;
        writer& operator=(const writer&) = delete;
        ~writer() { drain(); }

        // Makes room for k more units.
        void room(size_t k)
        {
            if (m_used + k > capacity)
                drain();
        }
        void put(to_unit u) { m_buf[m_used++] = unit(u); }
        void put(to_unit a, to_unit b)
        {
            m_buf[m_used] = unit(a);
            m_buf[m_used + 1] = unit(b);
            m_used += 2;
        }
        // Copies the run of units below 0x80 at the start of the n units at
        // p and returns its length.
        template <class Unit>
        size_t putAscii(const Unit* p, size_t n)
        {
            size_t k = 0;
            while (k < n) {
                if (m_used == capacity)
                    drain();
                size_t stop = std::min(n, k + (capacity - m_used));
                size_t start = k;
                while (k < stop && p[k] < 0x80)
                    ++k;
                for (size_t j = start; j < k; ++j)
                    m_buf[m_used + (j - start)] = unit(p[j]);
                m_used += k - start;
                if (k < stop)
                    break;
            }
            return k;
        }
        void putText(const char* text)
        {
            for (; *text; ++text)
                put(to_unit(*text));
        }
        void drain()
        {
            m_out.append(reinterpret_cast<const to_unit*>(m_buf), m_used);
            m_used = 0;
        }

    private:
        // Bytes are kept as char8_t, which unlike char aliases nothing, so
        // that storing one does not make the compiler reload the count.
        using unit = std::conditional_t<sizeof(to_unit) == 1, char8_t, to_unit>;

        To& m_out;
        size_t m_used = 0;
        unit m_buf[capacity];
    };

    From m_input;
    To m_output;

private:
    // One allocation for a whole text instead of one per doubling.
    void reserveFor(size_t n)
    {
        m_output.reserve(m_output.size() + outputBound(n));
    }
};

using bbl_bytes_to_bytes = bbl_translate_engine<std::string, std::string>;
using bbl_bytes_to_wide = bbl_translate_engine<std::string, std::u16string>;
using bbl_wide_to_bytes = bbl_translate_engine<std::u16string, std::string>;

} // namespace tolvane::babel
