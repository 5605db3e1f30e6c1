// The dialogs of jobs and sheets.
#include "jobs/windows/JobDialogs.h"
#include "host/Controls.h"
#include "host/HostHelpers.h"
#include "host/HostApp.h"
#include "host/HostFrame.h"
#include "jobs/BatchProduction.h"
#include "jobs/JobDoc.h"
#include "jobs/windows/JobWindow.h"
#include "jobs/UGSheet.h"
#include "jobs/JobsSets.h"
#include "jobs/RemoteData.h"
#include "platform/Language.h"
#include "platform/Numbers.h"
#include "platform/Settings.h"
#include "platform/db/DbException.h"
#include "jobs/JobCommandIds.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <limits>

namespace {

QPushButton* OkButton(const QWidget* dlg)
{
    // The button is found by its object name, the decimal text of IDOK. The result is null as long
    // as no such button has been made, which is why the callers test it.
    return dlg->findChild<QPushButton*>(QString::number(IDOK));
}

bool IsOkOn(const QWidget* dlg)
{
    const QPushButton* ok = OkButton(dlg);
    // A missing button counts as disabled, so an OnOK guarded by this does nothing before the
    // buttons exist.
    return ok && ok->isEnabled();
}

// A number field under the dialog's prompt (its text "prompt"), focused with its text selected.
QLineEdit* AddNumberField(CDialog* dialog, QBoxLayout* layout, UINT id, long value)
{
    auto* prompt = new QLabel(dialog->Text(QStringLiteral("prompt")), dialog);
    auto* edit = new QLineEdit(QString::number(value), dialog);
    // The control id in decimal is the field's object name, the same scheme OkButton relies on.
    edit->setObjectName(QString::number(id));
    prompt->setBuddy(edit);
    layout->addWidget(prompt);
    layout->addWidget(edit);
    edit->selectAll();
    edit->setFocus();
    return edit;
}

// The whole number typed into a number dialog's field by the typed-number rule ("5,0" is 5),
// which the dialog then checks against its range (low to high, named in the reason): a text that
// is no whole number of 32 bits ("abc", "1.5", "1e3", "99999999999") or nothing is said to be
// none, and the field keeps the focus.
bool ReadWholeNumber(QLineEdit* edit, long low, long high, long* value)
{
    qint64 number = 0;
    // The limits tested are those of 32 bits; low and high only word the refusal. In a sheet of 50
    // rows, 500 therefore passes here and is left to CheckGotoRowValue, while "abc" is refused
    // here and *value stays as it was.
    if (ReadTypedWhole(edit->text(), std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(), &number,
                       nullptr)) {
        *value = long(number);
        return true;
    }
    Ask(TypedWholeRefusal(edit->text(), low, high), QString(), MB_OK | MB_ICONWARNING);
    edit->selectAll();
    edit->setFocus();
    return false;
}

// The grid view that shows a sheet: the parent of the sheet's modeless dialogs.
CGridView* ViewOf(const CUGSheet* sheet)
{
    // Only the pointers are compared. When no view shows the sheet the result is null, and the
    // dialogs opened for it then have no parent.
    for (QWidget* w : QApplication::allWidgets()) {
        auto* v = qobject_cast<CGridView*>(w);
        if (v && v->Sheet() == sheet)
            return v;
    }
    return nullptr;
}

// The main tool bar's search box; null without a main window.
QComboBox* SearchBox()
{
    CHostApp* app = CHostApp::Get();
    CHostFrame* frame = app ? app->MainFrame() : nullptr;
    // Callers must be ready for null at each stage: no application, no main frame, or no such box
    // on the tool bar.
    return frame ? frame->GetToolBarCombo(160) : nullptr;
}

} // namespace

// --- CInputDlg -------------------------------------------------------------------------------------

CInputDlg::CInputDlg(const QString& caption, const QString& prompt, const QString& value, const QString& forbidden,
                     QWidget* parent)
    : CDialog(123, QString(), parent), m_sCaption(caption), m_sPrompt(prompt), m_sValue(value), m_sForbidden(forbidden)
{
}

void CInputDlg::OnInitDialog()
{
    setWindowTitle(m_sCaption);
    auto* layout = new QVBoxLayout(this);
    auto* prompt = new QLabel(m_sPrompt, this);
    prompt->setObjectName(QStringLiteral("1067"));
    layout->addWidget(prompt);
    m_pEdit = new QLineEdit(m_sValue, this);
    m_pEdit->setObjectName(QStringLiteral("1025"));
    layout->addWidget(m_pEdit);
    layout->addWidget(MakeButtons());
    // Connected after the field got its starting text, so Check first runs on a change of the text
    // and not while the dialog is built.
    connect(m_pEdit, &QLineEdit::textChanged, this, [this] { Check(); });
    m_pEdit->selectAll();
    m_pEdit->setFocus();
    // The first state of OK is set here: off for an empty starting value, on otherwise.
    if (QPushButton* ok = OkButton(this))
        ok->setEnabled(!m_sValue.isEmpty());
}

