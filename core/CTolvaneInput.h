#pragma once

#include "shell/CInput.h"

#include <array>
#include <cstdint>

namespace tolvane {

// The core's input object: per-frame answers that Lua can force for any key
// code 0-319, global capture, and a one-finger touch standing in for the
// left button.
class CTolvaneInput : public CInput {
public:
    enum : int {
        OVERRIDE_KEYS = 320,
        // Bits of an override; an override without OVERRIDE_SET is none.
        OVERRIDE_SET = 1 << 0,
        OVERRIDE_PUSH = 1 << 1,
        OVERRIDE_DOWN = 1 << 2,
        OVERRIDE_DOWN_EDGE = 1 << 3,
        OVERRIDE_UP_EDGE = 1 << 4,
        OVERRIDE_DECIDE = 1 << 5,
    };

    explicit CTolvaneInput(WindowHandle window);

    // Then forgets every override: they hold for one frame.
    void update(uint32_t now) override;
    bool isPush(int key) override;
    bool isDown(int key) override;
    bool isDownEdge(int key) override;
    bool isUpEdge(int key) override;
    bool isDecide(int key) override;
    bool isActive() override;

    // bits: OVERRIDE_* answers; 0 removes the override. Other keys are ignored.
    virtual void setOverride(int key, int bits);
    virtual int getOverride(int key) const;
    virtual void setGlobalCapture(bool on) { m_globalCapture = on; }
    virtual bool isGlobalCapture() const { return m_globalCapture; }

protected:
    // The base class's answer to one of the five questions.
    enum QUESTION { PUSH, DOWN, DOWN_EDGE, UP_EDGE, DECIDE };
    bool baseAnswer(QUESTION question, int key);
    bool answer(QUESTION question, int key);

    std::array<int, OVERRIDE_KEYS> m_override{};
    int m_queryDepth = 0;
    bool m_globalCapture = false;
};

} // namespace tolvane
