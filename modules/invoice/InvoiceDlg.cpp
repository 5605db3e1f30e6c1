/*
 * Shows one stored invoice for editing, with address and terms in form fields and the positions in
 * a grid. The constructor registers the commands, OnInitDialog builds the widgets, and OpenInvoice
 * then loads the invoice, fills the form and attaches the grid core. Menu clicks run through
 * Command to the registered handlers. The form fields are written back by SaveForm, on IDM_CLOSE
 * and before a preview, with m_loaded as the last known stored state. The form and the grid core
 * share the connection m_db.
 */
#include "InvoiceDlg.h"
#include "InvoiceGrid.h"
#include "InvoiceIcons.h"
#include "InvoiceStatus.h"
#include "ModuleMenu.h"
#include "host/Controls.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "script/ScriptError.h"
#include "host/HostApp.h"
#include "host/HostFrame.h"
#include "host/HostCommandIds.h"
#include "host/PrinterSettings.h"
#include "catalog/Catalog.h"
#include "platform/GridCtrl.h"
#include "platform/Language.h"
#include "platform/Numbers.h"
#include "platform/db/DbException.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {
// The order is that of CInvoiceForm::address: LoadForm and SaveForm pair fields and values by
// index. The layout puts 3 and 4 beside "ZIP / Town" and 5 beside "Street".
const UINT kAddressIds[6] = {32006, 32007, 32008, 32009, 32010, 32011};

// A COLORREF keeps red in the lowest byte: 0x000080FF gives red 255, green 128, blue 0.
QColor Rgb(COLORREF c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
}  // namespace

CInvoiceDlg::CInvoiceDlg(int invoiceNo, QWidget* parent)
    : CDialog(30005, QStringLiteral("About_Invoice"), parent), m_nInvoiceNo(invoiceNo)
{
    setSizeGripEnabled(true);
    // The commands of the menu bar and the grid's context menu.
    OnCommandRange(IDM_PREVIEW_INVOICE, IDM_PREVIEW_INVOICE + 9, [this](UINT id) { PreviewInvoice(id); });
    // The commands are registered before an invoice is loaded, and m_pCore stays null when loading
    // fails, so the row commands test it.
    OnCommand(IDM_INSERT, [this] {
        if (m_pCore)
            m_pCore->InsertRows(1);
    });
    OnCommand(IDM_DELETE, [this] {
        if (m_pCore)
            m_pCore->DeleteCurrentRow();
    });
    OnCommand(IDM_CLOSE, [this] {
        // An edit still open in the grid is taken whole, as Tab takes it (the editor holds the
        // text); one the grid refuses keeps the dialog open with the reason shown.
        if (m_pCore && !m_pCore->CommitEdit())
            return;
        // A refused value or a failed write keeps the dialog open, so the input is not lost.
        if (SaveForm())
            EndDialog(IDOK);
    });
    OnCommand(ID_HELP_USING, [this] { OnHelp(); });
}

// The grid is a child widget and is destroyed only by the base class, after the members. The core
// it draws from is gone by then, so it is detached first.
CInvoiceDlg::~CInvoiceDlg()
{
    if (m_pGrid)
        m_pGrid->SetCore(nullptr);
}

