/*
 * Highlights the focused field of one window and undoes it when the focus moves on. After init(),
 * each application focus change reaches focusChanged(), which maps the widget to its control,
 * calls reset() to put the old field back, then set() to save the new field's look, paint it and
 * place the marks. That order matters because the saved look must be the unpainted one. m_field is
 * the field being followed, m_painted says whether its saved look has to be restored, and
 * m_marksOn whether the marks should follow it. An event filter on the field keeps the marks in
 * step with its position and visibility.
 */
#include "core/uihelpers/focushighlighter.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QMdiSubWindow>
#include <QPainter>
#include <QWidget>
#include <algorithm>

namespace odv::uihelpers {

namespace {

constexpr const char* kRequiredProperty = "odvRequired";

} // namespace

// Paints the frame around the highlighted control and the marker to its left. It lies beneath
// the control in the control's parent; the control covers the inside of the frame.
class FocusMarks : public QWidget {
public:
    explicit FocusMarks(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("FocusMarks"));
        // The widget reaches beyond the control, so mouse events over the frame and marker must
        // pass to what lies beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

    // Geometry in the parent's coordinates.
    QRect box;
    QRect marker;
    bool showBox = false;
    bool showMarker = false;
    QColor fill;
    QColor border;
    QColor markerColor;
    QString markerText;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The rectangles are in the parent's coordinates; shifting by the widget's own position
        // lets them be drawn unchanged.
        p.translate(-pos());
        if (showBox) {
            p.setPen(border);
            p.setBrush(fill);
            // A one-pixel outline extends one pixel past the rectangle's width and height, so a
            // 100 x 20 box is drawn as 99 x 19 to fit inside the widget.
            p.drawRect(box.adjusted(0, 0, -1, -1));
        }
        if (showMarker) {
            p.setPen(markerColor);
            p.drawText(marker, Qt::AlignLeft | Qt::AlignVCenter, markerText);
        }
    }
};

HighlightSettings standardHighlightSettings() { return HighlightSettings{}; }

void markRequired(QWidget* control, bool required)
{
    if (control) control->setProperty(kRequiredProperty, required);
}

bool isRequired(const QWidget* control) { return control && control->property(kRequiredProperty).toBool(); }

int horizontalUnitsToPixels(const QWidget* window, int units)
{
    if (units <= 0) return 0;
    const QFontMetrics fm(window ? window->font() : QApplication::font());
    // With an average character width of 6, 2 units give 2 * 6 / 4 = 3 pixels. A positive size
    // never shrinks below one pixel.
    return std::max(1, qRound(units * fm.averageCharWidth() / 4.0));
}

int verticalUnitsToPixels(const QWidget* window, int units)
{
    if (units <= 0) return 0;
    const QFontMetrics fm(window ? window->font() : QApplication::font());
    // With a font height of 16, 2 units give 2 * 16 / 8 = 4 pixels.
    return std::max(1, qRound(units * fm.height() / 8.0));
}

void FocusHighlighter::Look::save(const QWidget* w)
{
    palette = w->palette();
    // palette() and font() also return inherited values; these attributes tell whether the widget
    // had set its own, which restore() needs to know.
    ownPalette = w->testAttribute(Qt::WA_SetPalette);
    font = w->font();
    ownFont = w->testAttribute(Qt::WA_SetFont);
    autoFill = w->autoFillBackground();
}

void FocusHighlighter::Look::restore(QWidget* w) const
{
    // A widget that had no palette or font of its own goes back to inheriting them.
    w->setPalette(ownPalette ? palette : QPalette());
    w->setFont(ownFont ? font : QFont());
    w->setAutoFillBackground(autoFill);
}

FocusHighlighter::FocusHighlighter(QWidget* window) : QObject(window), m_window(window)
{
    setObjectName(QStringLiteral("FocusHighlighter"));
}

// The marks widget is a child of the field's parent, not of the highlighter, so it has to be
// deleted here. The pointer is already null if that parent went first.
FocusHighlighter::~FocusHighlighter() { delete m_marks.data(); }