void CInputDlg::Check()
{
    // One forbidden character anywhere is enough: with "/:" forbidden, "a/b" turns OK off and "ab"
    // turns it on again. With nothing forbidden the loop does not run and OK is on after each
    // change.
    bool clean = true;
    for (QChar c : m_sForbidden)
        clean = clean && !m_pEdit->text().contains(c);
    if (QPushButton* ok = OkButton(this))
        ok->setEnabled(clean);
}

bool CInputDlg::IsOkEnabled() const
{
    return IsOkOn(this);
}

void CInputDlg::OnOK()
{
    // The button's state is the single record of whether the text is acceptable, so it is asked
    // again here for calls that do not come from a click on the button.
    if (!IsOkEnabled())
        return;
    // The value changes only on an accepted OK; after a cancel it is still the starting text.
    m_sValue = m_pEdit->text();
    EndDialog(IDOK);
}

bool RunInputDialog(const QString& caption, const QString& prompt, QString& text, const QString& forbidden,
                    const QString& helpTopic)
{
    // The caller's text serves both ways: it fills the field at the start and receives the result,
    // and a cancel leaves it untouched.
    CInputDlg dlg(caption, prompt, text, forbidden);
    dlg.SetHelpTopic(helpTopic);
    if (dlg.DoModal() != IDOK)
        return false;
    text = dlg.GetValue();
    return true;
}

// --- COpenJobDlg -------------------------------------------------------------------------------

COpenJobDlg::COpenJobDlg(QWidget* parent) : CDialog(304, QStringLiteral("Dialogs/Open_Job"), parent) {}

void COpenJobDlg::OnInitDialog()
{
    setWindowTitle(Text(QStringLiteral("caption"), _str(1402)));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Text(1163, _str(1163)), this));
    m_pEdit = new QLineEdit(this);
    m_pEdit->setObjectName(QStringLiteral("2037"));
    layout->addWidget(m_pEdit);
    layout->addWidget(MakeButtons());
    connect(m_pEdit, &QLineEdit::textChanged, this, [this] {
        if (QPushButton* ok = OkButton(this))
            ok->setEnabled(!m_pEdit->text().isEmpty());
    });
    // The field starts empty and has sent no textChanged yet, so OK is turned off by hand.
    if (QPushButton* ok = OkButton(this))
        ok->setEnabled(false);
    m_pEdit->setFocus();
}

bool COpenJobDlg::IsOkEnabled() const
{
    return IsOkOn(this);
}

void COpenJobDlg::OnOK()
{
    if (!IsOkEnabled())
        return;
    CWaitCursor wait;
    const QString title = m_pEdit->text();
    // The outside database may take a while to answer.
    if (g_bRemoteData)
        ShowStatus(FormatStr(60817, title));
    // Only a job that is found closes the dialog. A title without a job and a database failure
    // each show a message of their own and fall through to the lines that select the title for
    // retyping. Each of the three ways also clears the status text set above; a new way out of
    // this block has to do the same.
    try {
        CJobsSet jobs;
        if (jobs.FindJob(title)) {
            ClearStatus();
            // Set just before closing, so a title that was not found never becomes the result.
            m_sTitle = title;
            EndDialog(IDOK);
            return;
        }
        ClearStatus();
        Ask(1401, 1402, MB_OK | MB_ICONERROR);
    } catch (const CDbException& e) {
        Ask(FormatStr(60835, e.Text()), 61073, MB_OK | MB_ICONERROR);
        ClearStatus();
    }
    m_pEdit->setFocus();
    m_pEdit->selectAll();
}

QString RunOpenJobDialog()
{
    COpenJobDlg dlg;
    // An empty string means cancelled. It cannot be mistaken for a title, because OnOK does
    // nothing while the field is empty.
    return dlg.DoModal() == IDOK ? dlg.GetJobTitle() : QString();
}

// --- CGotoRowDlg ---------------------------------------------------------------------------------

CGotoRowDlg::CGotoRowDlg(long rows, QWidget* parent) : CDialog(250, QStringLiteral("Dialogs/Sheet_Goto"), parent), m_nRows(rows) {}

void CGotoRowDlg::OnInitDialog()
{
    setWindowTitle(Text(QStringLiteral("caption"), _str(1179)));
    auto* layout = new QVBoxLayout(this);
    m_pEdit = AddNumberField(this, layout, 1023, m_nValue);
    layout->addWidget(MakeButtons());
}

