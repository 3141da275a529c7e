#pragma once
// The form of one weighing, UpdateOdvage, called by the weighing lists with the weighing in the
// context's Odvage buffer.
//
// A truck is weighed twice. Insert is the first weighing: the record is numbered and added at
// once (so no other workstation takes its number) and primed; the first weight comes from the
// live reading (gross for intake, tare for outbound). Change is the second weighing: it takes the
// other weight. Every OK computes the standard-quality net (ObracunJusNeto) before the record is
// written; the intake or outbound amount counts only once both weights are taken. Delete shows
// the weighing and OK archives it into OBRISANI before it deletes it; view changes nothing.
//
// While the form is open, a 50 ms timer ticks the live reading of the active scale. The scale
// port is opened when a form opens and closed when the last open form closes: weighing forms open
// at the same time share the one port and its reading (the device is opened exclusively, so a
// second open of it would fail), and none of them closes it under another. A port that does not
// open leaves the scale inactive for every window. Tests hand the form a byte source of their own
// instead of the port; the form then has a reading of its own.

#include <QDateTime>
#include <QPointer>
#include <functional>
#include <memory>

#include "platform/ui/formwindow.h"
#include "weighing/jusneto.h"

class QLabel;
class QPushButton;

namespace odv {
struct Odvage;
namespace ui {
class Lookup;
}
namespace weighing {
class ByteSource;
class LiveScale;
class ScaleReader;
}
} // namespace odv

namespace odv::weighing {

// The clock a new weighing takes its date and time from: the machine's, unless one is set (a test
// that weighs at 23:58 on 31 December). An empty clock is the machine's again.
void setWeighingClock(std::function<QDateTime()> clock);
QDateTime weighingNow();

class UpdateOdvage : public ui::FormWindow {
    Q_OBJECT
public:
    // `source`: where the live reading's bytes come from; none: the scale port of the active
    // settings. The source must outlive the form.
    explicit UpdateOdvage(ui::Context& context, ByteSource* source = nullptr);
    ~UpdateOdvage() override;

    // The request the form was opened with (1 first weighing, 2 second weighing, 3 delete, 6 view).
    uint8_t openingRequest() const { return m_opening; }
    ScaleReader& reader();
    // One tick of the live reading, as the timer runs it.
    void readScale();

    // The controls a test or the frame's helpers need.
    QPushButton* takeButton() const { return m_take; }         // "PREUZMI ODVAGU"
    QPushButton* quickTakeButton() const { return m_quick; }   // the button over the reading, F5
    QLabel* reading() const { return m_iznos; }                // IZNOS
    QLabel* rawFrame() const { return m_vidistr; }             // VIDISTR
    QLabel* partnerPrompt() const;                             // KP: "Predao" or "Kupac"
    QLabel* baseValue(int measure) const { return m_base[measure]; }  // VLAGA ... HEKTOLITAR
    ui::Binding& binding(const QString& field) const;
    ui::Lookup* lookup(int number) const { return m_lookups[number - 1]; }  // 1 order ... 6 kind

    // "PREUZMI ODVAGU" and the quick take (F5), as clicking them does.
    void takeWeight();
    void quickTake();

protected:
    void primeRecord() override;
    void beforeDisplay() override;
    void opened() override;
    void kill() override;
    QCoro::Task<bool> okAllowed() override;
    QCoro::Task<bool> completeRecord() override;
    store::Status eraseRecord() override;
    QString eraseErrorText() const override { return m_eraseError; }
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    Odvage& record();
    bool intake();
    void readRelatedRows();
    void showBaseValues();
    void showPartnerPrompt();
    void setWeightsEnabled(bool gross, bool tare);
    void hideTakeButtons();
    // A second weighing's start: the weight to type, a code the take needs, or the take itself.
    void toSecondWeighing();
    void showRawFrame();
    void showReading();
    // The quality tab (or OK without one); with firstMeasure the focus in its first measure.
    void toQualityTab(bool firstMeasure = false);
    void computeNet();
    void showLiveJusNet();
    // Refused: the reading is no weight (0, below zero, past the scale's range) and was said so.
    enum class Take { Taken, NoRule, NoReading, Refused };
    Take takeReading();
    void refuseAbsentReading();
    // The first code the take needs that is missing (a placeholder "-" counts for the quick take),
    // in the form's order; none when all are there.
    ui::Binding* missingCode(bool placeholderAllowed);
    // "Nisu uneti svi potrebni podaci !" with the focus on the first missing code; false when none is.
    bool refuseMissingCodes(bool placeholderAllowed);
    QCoro::Task<bool> checkCode(int lookupNumber, QString field);
    QCoro::Task<bool> checkOrder();
    QCoro::Task<bool> checkKind();
    bool archive();
    // A weighing outsideDryingTable is refused, said why (the moisture, the table's range), with
    // the focus on the moisture. True when refused.
    bool refuseMoistureOutsideDryingTable();
    // A weighing dated outside the working year is saved only once the operator confirms it.
    QCoro::Task<bool> confirmDateOutsideYear();

    uint8_t m_opening = 0;
    DayNumber m_openedDate = 0;   // the date the weighing had when the form opened
    QualityField m_lastQuality = QualityField::Vlaga;  // the measure last left, for the live JUS net
    QString m_eraseError;
    std::shared_ptr<LiveScale> m_scale;

    QPushButton* m_take = nullptr;
    QPushButton* m_quick = nullptr;
    QLabel* m_iznos = nullptr;
    QLabel* m_vidistr = nullptr;
    QLabel* m_base[6] = {};
    QWidget* m_quality = nullptr;
    ui::Lookup* m_lookups[6] = {};
    QPushButton* m_lookupButtons[6] = {};
    ui::Binding* m_kindName = nullptr;
};

// Adds the archive copy of a weighing to OBRISANI, stamped with the moment `at`: every field of
// the weighing and RECID from deletionStamp. A second copy within the same second gets the next
// sequence number, so every deletion keeps its own row. Returns the stamp used, or an empty text
// when the copy could not be added (the table has said why).
QString ArhivirajObrisanu(store::Session& session, const Odvage& weighing, const QDateTime& at);

} // namespace odv::weighing
