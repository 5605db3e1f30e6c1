#include "exchange/ImportFileDlg.h"

#include "host/Controls.h"
#include "host/HostHelpers.h"
#include "host/Menu.h"
#include "platform/Language.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>

namespace {

const QString kImportSection = QStringLiteral("Import History");

// "text|pattern|...||" as Qt's "text (pattern);;..." entries; patterns separated by ';'.
QStringList FileTypes(const QString& pipes)
{
    const QStringList parts = pipes.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        if (!parts[i].isEmpty()) {
            QString patterns = parts[i + 1];
            patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
            out << parts[i].section(QLatin1String(" ("), 0, 0) + QStringLiteral(" (") + patterns + QLatin1Char(')');
        }
    return out;
}

QString FilterKey(bool open)
{
    return open ? QStringLiteral("Last Import FilterID") : QStringLiteral("Last Export FilterID");
}

} // namespace

CImportFileDlg::CImportFileDlg(bool open, QWidget* parent) : QFileDialog(parent), m_bOpen(open)
{
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    setOption(QFileDialog::DontConfirmOverwrite, true);   // an export may add to an existing file
    setWindowTitle(_str(open ? 1181 : 1182));
    setObjectName(QStringLiteral("185"));
    const QStringList types = FileTypes(_str(1183));
    setNameFilters(types);
    const int typeIndex = GetProfileInt(kImportSection, QStringLiteral("File Type Index"), 0);
    if (typeIndex >= 0 && typeIndex < types.size())
        selectNameFilter(types[typeIndex]);
    const QString folder = GetProfileString(kImportSection, QStringLiteral("Initial Directory"));
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        setDirectory(folder);

    m_pFilter = new CChoiceCombo(this);
    m_pFilter->setObjectName(QStringLiteral("1116"));
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        const int row = grid->rowCount();
        grid->addWidget(new QLabel(DialogText(185, 1116, QStringLiteral("Filter:")), this), row, 0);
        grid->addWidget(m_pFilter, row, 1);
    }
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [this] { OnHelp(); });
}

void CImportFileDlg::InitBoxes()
{
    m_pFilter->FillChoices(m_bOpen ? QStringLiteral("filters:import") : QStringLiteral("filters:export"));
    m_pFilter->SelectID(GetProfileInt(kImportSection, FilterKey(m_bOpen), -1));
    if (m_pFilter->currentIndex() < 0 && m_pFilter->count() > 0)
        m_pFilter->setCurrentIndex(0);
}

void CImportFileDlg::OnHelp()
{
    ShowHelpTopic(QStringLiteral("Dialogs/Import_File"));
}

void CImportFileDlg::accept()
{
    m_nFilterID = m_pFilter->GetSelectedID();
    const QStringList files = selectedFiles();
    if (m_nFilterID >= 0)
        WriteProfileInt(kImportSection, FilterKey(m_bOpen), m_nFilterID);
    WriteProfileInt(kImportSection, QStringLiteral("File Type Index"), int(nameFilters().indexOf(selectedNameFilter())));
    if (!files.isEmpty())
        WriteProfileString(kImportSection, QStringLiteral("Initial Directory"),
                           QDir::toNativeSeparators(QFileInfo(files.first()).absolutePath()));
    QFileDialog::accept();
}