void CGotoRowDlg::OnOK()
{
    long value = 0;
    // The upper limit is one more than the number of rows: for 50 rows the refusal names 1 to 51.
    if (!ReadWholeNumber(m_pEdit, 1, m_nRows + 1, &value))
        return;
    // The range itself is checked here. On a refusal, whatever value holds after the check is
    // written back and selected, and the dialog stays open with m_nValue unchanged.
    if (!CheckGotoRowValue(m_nRows, value)) {
        m_pEdit->setText(QString::number(value));
        m_pEdit->selectAll();
        m_pEdit->setFocus();
        return;
    }
    m_nValue = value;
    EndDialog(IDOK);
}

// --- CInsertRowsDlg ------------------------------------------------------------------------------

CInsertRowsDlg::CInsertRowsDlg(QWidget* parent) : CDialog(258, QStringLiteral("Dialogs/Insert_Rows"), parent) {}

void CInsertRowsDlg::OnInitDialog()
{
    auto* layout = new QVBoxLayout(this);
    m_pEdit = AddNumberField(this, layout, 1023, m_nValue);
    layout->addWidget(MakeButtons());
}

void CInsertRowsDlg::OnOK()
{
    qint64 value = 0;
    QString why;
    // Unlike the dialogs that use ReadWholeNumber, this one passes its real range to the reading.
    // A text that is no number and a number such as 0 or 101 are thus refused in the same place,
    // with the reason in why.
    if (!ReadTypedWhole(m_pEdit->text(), 1, 100, &value, &why)) {
        // The refusal of a whole-number field, under the dialog's own caption: it asks nothing.
        Ask(why, windowTitle(), MB_OK | MB_ICONWARNING);
        m_pEdit->selectAll();
        m_pEdit->setFocus();
        return;
    }
    m_nValue = long(value);
    EndDialog(IDOK);
}

// --- CSheetGotoDlg -------------------------------------------------------------------------------

CSheetGotoDlg::CSheetGotoDlg(const QString& list, QWidget* parent)
    : CDialog(248, QStringLiteral("Dialogs/Sheet_Goto"), parent), m_sList(list)
{
}

void CSheetGotoDlg::OnInitDialog()
{
    auto* layout = new QVBoxLayout(this);
    m_pList = new QListWidget(this);
    m_pList->setObjectName(QStringLiteral("1020"));
    for (const auto& e : ParseSheetList(m_sList)) {
        auto* item = new QListWidgetItem(e.first, m_pList);
        // The sheet's id travels in the item's user data as a 64-bit number, and OnOK reads it
        // back in the same form; the text is for display only.
        item->setData(Qt::UserRole, qlonglong(e.second));
    }
    // The first entry is preselected so that Enter works at once; an empty list has no current
    // item, and OnOK then does nothing.
    if (m_pList->count() > 0)
        m_pList->setCurrentRow(0);
    connect(m_pList, &QListWidget::itemDoubleClicked, this, [this] { OnOK(); });
    layout->addWidget(m_pList);
    layout->addWidget(MakeButtons());
    m_pList->setFocus();
}

void CSheetGotoDlg::OnOK()
{
    QListWidgetItem* item = m_pList->currentItem();
    // In Qt an item can be current without being selected, so both are required before the dialog
    // accepts it.
    if (!item || !item->isSelected())
        return;
    const long id = long(item->data(Qt::UserRole).toLongLong());
    // An entry with a negative id cannot be chosen: OK and a double click on it leave the dialog
    // open.
    if (id < 0)
        return;
    m_nResult = id;
    EndDialog(IDOK);
}

// --- CSetValuesDlg -------------------------------------------------------------------------------

CSetValuesDlg::CSetValuesDlg(int kind, const QString& choices, QWidget* parent)
    : CDialog(kind >= 1 && kind <= 3 ? 260 : 259, QStringLiteral("Dialogs/Set_Values"), parent), m_nKind(kind), m_sChoices(choices)
{
}

void CSetValuesDlg::OnInitDialog()
{
    auto* layout = new QVBoxLayout(this);
    m_pCombo = new QComboBox(this);
    m_pCombo->setObjectName(QStringLiteral("1144"));
    m_pCombo->setEditable(true);
    // The entry shows the second part of the pair and keeps the first, its id, as item data for
    // OnOK.
    for (const auto& c : ParseChoices(m_sChoices))
        m_pCombo->addItem(c.second, c.first);
    // The first choice is preselected; an empty list has index -1 and leaves a blank line to type
    // in.
    m_pCombo->setCurrentIndex(m_pCombo->count() > 0 ? 0 : -1);
    if (m_pCombo->count() == 0)
        m_pCombo->setEditText(QString());
    connect(m_pCombo, qOverload<int>(&QComboBox::activated), this, [this](int i) { m_pCombo->setEditText(m_pCombo->itemText(i)); });
    layout->addWidget(m_pCombo);
    layout->addWidget(MakeButtons());
    m_pCombo->setFocus();
}

