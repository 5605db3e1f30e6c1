/*
 * Extends Qt's file dialog with a combo box of catalogue filters and carries the last choices from
 * one run to the next through the user's settings. The constructor builds the controls and
 * restores the file type and folder, but the filter box stays empty until InitBoxes is called, so
 * InitBoxes has to run before the dialog is shown. From then on a change of filter goes through
 * FollowFilter, which moves the file type to a fitting one. accept reads the chosen filter and
 * writes the choices back.
 */
#include "exchange/ImportFileDlg.h"
#include "catalog/Catalog.h"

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
#include <QRegularExpression>
#include <QShortcut>

namespace {

const QString kImportSection = QStringLiteral("Import History");

// "text|pattern|...||" as Qt's "text (pattern);;..." entries; patterns separated by ';'.
QStringList FileTypes(const QString& pipes)
{
    // Texts and patterns alternate, so the loop takes them in pairs. "dBASE (*.dbf)|*.dbf||"
    // splits into four parts: the first pair gives "dBASE (*.dbf)", the text's own bracket being
    // cut first so that the pattern is not shown twice, and the empty second pair is skipped.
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
    // Import and export remember separate filters, while the file type and the folder are shared
    // by both.
    return open ? QStringLiteral("Last Import FilterID") : QStringLiteral("Last Export FilterID");
}

// The key other installations keep the filter under: its place in the list, not its id.
QString FilterIndexKey(bool open)
{
    return open ? QStringLiteral("Last Import Filter") : QStringLiteral("Last Export Filter");
}

// The extension a filter's name gives in its brackets ("Parts list dBASE (.dbf)"), else empty.
QString FilterExtension(const QString& name)
{
    // The dot must follow the bracket directly, so "(.dbf)" gives "dbf" and "(*.dbf)" gives
    // nothing.
    static const QRegularExpression ext(QStringLiteral("\\(\\.([A-Za-z0-9]+)\\)"));
    return ext.match(name).captured(1).toLower();
}

} // namespace

CImportFileDlg::CImportFileDlg(bool open, QWidget* parent) : QFileDialog(parent), m_bOpen(open)
{
    // Set before layout() is used below: the grid that takes the filter row belongs to Qt's own
    // widget dialog.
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
        // Read once, before anything is added, so that the label and the box land in the same new
        // row.
        const int row = grid->rowCount();
        grid->addWidget(new QLabel(DialogText(185, 1116, QStringLiteral("Filter:")), this), row, 0);
        grid->addWidget(m_pFilter, row, 1);
    }
    connect(m_pFilter, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { FollowFilter(); });
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [this] { OnHelp(); });
}

void CImportFileDlg::InitBoxes()
{
    GetCatalog().FillChoices(m_pFilter, m_bOpen ? QStringLiteral("filters:import") : QStringLiteral("filters:export"));
    m_pFilter->SelectID(GetProfileInt(kImportSection, FilterKey(m_bOpen), -1));
    // An index still below 0 means that no entry was selected by id. A stored place outside the
    // list falls back to the first entry: place 7 of 5 entries selects 0.
    if (m_pFilter->currentIndex() < 0) {
        // Settings of another installation name the filter by its place in the list.
        const int index = GetProfileInt(kImportSection, FilterIndexKey(m_bOpen), 0);
        if (m_pFilter->count() > 0)
            m_pFilter->setCurrentIndex(index >= 0 && index < m_pFilter->count() ? index : 0);
    }
    // Called directly because setting an index that is already current emits no signal.
    FollowFilter();
}

void CImportFileDlg::FollowFilter()
{
    // The file type follows a filter whose name gives its extension.
    const QString ext = FilterExtension(m_pFilter->currentText());
    if (ext.isEmpty())
        return;
    const QString pattern = QStringLiteral("*.") + ext;
    // The last bracket's patterns are compared whole, so "*.xls" does not select a type that only
    // lists "*.xlsx".
    for (const QString& type : nameFilters())
        if (type.section(QLatin1Char('('), -1).chopped(1).split(QLatin1Char(' ')).contains(pattern, Qt::CaseInsensitive)) {
            selectNameFilter(type);
            return;
        }
}

void CImportFileDlg::OnHelp()
{
    ShowHelpTopic(QStringLiteral("Dialogs/Import_File"));
}

void CImportFileDlg::accept()
{
    m_nFilterID = m_pFilter->GetSelectedID();
    const QStringList files = selectedFiles();
    // A missing selection is not stored, so the filter remembered earlier stays.
    if (m_nFilterID >= 0)
        WriteProfileInt(kImportSection, FilterKey(m_bOpen), m_nFilterID);
    WriteProfileInt(kImportSection, QStringLiteral("File Type Index"), int(nameFilters().indexOf(selectedNameFilter())));
    if (!files.isEmpty())
        WriteProfileString(kImportSection, QStringLiteral("Initial Directory"),
                           QDir::toNativeSeparators(QFileInfo(files.first()).absolutePath()));
    QFileDialog::accept();
}
