#include "core/uihelpers/standardhelpers.h"

#include "core/uihelpers/enterkeynavigator.h"
#include "core/uihelpers/focushighlighter.h"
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

void attachStandardHelpers(ui::ProcedureWindow& window) { attachStandardHelpers(window, window.usesEnterNavigation()); }

} // namespace odv::uihelpers