void CSetValuesDlg::OnOK()
{
    QString text = m_pCombo->currentText();
    QString id = QStringLiteral("-1");
    // Kinds 1 to 3 with a filled list accept only what the list holds. findText compares the whole
    // text with its case, so "steel" does not match "Steel"; a text not found becomes empty and is
    // refused below. Other kinds, and an empty list, take the typed text as it stands with the id
    // "-1".
    if (m_nKind >= 1 && m_nKind <= 3 && m_pCombo->count() > 0) {
        const int i = m_pCombo->findText(text);
        text = i >= 0 ? m_pCombo->itemText(i) : QString();
        // Going through int gives the id a plain form: "007" becomes "7", and an id that is no
        // number becomes "0".
        id = i >= 0 ? QString::number(m_pCombo->itemData(i).toString().toInt()) : QStringLiteral("-1");
    }
    // Nothing is said about an empty text; the dialog just stays open and the earlier result is
    // kept.
    if (text.isEmpty())
        return;
    m_sValue = text;
    m_sId = id;
    EndDialog(IDOK);
}

// --- CAskRecalcDlg --------------------------------------------------------------------------------

CAskRecalcDlg::CAskRecalcDlg(bool hasSumType, QWidget* parent)
    : CDialog(245, QStringLiteral("Dialogs/Ask_Recalc"), parent), m_bSumType(hasSumType)
{
}

void CAskRecalcDlg::OnInitDialog()
{
    auto* layout = new QVBoxLayout(this);
    // The two tables run in parallel, and the index into them is also the dialog's result: button
    // 1136 with text 60157 stands for choice 1. Reordering the entries would change what the
    // caller receives.
    const UINT ids[3] = {1135, 1136, 1137};
    const UINT texts[3] = {60156, 60157, 60158};
    for (int i = 0; i < 3; ++i) {
        m_pRadio[i] = new QRadioButton(Text(ids[i], _str(texts[i])), this);
        m_pRadio[i]->setObjectName(QString::number(ids[i]));
        layout->addWidget(m_pRadio[i]);
    }
    // Without a sum type only the middle choice remains. It has to be set before the check mark
    // below, or a disabled button could end up checked.
    if (!m_bSumType) {
        m_nChoice = 1;
        m_pRadio[0]->setEnabled(false);
        m_pRadio[2]->setEnabled(false);
    }
    m_pRadio[m_nChoice]->setChecked(true);
    layout->addWidget(MakeButtons());
}

void CAskRecalcDlg::OnOK()
{
    // Radio buttons with the same parent exclude each other, so at most one index is taken; if
    // none were checked, the choice set at the start would stand.
    for (int i = 0; i < 3; ++i)
        if (m_pRadio[i]->isChecked())
            m_nChoice = i;
    EndDialog(IDOK);
}

// --- CSetShopNumberDlg -----------------------------------------------------------------------------

CSetShopNumberDlg::CSetShopNumberDlg(QWidget* parent) : CDialog(106, QStringLiteral("Dialogs/Set_Shop_Number"), parent) {}

void CSetShopNumberDlg::OnInitDialog()
{
    auto* layout = new QVBoxLayout(this);
    // The field opens with the value of PeekNextShopNumber, so that OK without typing sets that
    // same number again.
    m_pEdit = AddNumberField(this, layout, 1000, PeekNextShopNumber());
    layout->addWidget(MakeButtons());
}

void CSetShopNumberDlg::OnOK()
{
    long value = 0;
    // The reading keeps the number within 32 bits, so the cast to int below loses nothing. The
    // limit 1 only words the refusal; 0 or a negative number is passed on to SetNextShopNumber.
    if (!ReadWholeNumber(m_pEdit, 1, std::numeric_limits<qint32>::max(), &value))
        return;
    // The dialog closes only when the number was set; otherwise the message is shown and the field
    // is selected for another try.
    if (!SetNextShopNumber(int(value))) {
        Ask(60142, 1156, MB_OK | MB_ICONERROR);
        m_pEdit->selectAll();
        m_pEdit->setFocus();
        return;
    }
    EndDialog(IDOK);
}

// --- CUnfoldNestDlg --------------------------------------------------------------------------------

CUnfoldNestDlg::CUnfoldNestDlg(const QString& choices, QWidget* parent)
    : CDialog(273, QStringLiteral("Dialogs/Unfold_and_Nest"), parent), m_sChoices(choices)
{
}

