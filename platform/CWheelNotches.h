#pragma once

namespace tolvane {

// Turns high-resolution wheel movement into whole notches: movement adds up
// per direction (turning back drops what the other direction had gathered),
// and every full step comes out as one notch.
class CWheelNotches {
public:
    // amount: notches, positive away from the user. Returns the signed
    // number of whole notches completed by this movement.
    int add(float amount);

private:
    float m_gathered = 0.0f;
};

} // namespace tolvane
