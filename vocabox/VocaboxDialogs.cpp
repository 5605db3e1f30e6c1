/*
 * Builds the two input dialogs and hands their results over in public members. Both get their
 * button row from Buttons, which ties OK to accept(). Each accept() copies the widgets' contents
 * into the members before it closes the dialog, so a caller reads them after the dialog was
 * accepted.
 */
#include "vocabox/VocaboxDialogs.h"
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// OK (default) and "Abbrechen" at the right, as the dialogs lay them out.
QHBoxLayout* Buttons(QDialog* dlg, QPushButton*& ok, QPushButton*& cancel)
{
    // The row has no parent yet; the dialog's layout takes it over in addLayout. The leading
    // stretch pushes the buttons to the right.
    auto* row = new QHBoxLayout;
    row->addStretch();
    ok = new QPushButton(QStringLiteral("OK"), dlg);
    cancel = new QPushButton(QStringLiteral("Abbrechen"), dlg);
    ok->setDefault(true);
    row->addWidget(ok);
    row->addWidget(cancel);
    // accept is virtual, so a click runs the dialog's own override although the base class is
    // named here.
    QObject::connect(ok, &QPushButton::clicked, dlg, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
    return row;
}
} // namespace

CCopyFieldsDlg::CCopyFieldsDlg(const QStringList& headings, const QString& target, QWidget* parent)
    : QDialog(parent), m_lstHeadings(headings), m_sTarget(target)
{
    setWindowTitle(QStringLiteral("Copy to \"%1\"").arg(target));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Select source column:"), this));
    m_pSource = new QComboBox(this);
    // The '*' marks the target in the list and changes only the shown text. Items keep the order
    // of the headings, so the chosen index is also the column number. CopyColumn turns down a
    // source equal to the target.
    for (const QString& h : headings)
        m_pSource->addItem(h == target ? QLatin1Char('*') + h : h);
    m_pSource->setCurrentIndex(0);
    layout->addWidget(m_pSource);
    m_pOnlyEmpty = new QCheckBox(QStringLiteral("Copy only to empty fields"), this);
    m_pOnlyEmpty->setChecked(true);
    layout->addWidget(m_pOnlyEmpty);
    layout->addStretch();
    layout->addLayout(Buttons(this, m_pOk, m_pCancel));
    resize(280, 132);
}

void CCopyFieldsDlg::accept()
{
    // With no headings the index is -1, which CopyColumn refuses.
    m_nSource = m_pSource->currentIndex();
    m_bOnlyEmpty = m_pOnlyEmpty->isChecked();
    QDialog::accept();
}

CReplaceDlg::CReplaceDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Replace"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Text to find:"), this));
    m_pFind = new QLineEdit(this);
    layout->addWidget(m_pFind);
    layout->addWidget(new QLabel(QStringLiteral("Text to replace:"), this));
    m_pReplace = new QLineEdit(this);
    layout->addWidget(m_pReplace);
    layout->addStretch();
    layout->addLayout(Buttons(this, m_pOk, m_pCancel));
    m_pFind->setFocus();
    resize(280, 155);
}

void CReplaceDlg::accept()
{
    // The texts are taken as typed, without trimming, so a single blank can be searched for or
    // inserted.
    m_sFind = m_pFind->text();
    m_sReplace = m_pReplace->text();
    // The same condition under which ReplaceInColumn does nothing; the two should stay in step.
    if (m_sFind.isEmpty() || m_sReplace.isEmpty())
        QDialog::reject();
    else
        QDialog::accept();
}