void CUnfoldNestDlg::OnInitDialog()
{
    setWindowTitle(Text(QStringLiteral("caption"), QStringLiteral("Fertigungsart")));
    auto* layout = new QVBoxLayout(this);
    m_pCombo = new CChoiceCombo(this);
    m_pCombo->setObjectName(QStringLiteral("1148"));
    m_pCombo->FillChoiceText(m_sChoices);
    m_pCombo->setPlaceholderText(Text(1148, QStringLiteral("Standard")));
    // The position chosen last time (the first type when the list has become shorter).
    const int count = m_pCombo->count();
    int index = GetProfileInt(QStringLiteral("Settings"), QStringLiteral("Fertigungsart"), 0);
    // A stored position 4 with three types left becomes 0.
    if (index < 0 || index >= count)
        index = 0;
    // With no types the index is -1: the placeholder is shown and updateOk turns OK off.
    m_pCombo->setCurrentIndex(count > 0 ? index : -1);
    layout->addWidget(m_pCombo);
    layout->addWidget(MakeButtons());
    // Without a type there is nothing to produce: OK waits for a choice.
    auto updateOk = [this] {
        if (QPushButton* ok = OkButton(this))
            ok->setEnabled(m_pCombo->currentIndex() >= 0);
    };
    connect(m_pCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, updateOk);
    // The index was set before the signal was connected, so the first state of OK needs this call.
    updateOk();
    m_pCombo->setFocus();
}

void CUnfoldNestDlg::OnOK()
{
    const int index = m_pCombo->currentIndex();
    if (index < 0)
        return;
    // The caller receives the type's id, while the setting keeps its position in the list, which
    // is what OnInitDialog reads back and compares with the number of entries.
    m_nId = m_pCombo->GetSelectedID();
    WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("Fertigungsart"), index);
    EndDialog(IDOK);
}

// --- CFindErrorsDlg ------------------------------------------------------------------------------

CFindErrorsDlg::CFindErrorsDlg(CCmdTarget* target, QWidget* parent)
    : CDialog(246, QStringLiteral("Dialogs/Find_Errors"), parent), m_pTarget(target)
{
    // Not modal, so the sheet can be corrected while the list of its errors stays in view.
    setModal(false);
    setSizeGripEnabled(true);   // a long report reads better in a larger window
}

void CFindErrorsDlg::OnInitDialog()
{
    setWindowTitle(Text(QStringLiteral("caption"), _str(60159)));
    auto* layout = new QVBoxLayout(this);
    m_pList = new QListWidget(this);
    m_pList->setObjectName(QStringLiteral("1019"));
    layout->addWidget(m_pList);
    layout->addWidget(MakeButtons(true, true));
    if (QPushButton* ok = OkButton(this))
        ok->setText(Text(IDOK, _str(60160)));
    // Shows a report that was handed over before the list existed.
    SetReport(m_sReport);
}

void CFindErrorsDlg::SetReport(const QString& report)
{
    // The text is stored first, because SetReport may be called before OnInitDialog has made the
    // list; without this the first report would be lost.
    m_sReport = report;
    if (!m_pList)
        return;
    m_pList->clear();
    // One entry per line of the report. Blank lines are dropped, so an empty report gives an empty
    // list rather than one blank row.
    m_pList->addItems(report.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
    if (m_pList->count() > 0)
        m_pList->setCurrentRow(0);
}

// Pressing the button does not end the dialog, and with no target, as when no view shows the
// sheet, it does nothing.
void CFindErrorsDlg::OnOK()
{
    // The list stays open; the grid view routes the command to its sheet.
    if (m_pTarget)
        m_pTarget->OnCmdMsg(ID_FIND_NEXT_ERROR, nullptr);
}

// --- CBatchJobsDlg --------------------------------------------------------------------------------

CBatchJobsDlg::CBatchJobsDlg(QWidget* parent) : CDialog(310, QStringLiteral("Dialogs/Batch_Jobs"), parent)
{
    setModal(false);
    setSizeGripEnabled(true);   // the list of the run's sheets grows with the window
    // The run lives in one shared CBatchProduction object, not in the dialog. The constructor sets
    // this mark and the destructor takes it back, so the two must stay paired.
    CBatchProduction::Get().SetDialogOpen(true);
}

CBatchJobsDlg::~CBatchJobsDlg()
{
    // Closed by the program (the command again, the end of the run of the program): a started
    // run does not outlive its dialog.
    CBatchProduction& batch = CBatchProduction::Get();
    if (batch.IsRunning())
        batch.Abandon();
    batch.SetDialogOpen(false);
}

void CBatchJobsDlg::OnInitDialog()
{
    m_sCaption = Text(QStringLiteral("caption"), QStringLiteral("Sammelauftrag"));
    setWindowTitle(m_sCaption);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Text(ID_TYPE), this));
    m_pType = new CChoiceCombo(this);
    m_pType->setObjectName(QString::number(ID_TYPE));
    CBatchProduction& batch = CBatchProduction::Get();
    m_pType->FillChoiceText(batch.ProductionTypes());
    // During a run the box shows the type the run was started with, otherwise the one suggested
    // for the next run.
    m_pType->SelectID(batch.IsRunning() ? batch.ProductionType() : batch.PreselectedType());
    layout->addWidget(m_pType);
    auto* add = new QPushButton(Text(ID_ADD), this);
    add->setObjectName(QString::number(ID_ADD));
    // A push button in a Qt dialog would otherwise become the default when it has the focus, and
    // Enter would add a sheet instead of pressing OK.
    add->setAutoDefault(false);
    layout->addWidget(add);
    layout->addWidget(new QLabel(Text(ID_LIST), this));
    m_pList = new QListWidget(this);
    m_pList->setObjectName(QString::number(ID_LIST));
    layout->addWidget(m_pList);
    QDialogButtonBox* buttons = MakeButtons();
    layout->addWidget(buttons);
    // The button's present text is the fallback when the dialog's texts have none for it.
    if (QPushButton* ok = OkButton(this))
        ok->setText(Text(IDOK, ok->text()));
    if (auto* close = findChild<QPushButton*>(QString::number(IDCANCEL)))
        close->setText(Text(IDCANCEL, close->text()));
    connect(add, &QPushButton::clicked, this, [this] { OnAdd(); });
    Refresh();
}

