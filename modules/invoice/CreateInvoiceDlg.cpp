/*
 * Collects the ids of sheets in a list widget and turns them into a stored invoice. OnInitDialog
 * builds the widgets and takes the current document; from then on a timer drops the pointer once
 * that job is closed. AddSheet checks the sheet that is current in the job window and appends it,
 * and the list items themselves carry the ids that SheetIds reads back. CreatePositions has
 * CInvoiceBuilder read and price the rows and CInvoicesSet write them, then leaves the outcome in
 * m_nInvoiceNo for the opener to fetch.
 */
#include "CreateInvoiceDlg.h"
#include "InvoiceBuilder.h"
#include "InvoiceIcons.h"
#include "InvoiceStatus.h"
#include "host/HostHelpers.h"
#include "catalog/Catalog.h"
#include "jobs/JobDoc.h"
#include "jobs/JobsSets.h"
#include "jobs/UGSheet.h"
#include "platform/Excerpt.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/db/DbException.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The numbers serve as object names of the widgets and, except for the list, also as keys of their
// captions.
enum : UINT { IDC_SHEETS = 32034, IDC_ADD = 32035, IDC_REMOVE = 32036, IDC_JOB = 32038 };
enum : UINT { CAP_SHEET = 35031, CAP_ATTENTION = 35041 };
}

