/*
 * Handles the tags that reach the desktop and the input devices: dialog, window title, browser,
 * keys, pointer and right click. Most of them store a setting or pass a value on and return. The
 * dialog is different: it puts the script into STATUS_DIALOG, and the script goes on once the
 * close callback, or the failure path, ends that status.
 */
#include "core/CTolvane.h"

#include "core/script/CTolvaneVariables.h"
#include "foundation/EngineCharset.h"
#include "foundation/MultibyteString.h"
#include "platform/Numbers.h"
#include "shell/CDialog.h"
#include "shell/CGameWindow.h"
#include "shell/CTolvaneTouch.h"

#include <memory>
#include <vector>

namespace tolvane {

namespace {

// The fallback stands in for a missing attribute only; one that is present is read as a number
// whatever it holds.
int32_t intOr(const CScriptBlock& block, const std::string& key, int32_t fallback)
{
    return block.hasAttribute(key) ? atol32(block.getAttribute(key).c_str()) : fallback;
}

} // namespace

void CTolvane::tagDialog(CScriptBlock& block, bool)
{
    if (debugSkipTarget != 0)
        return;
    // The presence of the two attributes picks the kind of dialog: varname asks for a result,
    // textfield for a text entry.
    bool withResult = block.hasAttribute("varname");
    bool inputMode = block.hasAttribute("textfield");
    // The variable names are kept in members because the answer arrives after this block has gone
    // out of use.
    dialogResultVariable = block.getAttribute("varname");
    dialogTextVariable = block.getAttribute("textfield");
    dialogMaxLength = inputMode && block.hasAttribute("textfieldsize") ? atol32(block.getAttribute("textfieldsize").c_str()) : 0;
    input->reset();
    touch->setSuppressed(true);
    // The status must be set before the dialog opens: the callback ignores an answer in any other
    // status, so one given during open would be lost.
    setStatus(STATUS_DIALOG);
    int fontSize = intOr(block, "fontsize", 20);
    int minWidth = intOr(block, "minwidth", 240);
    bool desktopScale = block.hasAttribute("applydesktopscale") && block.getAttribute("applydesktopscale") != "0";
    // The callback may run after the core is gone, so it tests this token before it touches any
    // member.
    std::weak_ptr<char> alive = m_alive;
    auto closed = [this, alive](bool accepted, const std::string& text) {
        // A window button may have closed the dialog's wait already.
        if (alive.expired() || caret.status != STATUS_DIALOG)
            return;
        onDialogClosed(accepted ? 1 : 0, text);
    };
    std::shared_ptr<CDialog> box = dialog;
    // open returns true on failure, and a missing dialog counts as one. Without a game window the
    // dialog gets a null parent.
    bool failed = !box || box->open(window ? window->getHwnd() : nullptr, toUtf8(block.getAttribute("title")),
                                    toUtf8(block.getAttribute("message")), withResult, inputMode, closed, fontSize,
                                    minWidth, desktopScale);
    if (!failed)
        return;
    // No dialog will ever close: the wait ends now, as a cancel without text.
    reportTagError(1, block, "ダイアログを開けませんでした。");
    if (!dialogResultVariable.empty())
        variables->setInt(dialogResultVariable, 0);
    input->reset();
    touch->setSuppressed(false);
    // The callback may have ended the wait already, and leaving twice would leave whatever mode
    // came next.
    if (caret.status == STATUS_DIALOG)
        leaveMode();
}

void CTolvane::tagCaption(CScriptBlock& block, bool)
{
    if (window)
        window->setTitle(toUtf8(block.getAttribute("data")));
}

void CTolvane::tagOpenbrowser(CScriptBlock& block, bool)
{
    // One argument to the opener, never a command line; the desktop reads
    // names in UTF-8.
    services->openUrl(toUtf8(block.getAttribute("url")));
}

void CTolvane::tagKeyconfig(CScriptBlock& block, bool)
{
    if (!block.hasAttribute("role")) {
        reportTagError(1, block, "roleパラメータが必要です。");
        return;
    }
    int role = atol32(block.getAttribute("role").c_str());
    std::vector<int> codes;
    // "13,32" assigns two codes to the role; without the attribute an empty list is assigned.
    if (block.hasAttribute("keys")) {
        std::vector<std::string> items;
        splitString(block.getAttribute("keys"), ",", items, getEngineCharset());
        for (const std::string& item : items)
            codes.push_back(atol32(item.c_str()));
    }
    keyConfig->assignKeys(role, codes);
}

void CTolvane::tagMouse(CScriptBlock& block, bool)
{
    // The pointer moves only if both coordinates are given.
    if (block.hasAttribute("left") && block.hasAttribute("top"))
        input->setCursorPos(static_cast<float>(atol32(block.getAttribute("left").c_str())),
                            static_cast<float>(atol32(block.getAttribute("top").c_str())));
    if (block.hasAttribute("hide")) {
        cursorHidden = block.getAttribute("hide") != "0";
        services->setCursorVisible(!cursorHidden);
    }
    if (block.hasAttribute("autohide")) {
        mouseAutoHideDelay = atol32(block.getAttribute("autohide").c_str());
        // Turning the delay on counts idle time from the current frame, with 1 standing in for a
        // frame time of 0.
        if (mouseAutoHideDelay != 0)
            lastMouseMove = frameTime == 0 ? 1 : frameTime;
        else
            services->setCursorVisible(true);
    }
}

void CTolvane::tagRclick(CScriptBlock& block, bool)
{
    rclickAllowed = block.getAttribute("allow") != "0";
    // A missing file keeps the former one, unlike in tagAvoid, where each tag replaces both
    // settings.
    if (block.hasAttribute("file"))
        rclickFile = block.getAttribute("file");
}

void CTolvane::tagAvoid(CScriptBlock& block, bool)
{
    avoidFile = block.getAttribute("file");
    avoidWindowButton = atol32(block.getAttribute("windowbutton").c_str());
}

} // namespace tolvane