void CBatchJobsDlg::Refresh()
{
    // Title, list and enabled states are all taken afresh from the shared run. The dialog keeps no
    // copy of them, so each change to the run that leaves the dialog open has to be followed by
    // this call.
    CBatchProduction& batch = CBatchProduction::Get();
    setWindowTitle(batch.Title(m_sCaption));
    m_pType->setEnabled(batch.IsTypeEnabled());
    m_pList->clear();
    m_pList->addItems(batch.ListTexts());
    // The last entry is made current, which keeps the end of a growing list in view.
    if (m_pList->count() > 0)
        m_pList->setCurrentRow(m_pList->count() - 1);
    if (QPushButton* ok = OkButton(this))
        ok->setEnabled(batch.IsOkEnabled());
}

void CBatchJobsDlg::OnAdd()
{
    CBatchProduction& batch = CBatchProduction::Get();
    // The type is passed on before the sheet is added, and only while no run is going; a started
    // run keeps its type.
    if (!batch.IsRunning())
        batch.SetProductionType(m_pType->GetSelectedID());
    CHostApp* app = CHostApp::Get();
    // The sheet comes from the current document. AddSheet receives null when there is no
    // application or when that document is not a job.
    const bool added = batch.AddSheet(app ? dynamic_cast<CJobDoc*>(app->GetCurrentDocument()) : nullptr);
    // A refused sheet alone does not close the dialog; that takes a run that has ended as well.
    // Otherwise the display is just refreshed.
    if (!added && batch.RunEnded()) {
        // The failed sheet could not be taken out again: the run was abandoned.
        EndDialog(IDCANCEL);
        return;
    }
    Refresh();
}

void CBatchJobsDlg::OnOK()
{
    CBatchProduction& batch = CBatchProduction::Get();
    if (!batch.IsOkEnabled())
        return;
    // Finish comes before the dialog ends, because the destructor abandons a run that is still
    // running.
    batch.Finish();
    EndDialog(IDOK);
}

void CBatchJobsDlg::OnCancel()
{
    // Cancelling gives up the whole run, including the sheets already added, and not just the last
    // step.
    CBatchProduction::Get().Abandon();
    EndDialog(IDCANCEL);
}

// --- CFindReplaceDlg -----------------------------------------------------------------------------

CFindReplaceDlg::CFindReplaceDlg(CUGSheet* sheet, const QString& findText, const QString& replaceText, QWidget* parent)
    : CDialog(0, QStringLiteral("Dialogs/Find_Replace"), parent), m_pSheet(sheet), m_sFind(findText), m_sReplace(replaceText)
{
    // Not modal: the person goes on working in the sheet between two searches.
    setModal(false);
}

