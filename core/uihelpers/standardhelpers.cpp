#include "core/uihelpers/standardhelpers.h"

#include <QPushButton>

#include "core/uihelpers/enterkeynavigator.h"
#include "core/uihelpers/focushighlighter.h"
#include "platform/ui/formwindow.h"
#include "platform/ui/window.h"

namespace odv::uihelpers {

AttachedHelpers attachStandardHelpers(QWidget& window, bool enterNavigation)
{
    AttachedHelpers h;
    h.highlighter = new FocusHighlighter(&window);
    h.navigator = new EnterKeyNavigator(&window);
    h.highlighter->init(standardHighlightSettings());
    // Enter presses the focused button in every window, as operators know it from other desktop
    // programs; only the windows that navigate move through their fields with it.
    if (enterNavigation) h.navigator->init(false);
    else h.navigator->initButtons();
    return h;
}

void attachStandardHelpers(ui::ProcedureWindow& window)
{
    // A form's OK, Cancel and Help take no navigation keys (Enter still presses them).
    if (auto* form = qobject_cast<ui::FormWindow*>(&window))
        for (auto b : {ui::FormWindow::OkButton, ui::FormWindow::CancelButton, ui::FormWindow::HelpButton})
            excludeFromEnterNavigation(form->button(b));
    attachStandardHelpers(window, window.usesEnterNavigation());
}

} // namespace odv::uihelpers
