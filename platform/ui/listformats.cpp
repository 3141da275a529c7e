// The list window's formats, kept in "Odvage.INI": per sort order, "SortOrder<n>" = the columns
// in the order shown, each as "column:width", with ":h" added for a hidden column. Named formats
// of a sort order are kept as "SortOrder<n>.<name>" in the same section.

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>

#include "platform/ini/inifile.h"
#include "platform/ui/listview.h"
#include "platform/ui/listwindow.h"

namespace odv::ui {

// Turns the header's state (column order, widths, hidden flags) into text and back, and keeps that
// text under the procedure's name. currentFormat writes what applyFormatText reads; the latter
// checks the whole text before it touches the header, so applyFormat can fall back to
// defaultFormat. m_hiddenWidths carries a hidden column's width between hiding, saving and
// showing. applyFormat sets m_formatTab, from which formatKey builds the key, so it has to run
// before a tab's format is saved or looked up.
int ListWindow::numberingWidth(const Column& c) const
{
    if (c.text || !c.field.isValid() || c.picture.kind() != Picture::Kind::Number) return 0;
    const store::TableDecl& table = c.field.table->decl();
    // Only the last component of an auto-numbered key counts as the number; the components before
    // it do not match, and their columns get 0.
    const bool numbered = std::any_of(table.keys.begin(), table.keys.end(), [&](const store::KeyDecl& k) {
        return k.autoNumber && !k.components.empty() && k.components.back().field == c.field.field;
    });
    if (!numbered) return 0;
    int64_t largest = 0;
    switch (c.field.decl().type) {
    case store::FieldType::Byte: largest = 255; break;
    case store::FieldType::Short: largest = 32767; break;
    case store::FieldType::Long: largest = 2147483647; break;
    case store::FieldType::ULong: largest = 4294967295LL; break;
    default: return 0;
    }
    // Measured from the type's largest value, not from the rows: a Short column is measured with
    // 32767 as its picture writes it, blanks trimmed, plus 16 pixels.
    return m_view->fontMetrics().horizontalAdvance(c.picture.formatWhole(Decimal::fromInt(largest)).trimmed()) + 16;
}

QString ListWindow::formatKey() const
{
    // Tab 0 gives "SortOrder1". The key follows m_formatTab, not m_tab: after a tab change, a save
    // still goes to the order whose layout the header holds until applyFormat runs.
    return QStringLiteral("SortOrder%1").arg(m_formatTab + 1);
}

QString ListWindow::currentFormat() const
{
    QHeaderView* h = m_view->horizontalHeader();
    QStringList parts;
    // The place in the text is the visual position, the number is the logical column. Column 2
    // moved to the front and column 0 hidden gives, for example, "2:80,0:60:h,1:120".
    for (int v = 0; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        // A hidden section has no size of its own: keep the width it had when shown.
        const int width = h->isSectionHidden(logical) ? m_hiddenWidths.value(logical, m_defaultWidths[size_t(logical)])
                                                      : static_cast<View*>(m_view)->designedWidth(logical);
        QString part = QStringLiteral("%1:%2").arg(logical).arg(width);
        if (h->isSectionHidden(logical)) part += QLatin1String(":h");
        parts << part;
    }
    return parts.join(QLatin1Char(','));
}

void ListWindow::saveFormat()
{
    IniFile* ini = environment().ini;
    // With no tab's format applied the key would be wrong: -1 would give "SortOrder0".
    if (!ini || m_formatTab < 0 || m_columns.empty()) return;
    ini->setValue(procedureName(), formatKey(), currentFormat());
}

// Works in two passes, check and then apply, so false means that the header and m_hiddenWidths are
// unchanged.
bool ListWindow::applyFormatText(const QString& value)
{
    QHeaderView* h = m_view->horizontalHeader();
    const int n = viewColumns();
    struct Part {
        int column;
        int width;
        bool hidden;
    };
    std::vector<Part> layout;
    std::vector<bool> seen(size_t(n), false);
    int shown = 0;
    for (const QString& part : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList cw = part.split(QLatin1Char(':'));
        bool ok1 = false, ok2 = false;
        const int c = cw.value(0).toInt(&ok1);
        const int w = cw.value(1).toInt(&ok2);
        const bool hidden = cw.size() == 3 && cw[2] == QLatin1String("h");
        // The range of c is tested before seen[c] is read, so the order of these tests matters. A
        // missing width fails through ok2, since value(1) is then an empty string; "3:80:x" fails
        // as three pieces without "h".
        if ((cw.size() != 2 && !hidden) || !ok1 || !ok2 || c < 0 || c >= n || seen[size_t(c)] || w < 0 || w > 5000)
            return false;
        seen[size_t(c)] = true;
        shown += hidden ? 0 : 1;
        layout.push_back({c, w, hidden});
    }
    // Duplicates are already refused, so n parts name each column exactly once. With three columns
    // "0:50,1:60" is refused, as is a text that hides them all.
    if (int(layout.size()) != n || shown == 0) return false;
    m_hiddenWidths.clear();
    for (int v = 0; v < n; ++v) {
        const Part& p = layout[size_t(v)];
        // Filled from the left: the column wanted at v still stands at v or to its right, so a
        // move never disturbs the places already set. From 0,1,2 to 2,0,1 only the first move
        // changes anything.
        h->moveSection(h->visualIndex(p.column), v);
        h->setSectionHidden(p.column, false);
        h->resizeSection(p.column, p.width);
        if (p.hidden) {
            // setColumnShown and currentFormat take a hidden column's width from this map, not
            // from the header.
            m_hiddenWidths[p.column] = p.width;
            h->setSectionHidden(p.column, true);
        }
    }
    return true;
}

void ListWindow::applyFormat()
{
    m_formatTab = m_tab;
    IniFile* ini = environment().ini;
    const QString value = ini ? ini->value(procedureName(), formatKey()) : QString();
    // Without an INI file the text is empty, which is refused as showing no column, and the
    // default layout is used.
    if (!applyFormatText(value)) defaultFormat();
}

void ListWindow::defaultFormat()
{
    QHeaderView* h = m_view->horizontalHeader();
    m_hiddenWidths.clear();
    for (int c = 0; c < viewColumns() && c < int(m_defaultWidths.size()); ++c) {
        h->setSectionHidden(c, false);
        h->moveSection(h->visualIndex(c), c);
        h->resizeSection(c, m_defaultWidths[size_t(c)]);
    }
}

QStringList ListWindow::namedFormats() const
{
    QStringList out;
    IniFile* ini = environment().ini;
    if (!ini) return out;
    // The dot keeps other keys out: "SortOrder1." matches neither the plain "SortOrder1" nor
    // "SortOrder10.x".
    const QString prefix = formatKey() + QLatin1Char('.');
    for (const QString& k : ini->keys(procedureName()))
        if (k.startsWith(prefix, Qt::CaseInsensitive) && k.size() > prefix.size()) out << k.mid(prefix.size());
    out.sort(Qt::CaseInsensitive);
    return out;
}

bool ListWindow::saveNamedFormat(const QString& name)
{
    IniFile* ini = environment().ini;
    const QString n = name.trimmed();
    static const QString forbidden = QStringLiteral("=;[]");
    // These characters have a meaning of their own in an INI file, so a key holding them might not
    // read back as written.
    if (!ini || n.isEmpty() || std::any_of(n.begin(), n.end(), [](QChar c) { return forbidden.contains(c); })) return false;
    ini->setValue(procedureName(), formatKey() + QLatin1Char('.') + n, currentFormat());
    return true;
}

bool ListWindow::applyNamedFormat(const QString& name)
{
    IniFile* ini = environment().ini;
    if (!ini) return false;
    if (!applyFormatText(ini->value(procedureName(), formatKey() + QLatin1Char('.') + name.trimmed()))) return false;
    formatApplied();
    return true;
}

void ListWindow::setColumnShown(int column, bool shown)
{
    QHeaderView* h = m_view->horizontalHeader();
    // A column already in the wanted state is left alone; hiding it twice would overwrite its kept
    // width with 0.
    if (column < 0 || column >= h->count() || h->isSectionHidden(column) == !shown) return;
    if (!shown) {
        if (h->count() - h->hiddenSectionCount() <= 1) return;  // one column always stays
        // Read before hiding, because sectionSize gives 0 for a hidden section.
        m_hiddenWidths[column] = h->sectionSize(column);
        h->setSectionHidden(column, true);
    } else {
        h->setSectionHidden(column, false);
        // The default is looked up even when a kept width exists, so m_defaultWidths needs an
        // entry for this column.
        h->resizeSection(column, m_hiddenWidths.value(column, m_defaultWidths[size_t(column)]));
        m_hiddenWidths.remove(column);
    }
}

bool ListWindow::isColumnShown(int column) const
{
    return column >= 0 && column < viewColumns() && !m_view->horizontalHeader()->isSectionHidden(column);
}

void ListWindow::formatApplied()
{
    // A chosen format re-sorts the list: by the tab's own order again.
    if (m_sortColumn >= 0) sortByColumn(-1);
    else refresh();
}

QDialog* ListWindow::formatSetup()
{
    // The dialog deletes itself on close, so this test relies on m_formatDialog being null
    // afterwards.
    if (m_formatDialog) {
        m_formatDialog->raise();
        return m_formatDialog;
    }
    auto* dlg = new QDialog(this);
    dlg->setObjectName(QStringLiteral("formatSetup"));
    dlg->setWindowTitle(QStringLiteral("Format Setup"));
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dlg);
    std::vector<QCheckBox*> boxes;
    QHeaderView* h = m_view->horizontalHeader();
    // Boxes follow the order on screen, hidden columns included, so each carries its logical
    // column as a property.
    for (int v = 0; v < h->count(); ++v) {
        const int c = h->logicalIndex(v);
        const QString header = m_model->headerData(c, Qt::Horizontal).toString();
        auto* box = new QCheckBox(QString(header).replace(QLatin1Char('\n'), QLatin1Char(' ')), dlg);
        box->setObjectName(QStringLiteral("column%1").arg(c));
        box->setChecked(!h->isSectionHidden(c));
        box->setProperty("column", c);
        layout->addWidget(box);
        boxes.push_back(box);
    }
    auto* nameRow = new QHBoxLayout;
    auto* name = new QLineEdit(dlg);
    name->setObjectName(QStringLiteral("formatName"));
    name->setMaxLength(30);
    auto* prompt = new QLabel(QStringLiteral("&Name:"), dlg);
    prompt->setBuddy(name);
    nameRow->addWidget(prompt);
    nameRow->addWidget(name);
    layout->addLayout(nameRow);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dlg);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, dlg, [this, dlg, boxes, name] {
        bool any = false;
        for (QCheckBox* b : boxes) any = any || b->isChecked();
        if (!any) {
            QApplication::beep();
            return;
        }
        // Showing comes before hiding because setColumnShown keeps the last visible column. If
        // only column 0 is visible and the user swaps it for column 1, hiding first would be
        // refused and both would end up shown.
        for (QCheckBox* b : boxes)
            if (b->isChecked()) setColumnShown(b->property("column").toInt(), true);
        for (QCheckBox* b : boxes)
            if (!b->isChecked()) setColumnShown(b->property("column").toInt(), false);
        // Both saves read the header, so they come after the boxes have been applied to it.
        if (!name->text().trimmed().isEmpty()) saveNamedFormat(name->text());
        saveFormat();
        formatApplied();
        dlg->accept();
    });
    m_formatDialog = dlg;
    // Modeless: a modal window would hold up the whole frame, other contexts' windows included.
    dlg->show();
    // Returned while still open; the choices take effect later, in the accepted handler.
    return dlg;
}

} // namespace odv::ui
