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
    if (enterNavigation) h.navigator = new EnterKeyNavigator(&window);
    h.highlighter->init(standardHighlightSettings());
    if (h.navigator) h.navigator->init(false);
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