FocusHighlighter* FocusHighlighter::of(const QWidget* window)
{
    return window ? window->findChild<FocusHighlighter*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QWidget* FocusHighlighter::marks() const { return m_marks; }

void FocusHighlighter::init(const HighlightSettings& settings)
{
    m_settings = settings;
    QString marker = settings.indicatorCharacter;
    while (marker.endsWith(QLatin1Char(' '))) marker.chop(1);
    // Blanks are cut before the length, so "abc  " becomes "ab".
    m_settings.indicatorCharacter = marker.left(2);
    // Everything but the fields the operator types into or chooses in.
    for (ControlKind k : {ControlKind::Other, ControlKind::Button, ControlKind::Prompt, ControlKind::Group,
                          ControlKind::Sheet, ControlKind::Progress})
        addExcludedControlType(k);
    // A later call replaces the settings but must not connect a second time, or each focus change
    // would be handled twice.
    if (!m_inited) {
        m_inited = true;
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
            connect(app, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusChanged(now); });
    }
    // A field may already have the focus, and no signal would come for it. m_inited must be set by
    // now, since focusChanged() ignores calls before that; a null focus widget is ignored as well.
    if (m_window) focusChanged(m_window->focusWidget());
}

void FocusHighlighter::addExcludedControlType(ControlKind kind)
{
    if (std::find(m_excludedTypes.begin(), m_excludedTypes.end(), kind) == m_excludedTypes.end())
        m_excludedTypes.push_back(kind);
}

// Walks up the parents until it meets this window. The window itself does not count as one of its
// controls.
bool FocusHighlighter::owns(const QWidget* control) const
{
    if (!control || !m_window || control == m_window) return false;
    for (const QWidget* p = control->parentWidget(); p; p = p->parentWidget()) {
        if (p == m_window) return true;
        // A window within this one (an MDI child of the frame) highlights its own fields.
        if (p->isWindow() || qobject_cast<const QMdiSubWindow*>(p) || FocusHighlighter::of(p)) return false;
    }
    return false;
}

bool FocusHighlighter::isEligible(const QWidget* control) const
{
    if (!owns(control)) return false;
    if (onToolBar(control) || !control->isVisible()) return false;
    return std::find(m_excludedTypes.begin(), m_excludedTypes.end(), controlKind(control)) == m_excludedTypes.end();
}

void FocusHighlighter::focusChanged(QWidget* now)
{
    // A null widget means that the application lost the focus; the field then keeps its highlight,
    // as it does when the focus goes to a control this highlighter does not own.
    if (!m_inited || !now) return;
    QWidget* control = controlOf(now);
    if (!owns(control)) return;
    // Must precede set(): saving first would record the highlight colours as the field's own look
    // when the same control gets the focus again.
    reset();
    set(control);
}

bool FocusHighlighter::saveControl(QWidget* control)
{
    const bool eligible = isEligible(control);
    // Lets go of the previous field when another one takes over or when the control cannot be
    // highlighted. The same eligible control keeps its filter and connection and only has its look
    // saved again.
    if (m_field && (m_field != control || !eligible)) {
        m_field->removeEventFilter(this);
        disconnect(m_fieldDestroyed);
        m_field = nullptr;
    }
    if (!eligible) return false;
    if (!m_field) {
        m_field = control;
        control->installEventFilter(this);
        // The connection is kept so that it can be cut on a change of field; otherwise the death
        // of an earlier field would clear the state of the current one.
        m_fieldDestroyed = connect(control, &QObject::destroyed, this, [this] {
            // Nothing is left to restore; the next field starts afresh.
            m_painted = false;
            m_marksOn = false;
            if (m_marks) m_marks->hide();
        });
    }
    m_fieldLook.save(control);
    return true;
}

bool FocusHighlighter::set(QWidget* control)
{
    if (!saveControl(control)) return false;
    applyColor(true);
    drawMarks(true);
    return m_field && m_field->isVisible();
}

void FocusHighlighter::reset()
{
    applyColor(false);
    drawMarks(false);
}

