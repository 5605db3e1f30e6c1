// The dialogs of jobs and sheets.
#include "jobs/JobDialogs.h"
#include "app/Controls.h"
#include "app/HostHelpers.h"
#include "jobs/JobsSets.h"
#include "platform/Language.h"
#include "platform/db/DbException.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The buttons carry their command number as object name, so the OK button is found by the text of
// IDOK. The result is null when the dialog has no such child, which is why each caller tests it
// first.
QPushButton* OkButton(QWidget* dlg)
{
    return dlg->findChild<QPushButton*>(QString::number(IDOK));
}

// The value is only the start text: the field has no validator, so each OnOK that uses it has to
// parse and check what was typed. The decimal id becomes the object name, as for the other
// controls.
QLineEdit* NumberEdit(QWidget* parent, UINT id, long value)
{
    auto* e = new QLineEdit(QString::number(value), parent);
    e->setObjectName(QString::number(id));
    return e;
}

} // namespace

// --- CInputDlg -------------------------------------------------------------------------------------

CInputDlg::CInputDlg(const QString& caption, const QString& prompt, const QString& value, const QString& forbidden,
                     QWidget* parent)
    : CDialog(123, QString(), parent), m_sCaption(caption), m_sPrompt(prompt), m_sValue(value), m_sForbidden(forbidden)
{
}

// Check hears only later edits, because the start text is already in the field when textChanged is
// connected.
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
    connect(m_pEdit, &QLineEdit::textChanged, this, [this] { Check(); });
    m_pEdit->selectAll();
    m_pEdit->setFocus();
    // The start text is judged only by being empty or not; from the first edit on, Check decides
    // instead.
    if (QPushButton* ok = OkButton(this))
        ok->setEnabled(!m_sValue.isEmpty());
}

void CInputDlg::Check()
{
    bool clean = true;
    for (QChar c : m_sForbidden)
        clean = clean && !m_pEdit->text().contains(c);
    if (QPushButton* ok = OkButton(this))
        ok->setEnabled(clean);
}

// A dialog without an OK button counts as disabled, so OnOK then does nothing.
bool CInputDlg::IsOkEnabled() const
{
    QPushButton* ok = OkButton(const_cast<CInputDlg*>(this));
    return ok && ok->isEnabled();
}

// The button's state is the one record of whether the text is acceptable, so OnOK asks it instead
// of testing the text again. m_sValue changes only here: after Cancel, GetValue still gives the
// start text.
void CInputDlg::OnOK()
{
    if (!IsOkEnabled())
        return;
    m_sValue = m_pEdit->text();
    EndDialog(IDOK);
}

// text is both the start value and the result; on Cancel it keeps what the caller passed in.
bool RunInputDialog(const QString& caption, const QString& prompt, QString& text, const QString& forbidden,
                    const QString& helpTopic)
{
    CInputDlg dlg(caption, prompt, text, forbidden);
    // The constructor gives CDialog an empty topic, so the caller's topic has to be set before
    // DoModal.
    dlg.m_sHelpTopic = helpTopic;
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
    // The signal fires only on a change, so the state for the empty start text is set by hand.
    if (QPushButton* ok = OkButton(this))
        ok->setEnabled(false);
    m_pEdit->setFocus();
}

bool COpenJobDlg::IsOkEnabled() const
{
    QPushButton* ok = OkButton(const_cast<COpenJobDlg*>(this));
    return ok && ok->isEnabled();
}

// The dialog closes only when the job is found. An unknown title and a database error both show a
// message and fall through to the last lines, which select the text for another try.
void COpenJobDlg::OnOK()
{
    if (!IsOkEnabled())
        return;
    CWaitCursor wait;
    const QString title = m_pEdit->text();
    try {
        CJobsSet jobs;
        // The set is opened for this lookup alone; only the title leaves the dialog, and the
        // document opens the job with a set of its own.
        if (jobs.FindJob(title)) {
            ClearStatus();
            m_sTitle = title;
            EndDialog(IDOK);
            return;
        }
        ClearStatus();
        Ask(1401, 1402, MB_OK | MB_ICONERROR);
    } catch (const CDbException& e) {
        Ask(QStringLiteral("Die Datenbank meldete einen Fehler:\n%1\n\n").arg(e.Text()), QStringLiteral("Datenbank Fehler"),
            MB_OK | MB_ICONERROR);
        ClearStatus();
    }
    m_pEdit->setFocus();
    m_pEdit->selectAll();
}