void CInvoiceDlg::OnInitDialog()
{
    setWindowTitle(QStringLiteral("%1 %2").arg(_str(35002)).arg(m_nInvoiceNo));
    setWindowIcon(InvoicerIcon(30006));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Rgb(g_clrBackground_Dark));
    pal.setColor(QPalette::WindowText, Rgb(g_clrTextOnDark));
    setPalette(pal);
    setAutoFillBackground(true);

    auto* top = new QVBoxLayout(this);
    m_pMenu = new QMenuBar(this);
    // Child widgets inherit the dark palette set above; the menu bar is given the application's
    // own colours instead.
    m_pMenu->setAutoFillBackground(true);
    m_pMenu->setPalette(QApplication::palette());
    top->setMenuBar(m_pMenu);

    // The id is both the key of the caption and the object name; the fallback is the English text.
    auto label = [this](UINT id, const QString& fallback) {
        auto* l = new CColorStatic(Text(id, fallback), this);
        l->setObjectName(QString::number(id));
        l->SetBackColor(g_clrBackground_Dark);
        l->SetTextColor(g_clrTextOnDark);
        return l;
    };
    auto edit = [this](UINT id) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::number(id));
        return e;
    };
    auto* heads = new QHBoxLayout;
    auto* address = new QGroupBox(Text(32028, QStringLiteral("Billing Address")), this);
    address->setObjectName(QStringLiteral("32028"));
    auto* ag = new QGridLayout(address);
    for (int i = 0; i < 6; ++i)
        m_address[i] = edit(kAddressIds[i]);
    // Adding a widget to this layout makes it a child of the group box, although it was created
    // with the dialog as parent.
    ag->addWidget(label(32019, QStringLiteral("Address:")), 0, 0);
    ag->addWidget(m_address[0], 0, 1, 1, 2);
    ag->addWidget(m_address[1], 1, 1, 1, 2);
    ag->addWidget(m_address[2], 2, 1, 1, 2);
    ag->addWidget(label(32020, QStringLiteral("ZIP / Town:")), 3, 0);
    ag->addWidget(m_address[3], 3, 1);
    ag->addWidget(m_address[4], 3, 2);
    ag->setColumnStretch(2, 3);
    ag->addWidget(label(32021, QStringLiteral("Street:")), 4, 0);
    ag->addWidget(m_address[5], 4, 1, 1, 2);
    heads->addWidget(address, 1);

    auto* terms = new QGroupBox(Text(32029, QStringLiteral("Terms")), this);
    terms->setObjectName(QStringLiteral("32029"));
    auto* tg = new QGridLayout(terms);
    m_pDiscount = edit(32012);
    m_pTax = edit(32018);
    m_pShipping = edit(32013);
    for (QLineEdit* e : {m_pDiscount, m_pTax, m_pShipping})
        e->setAlignment(Qt::AlignRight);
    m_pDelivery = new QComboBox(this);
    m_pDelivery->setObjectName(QStringLiteral("32015"));
    // Editable, because the catalogue's terms are only suggestions and an invoice may hold any
    // other text.
    m_pDelivery->setEditable(true);
    m_pPayment = new QComboBox(this);
    m_pPayment->setObjectName(QStringLiteral("32016"));
    m_pPayment->setEditable(true);
    m_pRemark = new QPlainTextEdit(this);
    m_pRemark->setObjectName(QStringLiteral("32017"));
    m_pRemark->setMaximumHeight(60);
    tg->addWidget(label(32022, QStringLiteral("Discount %:")), 0, 0);
    tg->addWidget(m_pDiscount, 0, 1);
    tg->addWidget(label(32027, QStringLiteral("Taxes %:")), 0, 2);
    tg->addWidget(m_pTax, 0, 3);
    tg->addWidget(label(32023, QStringLiteral("Shipping costs:")), 1, 0);
    tg->addWidget(m_pShipping, 1, 1);
    tg->addWidget(label(32024, QStringLiteral("Shipping terms:")), 2, 0);
    tg->addWidget(m_pDelivery, 2, 1, 1, 3);
    tg->addWidget(label(32025, QStringLiteral("Payment terms:")), 3, 0);
    tg->addWidget(m_pPayment, 3, 1, 1, 3);
    tg->addWidget(label(32026, QStringLiteral("Notes:")), 4, 0);
    tg->addWidget(m_pRemark, 4, 1, 1, 3);
    heads->addWidget(terms, 1);
    for (QGroupBox* g : {address, terms}) {
        QPalette gp = g->palette();
        gp.setColor(QPalette::WindowText, Rgb(g_clrTextOnDark));
        g->setPalette(gp);
    }
    top->addLayout(heads);

    m_pGrid = new CGridCtrl(this);
    m_pGrid->setObjectName(QStringLiteral("32033"));
    m_pGrid->SetRoleColor(CGridCell::ColorBackground, g_clrBackground);
    m_pGrid->SetRoleColor(CGridCell::ColorDark, g_clrBackground_Dark);
    m_pGrid->SetRoleColor(CGridCell::ColorShaded, g_clrBackground_Shaded);
    m_pGrid->SetRoleColor(CGridCell::ColorText, g_clrTextNormal);
    m_pGrid->SetRoleColor(CGridCell::ColorTextOnDark, g_clrTextOnDark);
    m_pGrid->SetRoleColor(CGridCell::ColorHighlighted, g_clrTextHighlighted);
    top->addWidget(m_pGrid, 1);
    resize(1100, 620);

    OpenInvoice();
}

