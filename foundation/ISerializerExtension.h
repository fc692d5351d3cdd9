#pragma once

#include <any>
#include <memory>
#include <vector>

namespace tolvane {

class CSerializer;

// Writes and reads values of types the archive does not know. The archive
// offers such a value to every registered extension in turn.
class ISerializerExtension {
public:
    virtual ~ISerializerExtension() = default;
    // True when the value is of this extension's type and was written.
    virtual bool saveAny(CSerializer& archive, const std::any& value) = 0;
    // True when the value is of this extension's type and was read into it.
    virtual bool loadAny(CSerializer& archive, std::any& value) = 0;

    // The process-wide list of extensions (main thread only).
    static std::vector<std::shared_ptr<ISerializerExtension>>& getExtensions();
};

} // namespace tolvane
