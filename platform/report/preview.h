#pragma once
// Running a report for the operator: the progress window while the pages are made, then the
// preview, from which the pages go to the printer or into a PDF file.
//
//   ReportJob job{"KAN_A4", layout, source};
//   job.copies = 3;                                  // for this print job only
//   co_await runReport(context, job);                // returns when the preview is closed
//
// The progress window (platform/ui, a report's variant: "Report Odvage", thermometer, percentage,
// "Cancel") reads the records a few at a time on a timer, so every other window stays live; it keeps its position in
// "Odvage.INI" under the report's procedure name. Cancel ends the report: no preview opens and
// nothing is printed. A source without records shows "No Records" (unless the job asks for
// quiet) and opens nothing. The preview opens maximised at the width of the page, keeps its own
// position under "_PreviewWindow_", and offers Print (printer choice, copies of the job) and PDF
// (a file the operator names). It opens with the keyboard on its pages: Page Down and Page Up
// turn a page, Home and End (with Ctrl or without) go to the first and the last; Enter prints
// only from the Print button itself.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "platform/report/outputs.h"
#include "platform/report/report.h"
#include "platform/ui/window.h"

class QPrinter;
class QPushButton;
class QScrollArea;

namespace odv::report {

class PageView;

// The preview of held pages.
class PreviewWindow : public ui::ProcedureWindow {
    Q_OBJECT
public:
    PreviewWindow(ui::Context& context, const HeldPages& pages, const PageSetup& setup, const QString& title,
                  int copies, const PdfInfo& pdf);

    QPushButton* printButton() const { return m_print; }
    QPushButton* pdfButton() const { return m_pdfButton; }
    QPushButton* closeButton() const { return m_close; }
    double zoom() const;                      // device pixels per inch of paper shown
    // 1: the page's width fills the window ("Page Width", how the preview opens); 2: twice that.
    void setZoom(double zoom);
    int pageCount() const { return m_pages.count(); }
    // The page at the top of the view (the last one once the view has reached the end).
    int currentPage() const;
    void showPage(int page);
    QScrollArea* pageArea() const { return m_scroll; }
    int copies() const { return m_copies; }
    const HeldPages& pages() const { return m_pages; }
    // How many print jobs and PDF files this preview has made (tests).
    int printed() const { return m_printed; }

    // What the operator chooses; tests replace these (they must not wait for a dialog).
    // Return an empty name (or false) for Cancel.
    static std::function<QCoro::Task<QString>(QWidget* parent)>& pdfFileChooser();
    static std::function<QCoro::Task<bool>(QWidget* parent, QPrinter& printer)>& printerChooser();

protected:
    void opened() override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool pageKey(const QKeyEvent* e);
    QCoro::Task<> print();
    QCoro::Task<> savePdf();
    // Sends the pages out behind a progress window (none for a short document); a failure is
    // told under `title`.
    QCoro::Task<> send(std::unique_ptr<PageOutput> out, QString title);

    const HeldPages& m_pages;
    PageSetup m_setup;
    int m_copies;
    PdfInfo m_pdf;
    PageView* m_view = nullptr;
    QScrollArea* m_scroll = nullptr;
    QPushButton* m_print = nullptr;
    QPushButton* m_pdfButton = nullptr;
    QPushButton* m_close = nullptr;
    int m_printed = 0;
    double m_zoom = 1.0;
};

struct ReportJob {
    QString procedure;             // the progress window's name (and its geometry section)
    QString caption;               // the progress window's caption; empty: "Report Odvage"
    const ReportLayout* layout = nullptr;
    RecordSource* source = nullptr;
    QString title = QStringLiteral("Odvage Report");
    int copies = 1;                // of a print job from the preview; below 1 prints one
    PdfInfo pdf;
    bool noRecordsNotice = true;   // false: a report without records ends quietly
};

enum class ReportOutcome { Previewed, Cancelled, NoRecords, Failed };

// The "No Records" notice of a report whose source yields nothing.
void showNoRecords();

QCoro::Task<ReportOutcome> runReport(ui::Context& context, ReportJob job);

} // namespace odv::report
