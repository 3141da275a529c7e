#pragma once
// Weighbridge certificates ("KANTARSKA POTVRDA"): one weighing on one page, in seventeen layouts
// made of shared blocks (company header and logo, party table, weights, quality box, result and
// quantity rows, the note, signatures, the footer with the time of printing) and one table of
// what differs per layout (layoutTraits).
//
// A certificate prints the weighing whose number stands in the context's Odvage buffer: it reads
// it again with its owner, partner, crop and location (a missing one prints blank), shows the
// report progress window, then the preview, from which the operator prints it (the A4 button's
// layouts with BrojKopija copies, for that print job only) or saves a PDF.

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <memory>

#include "core/tables/records.h"
#include "platform/report/preview.h"
#include "platform/report/report.h"
#include "platform/ui/context.h"
#include "weighing/certificates/choice.h"

namespace odv::weighing {

// The families of layouts: what the body shows.
enum class Family {
    Weights,     // parties and weights only (no reduction to standard quality)
    Quality,     // quality box and the standard-quality net
    Drying,      // raw maize: deductions in kilograms, drying costs, dry grain
    Allowance,   // raw maize with the "SK" comment: the 0.5 % manipulation allowance
};

// Paper and units: A4 in millimetres, fanfold in millimetres, fanfold in thousandths of an inch
// (the 12-inch button's layouts, with a comma between thousands and a decimal point).
enum class Frame { A4, FanfoldMm, Inch };

enum class Title {
    Intake,          // "KANTARSKA POTVRDA BR." and the number
    Dispatch,        // blank or "KO..." comment: "... - OTPREMNICA BR. ", else "KANTARSKA POTVRDA BR. "
    Outbound,        // blank: "... - IZLAZ BR. ", "KO...": "... - OTPREMNICA BR. ", else "KANTARSKA POTVRDA BR. "
    Outbound12,      // as Outbound, but blank: "OTPREMNICA BR. "
};

enum class DryingCaption { ByComment, AlwaysWithVat };

struct LayoutTraits {
    LayoutId id;
    Family family;
    Frame frame;
    bool intake;
    bool copies;          // prints BrojKopija copies
    bool logo;
    bool note;            // the note of calculation kind 99
    bool kilograms;       // kilogram amounts beside the quality percentages
    bool digestija;       // the fifth quality caption reads "Digestija:" (sugar beet)
    bool manipulation;    // a sixth quality row: manipulation percentage and kilograms
    bool hectolitre;      // drying: the fourth quality row is "HTL:" in place of manipulation
    bool lkRow;           // the seventh party row is the identity card in place of the document
    Title title;
    DryingCaption drying;
};

const LayoutTraits& layoutTraits(LayoutId id);

// What a layout computes for one weighing (everything else it prints is stored).
struct CertificateValues {
    QString NASLOV;        // outbound title with the number (the number always whole)
    QString JUSNAPOMENA;   // the note of calculation kind 99
    QString SABEZPDV;      // caption of the drying-cost row
    Decimal ZAOBRACUN;     // quantity for calculation, whole kilograms shown
    Decimal UKGSM;         // the manipulation allowance in kilograms (negative)
};
CertificateValues certificateValues(const LayoutTraits& spec, const Odvage& w);

// The report of one layout over the context's buffers (the source reads the weighing into them).
struct CertificateReport {
    report::ReportLayout layout;
};
std::unique_ptr<CertificateReport> certificateReport(ui::Context& context, LayoutId id, const QDateTime& printedAt);

// Reads the weighing with number `broj`, with its related rows, into the context's buffers: one
// record, or none when no weighing has that number.
class WeighingSource : public report::RecordSource {
public:
    WeighingSource(ui::Context& context, int32_t broj);
    ~WeighingSource() override;
    Read next() override;
    QString error() const override { return m_error; }

private:
    ui::Context& m_context;
    int32_t m_broj;
    bool m_done = false;
    QString m_error;
    struct Uses;
    std::unique_ptr<Uses> m_uses;
};

// Pages of one certificate without windows (tests, benchmarks).
report::Rendered renderCertificate(ui::Context& context, LayoutId id, int32_t broj, const QDateTime& printedAt);
// The PDF's document information.
report::PdfInfo certificatePdfInfo(LayoutId id, int32_t broj);

// Runs one layout for the weighing in the context's Odvage buffer: progress, preview, output.
QCoro::Task<report::ReportOutcome> printCertificate(ui::Context& context, LayoutId id);

// The dispatchers of the two print buttons.
QCoro::Task<> IspisPotvrdeA4(ui::Context& context);
QCoro::Task<> IspisPotvrde12(ui::Context& context);

// Registers the two dispatchers by name.
void registerCertificateProcedures();

} // namespace odv::weighing