// A failed load does not end the dialog. The form is filled from m_loaded as it stands, the grid
// stays without a core, and m_bOpen remains false, which makes SaveForm skip writing.
void CInvoiceDlg::OpenInvoice()
{
    try {
        OpenInvoiceDatabase(m_db);
        m_bOpen = m_loaded.Load(m_db, m_nInvoiceNo);
    } catch (const CDbException& e) {
        Ask(FormatStr(60667, e.Text()), 35041, MB_OK | MB_ICONSTOP);
        m_bOpen = false;
    }
    LoadForm();
    // The notice appears only for an invoice that has a job id; without one the address fields are
    // locked silently.
    if (m_bOpen && m_loaded.jobId != 0 && m_loaded.readOnly)
        Ask(60666, 35041, MB_OK | MB_ICONINFORMATION);

    // A closed catalogue is passed on as null.
    CDbConnection* catalog = GetCatalog().IsOpen() ? GetCatalog().GetDatabase() : nullptr;
    m_pPayment->addItems(ConstantValues(catalog, QStringLiteral("Payment Term")));
    m_pDelivery->addItems(ConstantValues(catalog, QStringLiteral("Delivery Term")));
    // The stored terms must be set after the items are added, because filling an empty combo box
    // selects its first item and would overwrite the text.
    m_pPayment->setEditText(m_loaded.payment);
    m_pDelivery->setEditText(m_loaded.delivery);

    // The first submenu holds the previews. With a running program its print jobs are installed
    // there, counting from IDM_PREVIEW_INVOICE; this has to happen before the menu is rendered.
    CMenu menu = CMenu::FromLanguage(CurrentLanguage(), 30008);
    if (CHostApp* app = CHostApp::Get())
        app->InstallPrintMenus(menu.GetSubMenu(0), IDM_PREVIEW_INVOICE, PRINTJOB_INVOICE);
    else if (CMenu* invoice = menu.GetSubMenu(0))
        invoice->RemoveItem(0);   // no print jobs without the program
    RenderModuleMenuBar(m_pMenu, menu, [this](UINT id) { Command(id); });

    // The core is loaded before the grid receives it, so the grid is formatted with the rows in
    // place.
    if (m_bOpen) {
        m_pCore = std::make_unique<CInvoiceGridCore>(m_db, m_nInvoiceNo);
        m_pCore->Load();
        m_pGrid->SetCore(m_pCore.get());
        m_pGrid->SetUniformRowHeight(20);
        m_pGrid->Reformat();
        connect(m_pGrid, &CGridCtrl::ContextMenuRequested, this, [this](int, const QPoint& pos) {
            const CMenu all = CMenu::FromLanguage(CurrentLanguage(), 30003);
            if (const CMenu* grid = all.GetSubMenu(1)) {
                // exec blocks until the menu closes, so the local popup and the menu it was
                // rendered from live long enough.
                QMenu popup;
                RenderModuleMenu(&popup, *grid, [this](UINT id) { Command(id); }, this);
                popup.exec(pos);
            }
        });
    }
    if (g_bMaximizeOnOpen)
        setWindowState(windowState() | Qt::WindowMaximized);
}