CCreateInvoiceDlg::CCreateInvoiceDlg(QWidget* parent) : CDialog(30009, QStringLiteral("About_Create"), parent)
{
    setModal(false);
    // The object has to outlive its window, because InvoiceNumber() is read after the dialog has
    // ended.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void CCreateInvoiceDlg::OnInitDialog()
{
    setWindowTitle(Text(QStringLiteral("caption"), QStringLiteral("Create Invoice")));
    setWindowIcon(InvoicerIcon(30006));
    auto* top = new QVBoxLayout(this);
    auto* intro = new QLabel(Text(QStringLiteral("text"), QStringLiteral("Add the sheets from the current job for which "
                                                                         "you want to create an invoice to the list below.")),
                             this);
    intro->setWordWrap(true);
    top->addWidget(intro);

    m_pJob = new QGroupBox(Text(IDC_JOB, QStringLiteral("Job")), this);
    m_pJob->setObjectName(QString::number(IDC_JOB));
    auto* row = new QHBoxLayout(m_pJob);
    m_pList = new QListWidget(m_pJob);
    m_pList->setObjectName(QString::number(IDC_SHEETS));
    row->addWidget(m_pList, 1);
    auto* side = new QVBoxLayout;
    auto* add = new QPushButton(Text(IDC_ADD, QStringLiteral("&Add")), m_pJob);
    add->setObjectName(QString::number(IDC_ADD));
    m_pRemove = new QPushButton(Text(IDC_REMOVE, QStringLiteral("&Remove")), m_pJob);
    m_pRemove->setObjectName(QString::number(IDC_REMOVE));
    side->addWidget(add);
    side->addWidget(m_pRemove);
    side->addStretch(1);
    row->addLayout(side);
    top->addWidget(m_pJob, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(InvoicerIcon(30010), Text(IDOK, QStringLiteral("Create invoice")), this);
    ok->setObjectName(QString::number(IDOK));
    ok->setDefault(true);
    auto* cancel = new QPushButton(Text(IDCANCEL, QStringLiteral("Abort")), this);
    cancel->setObjectName(QString::number(IDCANCEL));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    top->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, [this] { AddSheet(); });
    connect(m_pRemove, &QPushButton::clicked, this, [this] { RemoveSheet(); });
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    resize(520, 300);

    // Null when no job is open: the group box then keeps its plain caption and AddSheet answers
    // with a message.
    m_pDoc = CJobDoc::GetDocument();
    if (m_pDoc) {
        m_pDoc->UpdateAllViews(nullptr, HINT_SAVE_CHANGES);   // pending row edits are written first
        m_pJob->setTitle(m_pDoc->GetJobTitle());
    }
    // The dialog holds the document only while it lives; a closed job ends the dialog.
    m_pWatch = new QTimer(this);
    // Ten checks a second. The document is not owned here, so its pointer may be used only while
    // IsLiveJobDocument still confirms it.
    m_pWatch->setInterval(100);
    connect(m_pWatch, &QTimer::timeout, this, [this] { CheckDocument(); });
    m_pWatch->start();
    UpdateButtons();
}

// Before OnInitDialog has run there is no list, and the result is empty.
QList<int> CCreateInvoiceDlg::SheetIds() const
{
    QList<int> ids;
    for (int i = 0; m_pList && i < m_pList->count(); ++i)
        ids << m_pList->item(i)->data(Qt::UserRole).toInt();
    return ids;
}

void CCreateInvoiceDlg::UpdateButtons()
{
    if (m_pRemove)
        m_pRemove->setEnabled(m_pList->count() > 0);
}

// The pointer is cleared before OnCancel, so nothing reached from there can touch the closed
// document, and a further call finds nothing to do.
void CCreateInvoiceDlg::CheckDocument()
{
    if (m_pDoc && !IsLiveJobDocument(m_pDoc)) {
        m_pDoc = nullptr;
        OnCancel();
    }
}

void CCreateInvoiceDlg::AddSheet()
{
    CheckDocument();
    // Another job may have become current since the dialog opened. All sheets of the list must
    // come from the one job it started with.
    if (!m_pDoc || CJobDoc::GetDocument() != m_pDoc) {
        Ask(35027, CAP_SHEET, MB_OK | MB_ICONSTOP);
        return;
    }
    CUGSheet* sheet = m_pDoc->GetCurrentSheet();
    CSheetsSet* record = m_pDoc->GetSheetsSet();
    if (!sheet || !record)
        return;
    // The search for error rows comes after the recalculation, so that it judges current results.
    sheet->RecalcSheet();
    if (sheet->FindErrorRow(0, false) >= 0) {
        Ask(35028, CAP_SHEET, MB_OK | MB_ICONSTOP);   // the grid stands on that row
        return;
    }
    // The status is a set of flags, of which only this one matters here. The sheet can still be
    // invoiced elsewhere before OK, which is why CreatePositions handles AlreadyInvoiced as well.
    if (quint32(m_pDoc->GetSheetStatus()) & SHEET_INVOICED) {
        Ask(35030, CAP_SHEET, MB_OK | MB_ICONSTOP);
        return;
    }
    const int id = record->m_SheetID;
    // A sheet id stands in the list at most once.
    if (SheetIds().contains(id)) {
        Ask(35029, CAP_SHEET, MB_OK | MB_ICONSTOP);
        return;
    }
    PlayMySound(30011);
    // Constructing the item with the list as parent appends it and gives the list ownership.
    auto* item = new QListWidgetItem(m_pDoc->GetSheetTitle(), m_pList);
    item->setData(Qt::UserRole, id);
    m_pList->setCurrentItem(item);
    UpdateButtons();
}

// takeItem hands ownership back, hence the delete. Afterwards the last entry becomes current
// whichever one was removed: with three sheets, removing row 0 leaves two and selects row 1.
void CCreateInvoiceDlg::RemoveSheet()
{
    const int row = m_pList->currentRow();
    if (row >= 0)
        delete m_pList->takeItem(row);
    if (m_pList->count() > 0)
        m_pList->setCurrentRow(m_pList->count() - 1);
    UpdateButtons();
}

// An empty list or an unreadable tax rate returns with the dialog still open. Past those two
// checks the dialog ends, whether or not an invoice was made.
void CCreateInvoiceDlg::CreatePositions()
{
    const QList<int> ids = SheetIds();
    if (ids.isEmpty()) {
        Ask(35042, CAP_ATTENTION, MB_OK | MB_ICONSTOP);
        return;
    }
    // Without a readable tax rate no invoice is made; the list stays for a second try once the
    // catalogue's constant is mended.
    const QString vatText = GetCatalog().GetConstant(QStringLiteral("Default VAT"));
    qint64 vat = 0;
    if (!ReadDefaultVat(vatText, &vat)) {
        Ask(FormatStr(60812, Excerpt(vatText.trimmed())), _str(CAP_ATTENTION), MB_OK | MB_ICONSTOP);
        return;
    }
    CheckDocument();
    if (m_pDoc)
        m_pDoc->UpdateAllViews(nullptr, HINT_SAVE_CHANGES);   // rows typed since the dialog opened are written first
    int number = -1;
    // The connection and the progress display are local to this block, so both are destroyed
    // before a handler below opens its message.
    try {
        CDbConnection db;
        OpenInvoiceDatabase(db);
        CInvoiceBuilder builder;
        builder.groupByCategory = GetMachineInt(QStringLiteral("Invoice"), QStringLiteral("Group by Category"), 1) != 0;
        // Rows are read and priced before anything is written; the events flow meanwhile.
        const QVector<CInvoiceRow> rows = CInvoiceBuilder::ReadRows(db, ids);
        CProgressScope progress(35039, DWORD(rows.size()));
        // Build reports the rows used up, not the positions made: one position summed from five
        // rows advances the display by five, which matches the total of rows.size(). Handling
        // events here lets the watch timer fire, so m_pDoc may be null afterwards and is tested
        // again below.
        builder.progress = [](int done) {
            ShowProgress(DWORD(done), 35039);
            AppDoEvents();
        };
        const QVector<CInvoicePosition> positions = builder.Build(rows);
        number = CInvoicesSet(&db).CreateInvoice(ids, positions, vat);
    } catch (const CInvoicesSet::AlreadyInvoiced&) {
        Ask(35030, CAP_SHEET, MB_OK | MB_ICONSTOP);
        number = -1;
    } catch (const CDbException& e) {
        Ask(_str(35044) + QStringLiteral("\n\n") + e.Text(), _str(CAP_ATTENTION), MB_OK | MB_ICONSTOP);
        number = -1;
    }
    // The views are told after a failure too.
    if (m_pDoc)
        m_pDoc->UpdateAllViews(nullptr, HINT_SHEET_STATUS);
    // The number is set before EndDialog, so it is already valid when the end of the dialog is
    // noticed.
    m_nInvoiceNo = number;
    EndDialog(number >= 1 ? IDOK : IDCANCEL);
    hide();
}

void CCreateInvoiceDlg::OnCancel()
{
    m_nInvoiceNo = -1;
    // The timer does not exist yet if the dialog is cancelled before OnInitDialog.
    if (m_pWatch)
        m_pWatch->stop();
    EndDialog(IDCANCEL);
    hide();
}

void CCreateInvoiceDlg::OnHelp()
{
    ShowHelpTopicIn(InvoicerHelpFolder(), HelpTopic());
}

void CCreateInvoiceDlg::closeEvent(QCloseEvent* e)
{
    // Closing the window counts as Abort. Without this the number would stay 0, which means the
    // dialog is still open.
    OnCancel();
    e->accept();
}