// The empty string can stand for Cancel because OK is off while the field is empty, so an accepted
// title has at least one character.
QString RunOpenJobDialog()
{
    COpenJobDlg dlg;
    return dlg.DoModal() == IDOK ? dlg.GetJobTitle() : QString();
}

// --- CGotoRowDlg ---------------------------------------------------------------------------------

CGotoRowDlg::CGotoRowDlg(long rows, QWidget* parent) : CDialog(250, QStringLiteral("Dialogs/Sheet_Goto"), parent), m_nRows(rows) {}

// The field counts rows from 1 while Result counts from 0: an entry of 5 is handed on as row 4.
void CGotoRowDlg::OnInitDialog()
{
    setWindowTitle(Text(QStringLiteral("caption"), _str(1179)));
    auto* layout = new QVBoxLayout(this);
    m_pEdit = NumberEdit(this, 1023, m_nValue);
    layout->addWidget(m_pEdit);
    layout->addWidget(MakeButtons());
    m_pEdit->selectAll();
    m_pEdit->setFocus();
}

// Text that is no number becomes 0 through toLong and goes through the same check as a number out
// of range. After a refusal the field shows value as it stands after the check, selected, and
// m_nValue keeps its old content.
void CGotoRowDlg::OnOK()
{
    long value = m_pEdit->text().trimmed().toLong();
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
    m_pEdit = NumberEdit(this, 1023, m_nValue);
    layout->addWidget(m_pEdit);
    layout->addWidget(MakeButtons());
    m_pEdit->selectAll();
    m_pEdit->setFocus();
}

void CInsertRowsDlg::OnOK()
{
    bool ok = false;
    const long value = m_pEdit->text().trimmed().toLong(&ok);
    // ok tells text that is no number from a typed 0; both are refused. 1 and 100 still pass, 101
    // brings the message and leaves the dialog open.
    if (!ok || value < 1 || value > 100) {
        // The range message of a number field.
        Ask(FormatStr(60155, 1, 100), 1156, MB_OK | MB_ICONWARNING);
        m_pEdit->selectAll();
        m_pEdit->setFocus();
        return;
    }
    m_nValue = value;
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
    // Each item carries its sheet id as user data, so OnOK needs no second look into the list text
    // and equal titles stay distinct.
    for (const auto& e : ParseSheetList(m_sList)) {
        auto* item = new QListWidgetItem(e.first, m_pList);
        item->setData(Qt::UserRole, qlonglong(e.second));
    }
    // The first entry is preselected so that OK works at once; an empty list has no current item
    // and OnOK then does nothing.
    if (m_pList->count() > 0)
        m_pList->setCurrentRow(0);
    connect(m_pList, &QListWidget::itemDoubleClicked, this, [this] { OnOK(); });
    layout->addWidget(m_pList);
    layout->addWidget(MakeButtons());
    m_pList->setFocus();
}

// Also runs on a double click. An item can be current without being selected, so both are tested.
// Entries with a negative id cannot be chosen, which keeps -1 free as the result of a dialog that
// was not confirmed.
void CSheetGotoDlg::OnOK()
{
    QListWidgetItem* item = m_pList->currentItem();
    if (!item || !item->isSelected())
        return;
    const long id = long(item->data(Qt::UserRole).toLongLong());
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
    // The second part of a choice is shown, the first is kept as the item's data and becomes the
    // id in OnOK.
    for (const auto& c : ParseChoices(m_sChoices))
        m_pCombo->addItem(c.second, c.first);
    m_pCombo->setCurrentIndex(m_pCombo->count() > 0 ? 0 : -1);
    if (m_pCombo->count() == 0)
        m_pCombo->setEditText(QString());
    connect(m_pCombo, qOverload<int>(&QComboBox::activated), this, [this](int i) { m_pCombo->setEditText(m_pCombo->itemText(i)); });
    layout->addWidget(m_pCombo);
    layout->addWidget(MakeButtons());
    m_pCombo->setFocus();
}