// readOnly locks only the six address fields; the terms and the remark stay editable. The two
// combo boxes are set in OpenInvoice, once they have their items.
void CInvoiceDlg::LoadForm()
{
    for (int i = 0; i < 6; ++i) {
        m_address[i]->setText(m_loaded.address[i]);
        m_address[i]->setReadOnly(m_loaded.readOnly);
    }
    m_pDiscount->setText(CMoney::Text(m_loaded.discount));
    m_pTax->setText(CMoney::Text(m_loaded.tax));
    m_pShipping->setText(CMoney::Text(m_loaded.shipping));
    m_pRemark->setPlainText(m_loaded.remark);
}

// Returns whether the caller may go on. With no invoice loaded there is nothing to write, so the
// result is true and the dialog can still be closed.
bool CInvoiceDlg::SaveForm()
{
    if (!m_bOpen)
        return true;
    // Everything is collected in a copy. m_loaded changes only after a successful write, so a
    // refused field or a database error leaves the stored state as the basis for the next try.
    CInvoiceForm form = m_loaded;
    for (int i = 0; i < 6; ++i)
        form.address[i] = m_address[i]->text();
    struct Field { QLineEdit* edit; CMoney::Kind kind; qint64* value; UINT label; };
    // The value pointers lead into the local form, and the label id names the field in the
    // message.
    const Field fields[] = {{m_pDiscount, CMoney::Percent, &form.discount, 32022},
                            {m_pTax, CMoney::Percent, &form.tax, 32027},
                            {m_pShipping, CMoney::Amount, &form.shipping, 32023}};
    for (const Field& f : fields) {
        const QString t = f.edit->text().trimmed();
        qint64 v = 0;
        QString plain;
        double typed = 0;
        // An empty field counts as 0. Otherwise the typed text must pass twice: ParseTypedNumber
        // turns it into a plain number text, which CMoney::Parse then reads by the rule of the
        // field's kind.
        if (!t.isEmpty() && (!ParseTypedNumber(t, &typed, &plain) || !CMoney::Parse(plain, f.kind, &v))) {
            // The label doubles as the field name, without its shortcut mark and colon: "Discount
            // %:" becomes "Discount %".
            QString name = Text(f.label).remove(QLatin1Char('&'));
            if (name.endsWith(QLatin1Char(':')))
                name.chop(1);
            Ask(FormatStr(60660, t, name, InvoiceNumberRule(f.kind, false)), 35041, MB_OK | MB_ICONEXCLAMATION);
            f.edit->setFocus();
            return false;
        }
        *f.value = v;
    }
    form.delivery = m_pDelivery->currentText();
    form.payment = m_pPayment->currentText();
    form.remark = m_pRemark->toPlainText();
    try {
        // Receives the former state along with the new one.
        form.Save(m_db, m_loaded);
    } catch (const CDbException& e) {
        Ask(FormatStr(60667, e.Text()), 35041, MB_OK | MB_ICONSTOP);
        return false;
    }
    m_loaded = form;
    return true;
}

// Called from menu signals. Qt does not support exceptions leaving a slot, so a failing handler
// ends here in a message.
void CInvoiceDlg::Command(UINT id)
{
    try {
        OnCmdMsg(id, nullptr);
    } catch (const std::exception& e) {
        ShowCommandFailure(ExceptionText(e));
    }
}

void CInvoiceDlg::PreviewInvoice(UINT id)
{
    CHostApp* app = CHostApp::Get();
    const CPrintMenuItem* item = app ? app->PrintMenuItem(id) : nullptr;
    // The form is written first, because the report is given only the invoice number and not the
    // values on screen. A refused field therefore stops the preview.
    if (!item || !SaveForm())
        return;
    SelectPrinter(PRINTER_4, 0);
    app->DoReportPreview(item->name.toInt(), item->description, item->parameters, m_nInvoiceNo, -1, -1);
}

void CInvoiceDlg::OnHelp()
{
    ShowHelpTopicIn(InvoicerHelpFolder(), HelpTopic());
}

// Returns only after the dialog is closed; its result is not passed on.
void EditInvoice(int invoiceNo)
{
    CInvoiceDlg dlg(invoiceNo);
    dlg.DoModal();
}
