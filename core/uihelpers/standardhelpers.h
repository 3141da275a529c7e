#pragma once
// Attaching the per-window helpers the way every window of the program has them: focus
// highlighting with the standard settings on every window, Enter-key navigation on the windows
// that use it (forms, dialogs, report progress windows; lists do without), and Enter on a
// focused button pressing it in every window, lists included. The start-up installs
// attachStandardHelpers as the environment's attachHelpers hook (platform/ui/context.h), which the
// window base calls once the window's own initialisation is done: controls that the window marked
// with excludeFromEnterNavigation() (its OK, Cancel and Help buttons) are left alone by then.

class QWidget;

namespace odv::ui {
class ProcedureWindow;
}

namespace odv::uihelpers {

class EnterKeyNavigator;
class FocusHighlighter;

struct AttachedHelpers {
    FocusHighlighter* highlighter = nullptr;
    EnterKeyNavigator* navigator = nullptr;  // without navigation: Enter on its buttons only
};

// Both helpers become children of the window and die with it.
AttachedHelpers attachStandardHelpers(QWidget& window, bool enterNavigation);
void attachStandardHelpers(ui::ProcedureWindow& window);

} // namespace odv::uihelpers
