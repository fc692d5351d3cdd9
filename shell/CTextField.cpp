/*
 * Runs a text field in a container window of its own, placed over the main window's client area.
 * create() builds the container and its edit widget on the first call and only moves them on later
 * ones. Events reach onContainerEvent() first, which handles text, Enter and Alt keys itself and
 * answers false for the rest.
 */
#include "shell/CTextField.h"

#include "foundation/TimeHelpers.h"
#include "platform/CEditWidget.h"
#include "platform/CWidgetWindow.h"
#include "platform/IClock.h"
#include "platform/IWindowSystem.h"

namespace tolvane {

namespace {

// The field's font: a fixed-pitch Japanese face.
const char* FIELD_FONT = "ＭＳ ゴシック:spacing=mono";
constexpr int32_t ENTER_DELAY = 1000;

} // namespace

CTextField::CTextField(WindowHandle mainWindow) : m_mainWindow(mainWindow)
{
}

CTextField::~CTextField()
{
    // The container goes first because its filter calls back into this object.
    m_container.reset();
    m_edit.reset();
    m_changeCallback = nullptr;
    m_enterCallback = nullptr;
}

bool CTextField::create(int x, int y, int width, int height, const std::string& text)
{
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
    PlatformRect client;
    // True means failure, both from this call and from create() itself.
    if (IWindowSystem::current().getClientRect(m_mainWindow, client))
        return true;
    const int parentX = client.left;
    const int parentY = client.top;
    if (m_container) {
        m_container->move(parentX + x, parentY + y, width, height);
        m_edit->move(0, 0, width, height);
        m_container->getFont().load(FIELD_FONT, height);
    } else {
        auto container = std::make_unique<CWidgetWindow>();
        // The members are set only after this succeeds, so a failed create() can be tried again.
        if (container->create("", parentX + x, parentY + y, width, height, false))
            return true;
        m_creationTime = getTimeMs();
        container->getFont().load(FIELD_FONT, height);
        m_edit = std::make_shared<CEditWidget>(0, 0, width, height);
        container->add(m_edit);
        container->setFocus(m_edit.get());
        container->setFilter([this](const WidgetEvent& event, CWidget* focus) { return onContainerEvent(event, focus); });
        m_container = std::move(container);
    }
    // On a repeated call an empty text leaves what the edit already holds.
    if (!text.empty())
        m_edit->setText(text);
    m_container->render();
    return false;
}

std::string CTextField::getText() const
{
    return m_edit ? m_edit->getText() : std::string();
}

bool CTextField::onContainerEvent(const WidgetEvent& event, CWidget*)
{
    if (!m_edit)
        return false;
    if (event.type == WidgetEvent::TEXT_INPUT) {
        // One character at a time, each after the callback saw the text
        // from before it.
        for (char32_t code : decodeUtf8(event.text)) {
            // Typing "ab" after "x" reports "x" and then "xa"; the final "xab" is reported with
            // the next character or Enter.
            if (m_changeCallback)
                m_changeCallback(getText());
            WidgetEvent one = event;
            one.text = encodeUtf8(std::u32string(1, code));
            m_edit->handle(one, m_container->getFont());
        }
        m_container->render();
        return true;
    }
    if (event.type != WidgetEvent::KEY_DOWN)
        return false;
    if (event.alt) {
        // Alt keys never reach the edit: Alt+Enter switches no screen mode.
        if (event.key == VK_F4)
            IWindowSystem::current().postMessage({m_mainWindow, WM_DESTROY, 0, 0});
        return true;
    }
    if (event.key == VK_RETURN) {
        if (m_changeCallback)
            m_changeCallback(getText());
        // The text is reported on each Enter, but the enter callback runs only when more than 1000
        // ms have passed since the container was built. Moving the field does not restart that
        // time.
        if (clockDiff(getTimeMs(), m_creationTime) > ENTER_DELAY && m_enterCallback)
            m_enterCallback();
        return true;
    }
    return false;
}

} // namespace tolvane