void CFindReplaceDlg::OnInitDialog()
{
    setWindowTitle(_str(60161));
    auto* grid = new QGridLayout(this);
    auto edit = [this](UINT id, const QString& text) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(QString::number(id));
        return e;
    };
    auto label = [this](UINT text, QWidget* buddy) {
        auto* l = new QLabel(_str(text), this);
        l->setBuddy(buddy);
        return l;
    };
    auto check = [this](UINT id, UINT text) {
        auto* c = new QCheckBox(_str(text), this);
        c->setObjectName(QString::number(id));
        return c;
    };
    auto button = [this](UINT id, UINT text) {
        auto* b = new QPushButton(_str(text), this);
        b->setObjectName(QString::number(id));
        // Only the find button is made the default, so Enter pressed on another button's focus
        // still finds the next cell.
        b->setAutoDefault(false);
        return b;
    };
    m_pFind = edit(ID_FIND, m_sFind);
    m_pReplace = edit(ID_REPLACE_TEXT, m_sReplace);
    m_pFind->setMinimumWidth(220);
    m_pReplace->setMinimumWidth(220);
    m_pCase = check(ID_CASE, 60164);
    m_pWhole = check(ID_WHOLE, 60165);
    grid->addWidget(label(60162, m_pFind), 0, 0);
    grid->addWidget(m_pFind, 0, 1);
    grid->addWidget(label(60163, m_pReplace), 1, 0);
    grid->addWidget(m_pReplace, 1, 1);
    grid->addWidget(m_pWhole, 2, 0, 1, 2);
    grid->addWidget(m_pCase, 3, 0, 1, 2);
    auto* buttons = new QVBoxLayout;
    QPushButton* next = button(IDOK, 60166);
    next->setDefault(true);
    QPushButton* replace = button(ID_REPLACE, 60167);
    QPushButton* all = button(ID_REPLACE_ALL, 60168);
    QPushButton* close = button(IDCANCEL, 60118);
    for (QPushButton* b : {next, replace, all, close})
        buttons->addWidget(b);
    buttons->addStretch();
    grid->addLayout(buttons, 0, 2, 5, 1);
    // Row 4 holds no field of its own and takes the spare height, so the rows above stay together
    // when the window grows.
    grid->setRowStretch(4, 1);
    connect(next, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(replace, &QPushButton::clicked, this, [this] { Request(1); });
    connect(all, &QPushButton::clicked, this, [this] { Request(2); });
    connect(close, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(m_pFind, &QLineEdit::textChanged, this, [this] { EnableButtons(); });
    // The starting text was set before the connection, so the buttons get their first state here.
    EnableButtons();
    m_pFind->selectAll();
    m_pFind->setFocus();
}

void CFindReplaceDlg::EnableButtons()
{
    const bool any = !m_pFind->text().isEmpty();
    // Without a search text there is nothing to find or replace; Close is left out of the list and
    // stays usable.
    for (UINT id : {UINT(IDOK), UINT(ID_REPLACE), UINT(ID_REPLACE_ALL)})
        if (auto* b = Control<QPushButton>(id))
            b->setEnabled(any);
}

// The sheet does the work; the action tells it what is wanted: 0 finds the next cell, 1 replaces,
// 2 replaces all. OnCancel sends 3 itself. Nothing is sent once m_pSheet is null or while the
// search text is empty.
void CFindReplaceDlg::Request(int action)
{
    if (!m_pSheet || m_pFind->text().isEmpty())
        return;
    m_pSheet->OnDoReplace(m_pFind->text(), m_pReplace->text(), m_pCase->isChecked(), m_pWhole->isChecked(), action);
}

void CFindReplaceDlg::OnOK()
{
    // Enter finds the next cell; the dialog stays open.
    Request(0);
}

void CFindReplaceDlg::OnCancel()
{
    // The pointer is moved to a local and cleared before the dialog ends, so a request or a second
    // cancel during the closing no longer reaches the sheet. The sheet is then told once, with
    // action 3 and the last texts and options. These are read after EndDialog, so the dialog must
    // still exist then; the finished handler in OpenFindReplace therefore uses deleteLater.
    CUGSheet* sheet = m_pSheet;
    m_pSheet = nullptr;
    EndDialog(IDCANCEL);
    if (sheet)
        sheet->OnDoReplace(m_pFind->text(), m_pReplace->text(), m_pCase->isChecked(), m_pWhole->isChecked(), 3);
}

// --- the seam -------------------------------------------------------------------------------------

namespace {

// Runs a dialog; on OK its result is taken.
template<class D, class F>
bool Run(D&& dlg, F take)
{
    // The result is taken only after OK, so on a cancel the caller's variables keep their values.
    // The dialog is passed as a temporary, which lives until the calling statement ends, long
    // enough for take to read it.
    if (dlg.DoModal() != IDOK)
        return false;
    take(dlg);
    return true;
}

} // namespace

bool CGuiSheetDialogs::InsertRowsCount(long& count)
{
    return Run(CInsertRowsDlg(), [&](CInsertRowsDlg& d) { count = d.Result(); });
}

bool CGuiSheetDialogs::RecalcChoice(bool hasSumType, int& choice)
{
    return Run(CAskRecalcDlg(hasSumType), [&](CAskRecalcDlg& d) { choice = d.Result(); });
}

bool CGuiSheetDialogs::GotoRow(long rows, long& row)
{
    return Run(CGotoRowDlg(rows), [&](CGotoRowDlg& d) { row = d.Result(); });
}

bool CGuiSheetDialogs::GotoSheet(const QString& list, long& sheetID)
{
    return Run(CSheetGotoDlg(list), [&](CSheetGotoDlg& d) { sheetID = d.Result(); });
}

bool CGuiSheetDialogs::SetValue(int kind, const QString& choices, QString& text, QString& id)
{
    // Text and id are taken together; the id is "-1" for a text that was typed freely.
    return Run(CSetValuesDlg(kind, choices), [&](CSetValuesDlg& d) {
        text = d.Value();
        id = d.Id();
    });
}

void CGuiSheetDialogs::OpenErrorList(CUGSheet* sheet, const QString& report)
{
    CHeadlessSheetDialogs::OpenErrorList(sheet, report);
    // The list lives over the grid view that shows this sheet.
    CGridView* view = ViewOf(sheet);
    // There is at most one list per sheet: value gives null for a sheet without an entry, and an
    // open list is used again with the new report.
    CFindErrorsDlg* dlg = m_errorLists.value(sheet);
    if (!dlg) {
        // The view is both the target of the find-next command and the parent. If no view shows
        // the sheet, both are null.
        dlg = new CFindErrorsDlg(view, view);
        dlg->setWindowFlag(Qt::Dialog);
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        m_errorLists.insert(sheet, dlg);
        // Closed by the person: the sheet checks rows with their boxes again.
        QObject::connect(dlg, &QDialog::finished, dlg, [this, sheet, dlg] {
            // The entry is dropped only while it still belongs to this dialog. After
            // CloseErrorList has taken it out, this branch is skipped and the base class is not
            // told a second time.
            if (m_errorLists.value(sheet) == dlg) {
                m_errorLists.remove(sheet);
                CHeadlessSheetDialogs::CloseErrorList(sheet);
            }
            // This runs inside the dialog's own signal, so the object must not be deleted on the
            // spot.
            dlg->deleteLater();
        });
    }
    // Reached for a new and for an open list alike, so the report shown is the latest one.
    dlg->SetReport(report);
    dlg->show();
    dlg->raise();
}

void CGuiSheetDialogs::ShowErrorReport(CUGSheet* sheet, const QString& report)
{
    // A new report refreshes a list that is open but does not open one; that is left to
    // OpenErrorList.
    CHeadlessSheetDialogs::ShowErrorReport(sheet, report);
    if (CFindErrorsDlg* dlg = m_errorLists.value(sheet))
        dlg->SetReport(report);
}

void CGuiSheetDialogs::CloseErrorList(CUGSheet* sheet)
{
    CHeadlessSheetDialogs::CloseErrorList(sheet);
    // take removes the entry before the deletion, so the map never holds a pointer to a deleted
    // dialog.
    if (CFindErrorsDlg* dlg = m_errorLists.take(sheet))
        delete dlg;
}

bool CGuiSheetDialogs::ProductionType(const QString& choices, int& id)
{
    return Run(CUnfoldNestDlg(choices), [&](CUnfoldNestDlg& d) { id = d.Result(); });
}

QString CGuiSheetDialogs::SearchText()
{
    QComboBox* box = SearchBox();
    // Without a main window or its search box, the base class supplies the text.
    if (!box)
        return CHeadlessSheetDialogs::SearchText();
    return box->currentText();
}

void CGuiSheetDialogs::SetSearchHistory(const QStringList& items)
{
    CHeadlessSheetDialogs::SetSearchHistory(items);
    QComboBox* box = SearchBox();
    if (!box)
        return;
    // Refilling the box would lose what the person is typing, so the text is kept and put back at
    // the end.
    const QString typed = box->currentText();
    // Clearing and filling would otherwise send signals as if the person had changed the search
    // text; the block ends with the function.
    const QSignalBlocker block(box);
    box->clear();
    box->addItems(items);
    // Qt makes the first entry current when an empty box is filled, so the choice is taken back
    // before the typed text returns.
    box->setCurrentIndex(-1);
    box->setEditText(typed);
}

void CGuiSheetDialogs::OpenFindReplace(CUGSheet* sheet, const QString& findText, const QString& replaceText)
{
    // An open dialog is only brought to the front and keeps the texts typed in it; findText and
    // replaceText count for a new one alone.
    CFindReplaceDlg* dlg = m_findReplace.value(sheet);
    if (!dlg) {
        CHeadlessSheetDialogs::OpenFindReplace(sheet, findText, replaceText);
        dlg = new CFindReplaceDlg(sheet, findText, replaceText, ViewOf(sheet));
        dlg->setWindowFlag(Qt::Dialog);
        m_findReplace.insert(sheet, dlg);
        // However it ends (Close, Esc, the title bar), the sheet's entry goes with it.
        QObject::connect(dlg, &QDialog::finished, dlg, [this, sheet, dlg] {
            // As with the error list, the base class is told only if the entry is still this
            // dialog's.
            if (m_findReplace.value(sheet) == dlg) {
                m_findReplace.remove(sheet);
                CHeadlessSheetDialogs::CloseFindReplace(sheet);
            }
            dlg->deleteLater();
        });
    }
    dlg->show();
    dlg->raise();
    dlg->activateWindow();
}

void CGuiSheetDialogs::CloseFindReplace(CUGSheet* sheet)
{
    CHeadlessSheetDialogs::CloseFindReplace(sheet);
    // The entry is taken out before the dialog is deleted, so the finished handler would find
    // nothing left to remove. Without an open dialog only the base class is called.
    if (CFindReplaceDlg* dlg = m_findReplace.take(sheet)) {
        dlg->Detach();
        delete dlg;
    }
}
