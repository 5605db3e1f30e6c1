/*
 * Two small modal questions asked before an import: which worksheet to read, and which entries of
 * a list to take. Both build their widgets in the constructor and share one button row. OK runs
 * the dialog's own accept, which stores the answer in members and closes the dialog only when the
 * input passes; otherwise it stays open for another try.
 */
#include "exchange/ImportDialogs.h"

#include "host/HostHelpers.h"
#include "host/Menu.h"
#include "exchange/ExchangeDialogs.h"
#include "platform/Language.h"

#include <QDialogButtonBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// OK, Cancel and Help; Help and F1 show the dialog's topic.
template<class D> QDialogButtonBox* Buttons(D* dlg)
{
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, dlg);
    // QDialog::accept is virtual, so this connection reaches the checks in each dialog's own
    // accept even though it names the base class.
    QObject::connect(box, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    // OnHelp belongs to the concrete dialogs and not to QDialog, which is why the helper is a
    // template.
    QObject::connect(box, &QDialogButtonBox::helpRequested, dlg, &D::OnHelp);
    auto* f1 = new QShortcut(QKeySequence::HelpContents, dlg);
    QObject::connect(f1, &QShortcut::activated, dlg, &D::OnHelp);
    return box;
}

} // namespace

CExcelImportDlg::CExcelImportDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("232"));
    setWindowTitle(DialogText(232, QStringLiteral("caption"), QStringLiteral("Excel Import")));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(DialogText(232, 1031, QStringLiteral("Worksheet:")), this));
    m_pEdit = new QLineEdit(QStringLiteral("Liste$"), this);
    m_pEdit->setObjectName(QStringLiteral("1031"));
    layout->addWidget(m_pEdit);
    layout->addWidget(Buttons(this));
}

void CExcelImportDlg::OnHelp()
{
    ShowHelpTopic(QStringLiteral("Dialogs/Excel_Import"));
}

void CExcelImportDlg::accept()
{
    m_sSheet = m_pEdit->text().trimmed();
    // A name of blanks alone is empty after trimming. OK then does nothing and the dialog stays
    // open.
    if (m_sSheet.isEmpty())
        return;
    QDialog::accept();
}

CImportRangeDlg::CImportRangeDlg(const QStringList& entries, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("183"));
    setWindowTitle(DialogText(183, QStringLiteral("caption"), QStringLiteral("Import Range")));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(DialogText(183, 1117, QStringLiteral("Entries:")), this));
    m_pList = new QListWidget(this);
    m_pList->setObjectName(QStringLiteral("1117"));
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The list shows numbers from 1, while the selection is handled as row indexes from 0: the
    // entry shown as 3 is row 2.
    for (int i = 0; i < entries.size(); ++i)
        m_pList->addItem(FormatStr(1186, i + 1, entries[i]));
    layout->addWidget(m_pList);
    auto* clear = new QPushButton(DialogText(183, 1118, QStringLiteral("&Clear selection")), this);
    clear->setObjectName(QStringLiteral("1118"));
    connect(clear, &QPushButton::clicked, this, &CImportRangeDlg::ClearSelection);
    layout->addWidget(clear);
    layout->addWidget(Buttons(this));
    resize(360, 420);
}

void CImportRangeDlg::OnHelp()
{
    ShowHelpTopic(QStringLiteral("Dialogs/Import_Range"));
}

void CImportRangeDlg::ClearSelection()
{
    m_pList->clearSelection();
}

void CImportRangeDlg::accept()
{
    QVector<int> selected;
    // Walking the rows from top to bottom gives the indexes in ascending order, whatever order the
    // user clicked them in.
    for (int i = 0; i < m_pList->count(); ++i)
        if (m_pList->item(i)->isSelected())
            selected.append(i);
    int first = 0, count = 0;
    // The result is 0 for an acceptable selection, otherwise the number of the message to show.
    const UINT refused = CheckImportRange(selected, first, count);
    if (refused != 0) {
        // Message 1184 takes a number, 200, and so goes through FormatStr; the others are shown as
        // they stand.
        Ask(refused == 1184 ? FormatStr(1184, 200) : _str(refused), 1181, MB_OK | MB_ICONWARNING);
        return;
    }
    // The members change only after the check has passed, so a refused selection leaves them as
    // they were.
    m_nFirst = first;
    m_nCount = count;
    QDialog::accept();
}
