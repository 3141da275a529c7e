#pragma once
// A form field that names a row of another table, checked through that table's list.
//
// When the field is accepted, its value is copied into the list table's key fields and the row is
// read by the key. Found: the value stands. Missing: the list is called as a lookup (request 4,
// positioned at the nearest row); when a row is chosen its key is copied back into the field,
// when the list is closed the field keeps what was typed, the focus goes back to it and the
// accept fails (which also stops the accept-all pass of OK). The lookup button calls the list
// whatever the field holds.
//
//   auto& code = addEntry("Kultura", "SH_KUL", "@s7");
//   auto* crop = new Lookup(*this, code, tables().KUL, KUL_BySh_Kul, {"SH_KUL"},
//                           [](Context& c) { return new BrowseKulture(c); });
//   crop->addButton();
//
// The list's table is opened with the form. Several fields may make the key (a crop and a kind
// number): give the form's fields in key order with `more`.

#include <QObject>
#include <QCoro/QCoroTask>
#include <functional>
#include <vector>

#include "platform/ui/fieldvalue.h"
#include "platform/ui/formwindow.h"

class QPushButton;

namespace odv::ui {

// Reads the row of a related table whose field `field` holds `code`, by `key`, into the context's
// buffer of that table; when no row has the code the buffer is cleared (but for the code), so no
// other row's name shows beside it. A table the context has not open is left alone.
void readRelated(Context& context, const store::TableDeclPtr& decl, int key, const QString& field, const QString& code);
// The same for a key of several fields: `setKey` puts the key values into the table's buffer.
void readRelated(Context& context, const store::TableDeclPtr& decl, int key, const std::function<void(store::Table&)>& setKey);

class Lookup : public QObject {
    Q_OBJECT
public:
    using ListFactory = std::function<ProcedureWindow*(Context&)>;
    struct Link {
        FieldRef mine;    // a field of the form's record
        FieldRef theirs;  // the list table's field it names
    };

    // `listFields`: the list table's fields that `field` (and `more`, in order) name.
    Lookup(FormWindow& form, Binding& field, const store::TableDeclPtr& listTable, int key, const QStringList& listFields,
           ListFactory list, const std::vector<FieldRef>& more = {});
    Lookup(FormWindow& form, Binding& field, const store::TableDeclPtr& listTable, int key, std::vector<Link> links,
           ListFactory list);

    store::Table& listTable() { return m_listTable; }
    // The field's accept hook (installed by the constructor).
    QCoro::Task<bool> accept();
    // The lookup button's action: the list whatever the field holds; true when a row was chosen.
    QCoro::Task<bool> choose();
    // A button beside the field that calls choose(); `chosen` runs after it (with its result).
    QPushButton* addButton(const QString& text = QStringLiteral("..."));
    std::function<void(bool chosen)> chosen;

private:
    void toList();
    void fromList();

    FormWindow& m_form;
    Binding& m_field;
    store::Table& m_listTable;
    int m_key;
    std::vector<Link> m_links;
    ListFactory m_list;
};

} // namespace odv::ui
