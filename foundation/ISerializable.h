#pragma once

namespace tolvane {

class CSerializer;

// An object that writes its fields into the keyed archive and reads them
// back with the same keys.
class ISerializable {
public:
    virtual ~ISerializable() = default;
    virtual void save(CSerializer& archive) const = 0;
    virtual void load(CSerializer& archive) = 0;
};

} // namespace tolvane
