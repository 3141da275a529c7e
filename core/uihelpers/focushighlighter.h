#pragma once
// Focus highlighting: the field that has the focus is painted in a highlight colour with bold
// text, a frame is drawn around it and a marker to its left, so that the operator finds it at a
// glance on the weighbridge screens. The frame is red around a required field (see markRequired).
//
// The highlighter follows the application's focus; when the focus moves to another control of its
// window, the control highlighted so far gets back its own palette, font and background, and its
// frame and marker go. A control that cannot be highlighted (a button, a prompt, a tab bar, a
// control on a tool bar, an invisible control) takes the highlight away without getting one.
// Lists, drop-down lists and rich-text boxes keep their colours and get only the frame and marker.
// When the highlighted control moves or changes size (the window is maximised or laid out again),
// the frame and marker follow it.
//
// The frame and marker are painted by a widget placed beneath the control in the control's
// parent, so that the control itself covers the inside of the frame.
//
// There is no touch keyboard on this system; the setting that could start one is not kept.
//
// The highlighter is a child of its window and dies with it.

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QRect>
#include <QString>
#include <vector>

#include "core/uihelpers/controlkind.h"

#include <QWidget>

namespace odv::uihelpers {

class FocusMarks;

struct HighlightSettings {
    bool changeColor = true;                          // paint the focused control
    QColor backgroundColor{255, 255, 0};              // its fill colour
    bool useBoldText = true;
    QColor backgroundColorRequired{255, 255, 0};      // fill colour of a required control
    bool displayBox = true;                           // draw the frame
    QColor boxFillColor{255, 255, 0};
    QColor boxBorderColor{0, 0, 0};
    int boxSize = 2;                                  // frame margin, window layout units
    QColor boxFillColorRequired{255, 0, 0};
    QColor boxBorderColorRequired{0, 0, 0};
    bool displayIndicator = true;                     // draw the marker
    QColor indicatorColor{128, 128, 128};
    QString indicatorCharacter = QStringLiteral("\u00BB");  // "»"
    int indicatorOffset = 8;                          // marker distance left of the control, units
};

// The settings every window of the program uses.
HighlightSettings standardHighlightSettings();

// Marks a field as required: its frame is drawn in the required colours.
void markRequired(QWidget* control, bool required = true);
bool isRequired(const QWidget* control);

// Window layout units to pixels for a window: a horizontal unit is a quarter of the average
// character width of the window's font, a vertical unit an eighth of its line height.
int horizontalUnitsToPixels(const QWidget* window, int units);
int verticalUnitsToPixels(const QWidget* window, int units);

class FocusHighlighter : public QObject {
    Q_OBJECT
public:
    explicit FocusHighlighter(QWidget* window);
    ~FocusHighlighter() override;

    // Stores the settings (the marker is cut to two characters without trailing blanks) and
    // starts following the focus; highlights the window's focused control at once when there is
    // one. The highlighter does nothing before init().
    void init(const HighlightSettings& settings = standardHighlightSettings());
    // Control kinds that are never highlighted, on top of those that init() excludes.
    void addExcludedControlType(ControlKind kind);

    bool isEligible(const QWidget* control) const;
    // The control highlighted now, or null.
    QWidget* highlighted() const { return m_field; }
    // The widget painting the frame and marker (null before the first highlight).
    QWidget* marks() const;
    const HighlightSettings& settings() const { return m_settings; }

    static FocusHighlighter* of(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool owns(const QWidget* control) const;
    void focusChanged(QWidget* now);
    bool set(QWidget* control);
    void reset();
    bool saveControl(QWidget* control);
    void applyColor(bool on);
    void drawMarks(bool on);
    void placeMarks();

    QPointer<QWidget> m_window;
    HighlightSettings m_settings;
    std::vector<ControlKind> m_excludedTypes;
    bool m_inited = false;

    // A widget's own look: what painting changes and restoring puts back.
    struct Look {
        QPalette palette;
        bool ownPalette = false;
        QFont font;
        bool ownFont = false;
        bool autoFill = false;
        void save(const QWidget* w);
        void restore(QWidget* w) const;
    };

    // The highlighted control and its own look.
    QPointer<QWidget> m_field;
    bool m_painted = false;
    Look m_fieldLook;
    QPointer<QWidget> m_popupList;  // a combo box's list, which keeps its own look
    Look m_popupLook;
    QPointer<FocusMarks> m_marks;
    bool m_marksOn = false;
    QMetaObject::Connection m_fieldDestroyed;
};

} // namespace odv::uihelpers