// Kinds 1 to 3 with a filled list accept only a listed text: if the entry "A" has the data 7, "A"
// gives the value "A" and the id "7", while a text not in the list is emptied and the dialog stays
// open. Other kinds, or an empty list, take the text as typed with the id "-1".
void CSetValuesDlg::OnOK()
{
    QString text = m_pCombo->currentText();
    QString id = QStringLiteral("-1");
    if (m_nKind >= 1 && m_nKind <= 3 && m_pCombo->count() > 0) {
        const int i = m_pCombo->findText(text);
        text = i >= 0 ? m_pCombo->itemText(i) : QString();
        id = i >= 0 ? QString::number(m_pCombo->itemData(i).toString().toInt()) : QStringLiteral("-1");
    }
    // An empty text never closes the dialog, whatever the kind, so a value taken after OK is not
    // empty.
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
    const UINT ids[3] = {1135, 1136, 1137};
    const UINT texts[3] = {60156, 60157, 60158};
    for (int i = 0; i < 3; ++i) {
        m_pRadio[i] = new QRadioButton(Text(ids[i], _str(texts[i])), this);
        m_pRadio[i]->setObjectName(QString::number(ids[i]));
        layout->addWidget(m_pRadio[i]);
    }
    // Without a sum type only the middle choice remains. m_nChoice has to be set before the button
    // is checked below, or a disabled button would be the checked one.
    if (!m_bSumType) {
        m_nChoice = 1;
        m_pRadio[0]->setEnabled(false);
        m_pRadio[2]->setEnabled(false);
    }
    m_pRadio[m_nChoice]->setChecked(true);
    layout->addWidget(MakeButtons());
}

// Radio buttons under one parent exclude each other, so at most one index is taken: 0, 1 or 2 in
// the order of the ids in OnInitDialog.
void CAskRecalcDlg::OnOK()
{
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
    // The number is only looked at here; it is changed in OnOK, so Cancel leaves the count as it
    // was.
    m_pEdit = NumberEdit(this, 1000, PeekNextShopNumber());
    layout->addWidget(m_pEdit);
    layout->addWidget(MakeButtons());
    m_pEdit->selectAll();
    m_pEdit->setFocus();
}

// The number is stored by the dialog itself, so there is no result to fetch. Text that is no
// number arrives as 0, and SetNextShopNumber decides whether a value is accepted; a refusal keeps
// the dialog open.
void CSetShopNumberDlg::OnOK()
{
    const int value = m_pEdit->text().trimmed().toInt();
    if (!SetNextShopNumber(value)) {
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
    // A combo box selects the first entry added to it, so the selection is cleared after filling.
    // The placeholder then shows until the user picks an entry.
    m_pCombo->setCurrentIndex(-1);
    m_pCombo->setPlaceholderText(Text(1148, QStringLiteral("Standard")));
    layout->addWidget(m_pCombo);
    layout->addWidget(MakeButtons());
}

void CUnfoldNestDlg::OnOK()
{
    m_nId = m_pCombo->GetSelectedID();
    EndDialog(IDOK);
}

// --- the seam -------------------------------------------------------------------------------------

namespace {

// Runs a dialog; on OK its result is taken.
template<class D, class F>
bool Run(D&& dlg, F take)
{
    // Works on a temporary dialog: it lives until the caller's full expression ends, so take can
    // still read the results after DoModal. On Cancel take is not called and the caller's
    // variables keep their values.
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

// row counts from 0, as CGotoRowDlg::Result has already subtracted 1.
bool CGuiSheetDialogs::GotoRow(long rows, long& row)
{
    return Run(CGotoRowDlg(rows), [&](CGotoRowDlg& d) { row = d.Result(); });
}

bool CGuiSheetDialogs::GotoSheet(const QString& list, long& sheetID)
{
    return Run(CSheetGotoDlg(list), [&](CSheetGotoDlg& d) { sheetID = d.Result(); });
}

// text and id are set together on OK, so they belong to the same entry; an id of "-1" marks a text
// that was typed freely.
bool CGuiSheetDialogs::SetValue(int kind, const QString& choices, QString& text, QString& id)
{
    return Run(CSetValuesDlg(kind, choices), [&](CSetValuesDlg& d) {
        text = d.Value();
        id = d.Id();
    });
}

bool CGuiSheetDialogs::ProductionType(const QString& choices, int& id)
{
    return Run(CUnfoldNestDlg(choices), [&](CUnfoldNestDlg& d) { id = d.Result(); });
}
