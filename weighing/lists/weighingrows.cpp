#include "weighing/lists/weighingrows.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSpinBox>
#include <QTableView>

#include "core/startup/globals.h"
#include "core/tables/tables.h"
#include "platform/ui/context.h"
#include "platform/ui/listwindow.h"
#include "platform/ui/lookup.h"
#include "weighing/settings/podesibrojkopija.h"

namespace odv::weighing {

void readWeighingNames(ui::Context& context, const Odvage& o)
{
    ui::readRelated(context, tables().KUL, KUL_BySh_Kul, QStringLiteral("SH_KUL"), o.SH_KUL);
    ui::readRelated(context, tables().KOM, KOM_BySh_Kom, QStringLiteral("SH_KOM"), o.VLASNIK);
    ui::readRelated(context, tables().AKO, AKO_BySh_Kom, QStringLiteral("SH_KOM"), o.DOVEZAO);
}

namespace {

QIcon drawnIcon(int icon)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor blue(0, 0, 200);
    switch (icon) {
    case OdvageRow::RejectedIncomplete:
        p.setPen(QPen(QColor(220, 0, 0), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
        break;
    case OdvageRow::Incomplete:
        p.fillRect(QRectF(2, 6, 12, 4), blue);
        break;
    case OdvageRow::Complete: {
        p.setPen(QPen(blue, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF mark[] = {QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 3.5)};
        p.drawPolyline(mark, 3);
        break;
    }
    default:
        break;
    }
    p.end();
    return QIcon(pm);
}

} // namespace

QIcon weighingRowIcon(int icon)
{
    // Made once: the same icon on every row and in every list. Kept to the program's end, never
    // destroyed after the application that drew them.
    static const QIcon* const icons = new QIcon[4]{QIcon(), drawnIcon(OdvageRow::RejectedIncomplete),
                                                   drawnIcon(OdvageRow::Incomplete), drawnIcon(OdvageRow::Complete)};
    return icon >= OdvageRow::RejectedIncomplete && icon <= OdvageRow::Complete ? icons[icon] : QIcon();
}

ui::RowStyle weighingRowStyle(const Odvage& o)
{
    ui::RowStyle s;
    if (isOutbound(o.DP)) {
        // Red text; highlighted, a red bar with the list's own text colour.
        s.text = QColor(255, 0, 0);
        s.selectedBackground = QColor(255, 0, 0);
    }
    return s;
}

int addWeighingIconColumn(ui::ListWindow& list, const QString& header, const OdvageRow& row)
{
    const int column = int(list.columns().size());
    list.addColumn(header, [] { return QString(); }, Qt::AlignLeft)
        .withIcon([&row] { return weighingRowIcon(row.icon); })
        .withWidth(ui::dialogUnits(list, 4) + 18);
    return column;
}

OdvageRow FormirajRedOdvage(const Odvage& o)
{
    OdvageRow r;
    const bool weighed = !o.BRUTO.isZero() && !o.TARA.isZero();
    if (weighed) {
        r.JusNeto = o.JUSNETO.rounded(2);
        r.Razlika = (o.JUSNETO - o.NETO).rounded(0);
        r.Neto = int32_t((o.BRUTO - o.TARA).toInt64Truncated());
    }
    // The percentage is of the rounded difference; a zero net has none.
    if (!o.NETO.isZero()) r.ProcRazlika = Decimal::divide(r.Razlika * Decimal::fromInt(100), o.NETO, 2);
    if (!weighed && o.STATUS == 0) r.icon = OdvageRow::Incomplete;
    else if (!weighed && o.STATUS == 1) r.icon = OdvageRow::RejectedIncomplete;
    else r.icon = OdvageRow::Complete;
    return r;
}

QSpinBox* addCertificateCopies(ui::ListWindow& list, QHBoxLayout* row)
{
    auto* label = new QLabel(QStringLiteral("Broj kopija"), &list);
    row->addWidget(label);
    auto* copies = new QSpinBox(&list);
    label->setBuddy(copies);
    copies->setObjectName(QStringLiteral("BrojKopija"));
    copies->setRange(0, 9);
    copies->setKeyboardTracking(false);
    PrintSettingsInForce& inForce = PrintSettingsInForce::instance();
    inForce.refresh();
    copies->setValue(globals().BrojKopija);
    QObject::connect(copies, &QSpinBox::valueChanged, &list, [&list](int v) {
        globals().BrojKopija = int16_t(v);
        PrintSettingsInForce::instance().announce();
        list.view()->setFocus();
    });
    // The box shows the count the next certificate prints with, whoever changed it. A count
    // being typed into it stays until the operator accepts or leaves it; then the box shows what
    // is in force, also when it changed elsewhere while the box had the focus (the file is read
    // by then, so nothing later would bring that change to the box).
    auto showInForce = [copies] {
        if (copies->value() == globals().BrojKopija) return;
        const QSignalBlocker quiet(copies);
        copies->setValue(globals().BrojKopija);
    };
    QObject::connect(&inForce, &PrintSettingsInForce::changed, copies, [copies, showInForce] {
        if (copies->hasFocus() && copies->cleanText() != QString::number(copies->value())) return;
        showInForce();
    });
    // Coming back to the list: a save on another workstation that no watch reported (a shared
    // folder on another machine) is read then.
    QObject::connect(qApp, &QApplication::focusChanged, copies, [&list](QWidget* old, QWidget* now) {
        if (now && list.isAncestorOf(now) && !(old && list.isAncestorOf(old))) PrintSettingsInForce::instance().refresh();
    });
    QObject::connect(copies, &QSpinBox::editingFinished, &list, [&list, showInForce] {
        showInForce();
        list.view()->setFocus();
    });
    row->addWidget(copies);
    return copies;
}

} // namespace odv::weighing