void FocusHighlighter::applyColor(bool on)
{
    if (!m_field) return;
    const ControlKind kind = controlKind(m_field);
    // These kinds are never painted, so both directions can return here; of the combo boxes only
    // the editable ones get further.
    if (kind == ControlKind::List || kind == ControlKind::DropList || kind == ControlKind::RichTextBox) return;
    if (!m_settings.changeColor) return;
    if (!on) {
        if (!m_painted) return;
        m_fieldLook.restore(m_field);
        if (m_popupList) m_popupLook.restore(m_popupList);
        m_popupList = nullptr;
        m_painted = false;
        return;
    }
    // A second pass would save the popup list's look while the combo box is already painted.
    if (m_painted) return;
    // A combo box's list keeps its own look: read it before and write it back after.
    m_popupList = nullptr;
    if (auto* combo = qobject_cast<QComboBox*>(m_field.data())) {
        m_popupList = combo->view();
        if (m_popupList) m_popupLook.save(m_popupList);
    }
    const QColor fill = isRequired(m_field) ? m_settings.backgroundColorRequired : m_settings.backgroundColor;
    QPalette pal = m_field->palette();
    // Check boxes and radio buttons show the Window colour behind their text, and only when the
    // background is filled; the other kinds fill their field with Base.
    if (kind == ControlKind::Check || kind == ControlKind::Radio) {
        pal.setColor(QPalette::Window, fill);
        m_field->setAutoFillBackground(true);
    } else {
        pal.setColor(QPalette::Base, fill);
    }
    m_field->setPalette(pal);
    if (m_settings.useBoldText) {
        QFont f = m_field->font();
        f.setWeight(QFont::Bold);
        m_field->setFont(f);
    }
    if (m_popupList) {
        // Every property given, so that nothing is taken over from the painted combo box.
        QPalette listPalette = m_popupLook.palette;
        listPalette.setResolveMask(~QPalette::ResolveMask(0));
        QFont listFont = m_popupLook.font;
        listFont.setResolveMask(QFont::AllPropertiesResolved);
        m_popupList->setPalette(listPalette);
        m_popupList->setFont(listFont);
    }
    m_painted = true;
}

void FocusHighlighter::drawMarks(bool on)
{
    // Cleared first, so that each early return below leaves the marks switched off for
    // eventFilter().
    m_marksOn = false;
    if (!on) {
        if (m_marks) m_marks->hide();
        return;
    }
    if (!m_field || !m_field->parentWidget() || (!m_settings.displayBox && !m_settings.displayIndicator)) return;
    m_marksOn = true;
    placeMarks();
}

void FocusHighlighter::placeMarks()
{
    QWidget* parent = m_field ? m_field->parentWidget() : nullptr;
    if (!parent) return;
    // One marks widget serves all fields and changes parent with them. setParent() hides it;
    // setVisible() below brings it back.
    if (!m_marks) m_marks = new FocusMarks(parent);
    else if (m_marks->parentWidget() != parent) m_marks->setParent(parent);

    const bool required = isRequired(m_field);
    const QRect field = m_field->geometry();
    const int bx = horizontalUnitsToPixels(m_window, m_settings.boxSize);
    const int by = verticalUnitsToPixels(m_window, m_settings.boxSize);
    m_marks->showBox = m_settings.displayBox;
    m_marks->showMarker = m_settings.displayIndicator && !m_settings.indicatorCharacter.isEmpty();
    // A field at (100, 50) sized 80 x 20 with margins of 3 and 4 gives a box at (97, 46) sized 86
    // x 28.
    m_marks->box = m_settings.displayBox ? field.adjusted(-bx, -by, bx, by) : field;
    m_marks->fill = required ? m_settings.boxFillColorRequired : m_settings.boxFillColor;
    m_marks->border = required ? m_settings.boxBorderColorRequired : m_settings.boxBorderColor;
    m_marks->markerColor = m_settings.indicatorColor;
    m_marks->markerText = m_settings.indicatorCharacter;
    m_marks->setFont(m_window ? m_window->font() : parent->font());
    QRect area = m_marks->showBox ? m_marks->box : QRect();
    if (m_marks->showMarker) {
        const int offset = horizontalUnitsToPixels(m_window, m_settings.indicatorOffset);
        // A marker text wider than the offset gets its full width and runs on beneath the control
        // instead of being clipped.
        const int width = std::max(offset, QFontMetrics(m_marks->font()).horizontalAdvance(m_marks->markerText));
        m_marks->marker = QRect(field.left() - offset, field.top(), width, field.height());
        // Uniting with the empty rectangle yields the marker alone when no frame is shown.
        area = area.united(m_marks->marker);
    }
    m_marks->setGeometry(area);
    // Beneath every control of the parent, as if drawn on the window's background.
    m_marks->lower();
    m_marks->setVisible(m_field->isVisible());
    // The geometry may be unchanged while colours or text differ, so a repaint is requested
    // explicitly.
    m_marks->update();
}

bool FocusHighlighter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_field) return false;
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ParentChange:
    case QEvent::Show:
        if (m_marksOn) placeMarks();
        break;
    case QEvent::Hide:
        // m_marksOn stays set, so a later Show event places the marks again.
        if (m_marks) m_marks->hide();
        break;
    default:
        break;
    }
    // The filter only observes; the field still receives each event.
    return false;
}

} // namespace odv::uihelpers
