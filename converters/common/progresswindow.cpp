/*
 * Shows how far a running conversion has got. The copy holds the thread, so counted() and
 * buildingKeys() change the labels and then paint through redraw() themselves instead of waiting
 * for the event loop.
 */
#include "converters/common/progresswindow.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>

#include "platform/types/picture.h"

namespace odv::conv {

ProgressWindow::ProgressWindow(bool showsBuildingKeys, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_showsBuildingKeys(showsBuildingKeys)
{
    setWindowTitle(QStringLiteral("Converting File"));
    auto* grid = new QGridLayout(this);
    m_convertText = new QLabel(QStringLiteral("Converting Record #:"), this);
    m_count = new QLabel(this);
    m_count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Room for eight digits, so the column keeps its width while the count grows.
    m_count->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00000000")));
    grid->addWidget(m_convertText, 0, 0);
    grid->addWidget(m_count, 0, 1);
    if (m_showsBuildingKeys) {
        m_buildText = new QLabel(QStringLiteral("Building Keys"), this);
        m_buildText->hide();
        grid->addWidget(m_buildText, 1, 0, 1, 2);
    }
    m_count->setText(Picture(QStringLiteral("n8")).format(int64_t(0)));
    m_sinceDrawn.start();
}

void ProgressWindow::counted(int64_t records)
{
    static const Picture counter(QStringLiteral("n8"));
    m_count->setText(counter.format(records));
    redraw(false);
}

void ProgressWindow::buildingKeys()
{
    // The second line's label is created only when this flag is set, so returning here also keeps
    // the null m_buildText from being used.
    if (!m_showsBuildingKeys) return;
    m_convertText->hide();
    m_count->hide();
    m_buildText->show();
    redraw(true);
}

QString ProgressWindow::counterText() const
{
    return m_count->text();
}

bool ProgressWindow::buildingKeysShown() const
{
    // isHidden() reads the label's own state, so the answer holds even when the window itself is
    // not on the screen.
    return m_buildText && !m_buildText->isHidden();
}

void ProgressWindow::redraw(bool always)
{
    // Drawing every record would cost more than the copy; a few times a second is what the eye sees.
    if (!always && m_sinceDrawn.elapsed() < 50) return;
    // With the last drawing 30 ms ago only the label's text has changed; at 50 ms or more the
    // window is painted again.
    m_sinceDrawn.restart();
    if (!isVisible()) return;
    repaint();
    // Let the window system show what was drawn; the operator's input waits until the end.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace odv::conv
