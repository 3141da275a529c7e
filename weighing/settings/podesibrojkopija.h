#pragma once
// PodesiBrojKopija, "STANDARD I BROJ KOPIJA": the number of copies of an A4 certificate and the
// standard-quality switch, kept in ZERAR.INI of the working folder.
//
// The window always starts from what the file holds (a missing file, key or value, or a count of
// 0, shows 3 copies; a missing switch shows no radio chosen), not from a copy count changed in a
// weighing list since. OK takes what the controls show into BrojKopija and svedijus and writes
// them to the file (0 copies is written as typed; the next reading makes it 3; no radio chosen
// writes an empty switch, which leaves the reduction on). A value the operator left as shown is
// not written when another workstation saved that setting meanwhile: the file keeps its value,
// which is then in force here too. Cancel writes nothing and leaves both settings in force as
// they were before the window opened.

#include <QPointer>

#include "platform/ui/window.h"

class QFileSystemWatcher;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace odv {
class IniFile;
}

namespace odv::weighing {

// The certificate settings in force on this workstation (BrojKopija, svedijus), announced to
// whatever shows them whenever they change: saved in PodesiBrojKopija, typed into a list's
// "Broj kopija", or read again from ZERAR.INI after another workstation saved it there.
class PrintSettingsInForce : public QObject {
    Q_OBJECT
public:
    static PrintSettingsInForce& instance();
    // Reads ZERAR.INI of the working folder again when another workstation saved it since it was
    // last read here, and announces the change. From the first call on the file is watched (its
    // folder while it is missing), so that a save elsewhere is shown as it lands, not only at the
    // next print, also when the save removes the file and writes it anew.
    void refresh();
    // The settings in force were changed here (the file's stamp taken as read where it was saved).
    void announce();

signals:
    void changed();

private:
    void watch(const QString& path);

    QPointer<QFileSystemWatcher> m_watcher;
    QString m_watched;
    bool m_folderLookPending = false;
};

class PodesiBrojKopija : public ui::ProcedureWindow {
    Q_OBJECT
public:
    explicit PodesiBrojKopija(ui::Context& context);

    QLineEdit* copiesField() const { return m_copies; }
    QRadioButton* daRadio() const { return m_da; }
    QRadioButton* neRadio() const { return m_ne; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    QCoro::Task<bool> init() override;

private:
    void ok();
    QString chosenSwitch() const;
    static QString storedText(const IniFile& ini, const QString& key);

    QLineEdit* m_copies = nullptr;
    QRadioButton* m_da = nullptr;
    QRadioButton* m_ne = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    // What the window showed when it opened, and what the file held then.
    QString m_shownCopies;
    QString m_shownSwitch;
    QString m_fileCopies;
    QString m_fileSwitch;
};

} // namespace odv::weighing
