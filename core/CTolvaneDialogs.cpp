#include "core/CTolvane.h"

#include "core/script/CTolvaneVariables.h"
#include "foundation/EngineCharset.h"
#include "foundation/MultibyteString.h"
#include "shell/CTolvaneTouch.h"

namespace tolvane {

void CTolvane::onDialogClosed(int32_t result, const std::string& text)
{
    if (!dialogResultVariable.empty())
        variables->setInt(dialogResultVariable, result);
    if (!dialogTextVariable.empty()) {
        std::string value = fromUtf8(text);
        // A negative maximum is no maximum.
        if (dialogMaxLength > 0)
            value = substringByCharacters(value, 0, dialogMaxLength, getEngineCharset());
        variables->setString(dialogTextVariable, value);
    }
    // The input that closed the dialog is not the scenario's.
    input->reset();
    touch->setSuppressed(false);
    leaveMode();
}

void CTolvane::setVariableFromUtf8(const std::string& name, const std::string& text)
{
    variables->setString(name, fromUtf8(text));
}

void CTolvane::onTextEntryEnd()
{
    // The entry's objects issued this call; they go at the next update.
    deferredCalls.push_back([this] { textEntryField.reset(); });
    deferredCalls.push_back([this] { textEntryWindow.reset(); });
    leaveMode();
}

} // namespace tolvane
