// The sheet's side of the data exchange: rows taken from an import source, rows written to an
// export target (exchange/SheetExchange.h).
#include "jobs/UGSheet.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "host/Menu.h"
#include "host/ProgressDlg.h"
#include "catalog/Catalog.h"
#include "exchange/FileValues.h"
#include "exchange/SheetExchange.h"
#include "jobs/JobsSets.h"
#include "jobs/SheetTexts.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/db/DbException.h"
#include "script/ScriptError.h"
#include "platform/Tokenizer.h"
#include "jobs/JobCommandIds.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <tuple>
#include <QRegularExpression>

namespace {

// Restores what an import switches off, on every way out.
class CImportState {
public:
    CImportState() : m_autoFrame(g_bAutoFrame), m_autoSize(g_bAutoSize)
    {
        g_bAutoFrame = false;
        g_bAutoSize = false;
    }
    ~CImportState()
    {
        g_bAutoFrame = m_autoFrame;
        g_bAutoSize = m_autoSize;
    }
    CImportState(const CImportState&) = delete;
    CImportState& operator=(const CImportState&) = delete;

private:
    bool m_autoFrame, m_autoSize;
};

// Sheet_Data fields an imported "$" name may not set: keys and the sheet's own bookkeeping.
bool IsBookkeepingField(const QString& name)
{
    static const char* const fields[] = {"RowID", "SheetID", "TeileID", "Status", "Order", "LfdPos", "ErrMsg"};
    for (const char* f : fields)
        if (name.compare(QLatin1String(f), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Rows written between two looks at the export's progress window (its repaint and Cancel).
const long kExchangePollRows = 100;

QString ErrorOf(CImportFilter& source)
{
    QString text;
    source.GetError(text);
    return text;
}

} // namespace

QStringList CUGSheet::SplitImportRow(const QString& row)
{
    // An item may be enclosed in quotes and then hold tabs; a quote inside an item (O'Brien, 3/4')
    // is a plain character, so it cannot swallow the pairs after it. A tab at the very end opens
    // no further item.
    QStringList tokens;
    const int n = row.size();
    int i = 0;
    while (i < n) {
        int end = -1;
        int j = i;
        while (j < n && row[j] == QLatin1Char(' '))
            ++j;
        if (j < n && (row[j] == QLatin1Char('"') || row[j] == QLatin1Char('\''))) {
            // The closing quote must end the item: only blanks may follow it before the tab.
            for (int k = row.indexOf(row[j], j + 1); k >= 0 && end < 0; k = row.indexOf(row[j], k + 1)) {
                int m = k + 1;
                while (m < n && row[m] == QLatin1Char(' '))
                    ++m;
                if (m >= n || row[m] == QLatin1Char('\t'))
                    end = m;
            }
        }
        if (end < 0) {
            end = row.indexOf(QLatin1Char('\t'), i);
            if (end < 0)
                end = n;
        }
        QString t = row.mid(i, end - i).trimmed();
        if (t.size() >= 2 && (t.front() == QLatin1Char('"') || t.front() == QLatin1Char('\'')) && t.back() == t.front())
            t = t.mid(1, t.size() - 2);
        tokens.append(t);
        i = end + 1;
    }
    return tokens;
}

int CUGSheet::ImportColumn(const QString& name) const
{
    int col = -1;
    if (name.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        col = name.mid(1).trimmed().toInt(&ok);
        if (!ok)
            return -1;
    } else {
        col = FindColumn(name);
    }
    // Only the columns a user types into: not the part key, not the status.
    if (col <= SC_TEILEID || col >= ColumnCount() || col == SC_STATUS)
        return -1;
    return col;
}

int CUGSheet::ImportColumnOfPart(long partID, const QStringList& partFields, const QString& name, const QString& value) const
{
    // Every record of a part names the same columns: the column is found once per part and name
    // (what the value decides is not kept).
    const auto key = std::make_pair(partID, name);
    auto known = m_importColumns.constFind(key);
    if (known == m_importColumns.constEnd()) {
        int col = -1;
        bool byValue = false;
        if (partID < 1 || name.startsWith(QLatin1Char('#'))) {
            col = ImportColumn(name);
        } else {
            if (partFields.contains(name.trimmed(), Qt::CaseInsensitive))
                col = MeasurementColumn(partID, name);
            if (col < SC_M1 || col > SC_M14) {
                col = ImportColumn(name);
                byValue = col >= SC_M1 && col <= SC_M14;
            }
        }
        known = m_importColumns.insert(key, std::make_pair(col, byValue));
    }
    if (known->second && value.trimmed().isEmpty())
        return -1;
    return known->first;
}

QStringList CUGSheet::PartFieldNames(long partID)
{
    if (partID < 1)
        return QStringList();
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    return GetCatalog().GetPartFields(partID).split(separators, Qt::SkipEmptyParts);
}

QStringList CUGSheet::ImportPartFields(long partID) const
{
    auto known = m_importPartFields.constFind(partID);
    if (known == m_importPartFields.constEnd())
        known = m_importPartFields.insert(partID, PartFieldNames(partID));
    return *known;
}

bool CUGSheet::IsImportField(const QString& name) const
{
    if (!m_pCurrent || name.isEmpty() || IsBookkeepingField(name) || m_pCurrent->FieldIndex(name) < 0)
        return false;
    // A field that has a column is set through the column.
    for (int c = 0; c < SC_COUNT; ++c)
        if (m_columns[c].name.compare(name, Qt::CaseInsensitive) == 0)
            return false;
    return true;
}

// --- import -------------------------------------------------------------------------------------

std::unique_ptr<CImportFilter> CUGSheet::ChooseImportSource(int filterID, const QString& path, QString& chosen) const
{
    CSheetExchangeSlot& exchange = SheetExchange();
    CImportFileChoice choice;
    if (filterID >= 0 && !path.isEmpty()) {
        choice.path = path;
        choice.filterID = filterID;
    } else if (!exchange.fileDialog || !exchange.fileDialog(false, choice) || choice.filterID < 0) {
        return nullptr;
    }
    chosen = choice.path;
    return exchange.openImportFilter ? exchange.openImportFilter(QFileInfo(choice.path).suffix(), choice.filterID) : nullptr;
}

long CUGSheet::OpenImportFile(std::unique_ptr<CImportFilter> source, const QString& path, QString* refusal)
{
    const QFileInfo file(path);
    if (!source->Open(file.completeBaseName(), path)) {
        // A question of the source the user cancelled (its worksheet) has nothing to say; a
        // stopped reading says nothing either.
        const QString why = ErrorOf(*source);
        if (!source->Stopped() && !why.isEmpty()) {
            if (refusal)
                *refusal = why;
            else
                Ask(FormatStr(10108, why), 10107, MB_ICONERROR);
        }
        source->Close();
        return 0;
    }
    source->SetReadPoll({});
    m_pImport = std::move(source);
    m_importPartFields.clear();
    m_importColumns.clear();
    m_sImportPath = path;
    m_nImportRecord = 0;
    m_nImportDropped = 0;
    return m_pImport->GetRecordCount();
}

QString CUGSheet::RefusedImportValue(const QStringList& tokens) const
{
    const long partID = tokens.value(1).toInt();
    const QStringList partFields = ImportPartFields(partID);
    for (int t = 2; t + 1 < tokens.size(); t += 2) {
        const QString& name = tokens[t];
        int field = -1;
        QString shown = name;
        if (name.startsWith(QLatin1Char('$'))) {
            if (IsImportField(name.mid(1)))
                field = m_pCurrent->FieldIndex(name.mid(1));
            shown = name.mid(1);
        } else if (const int col = ImportColumnOfPart(partID, partFields, name, tokens[t + 1]); col >= 0) {
            field = SheetColumnField(col);
            shown = m_columns[col].name;
        }
        QVariant value;
        QString why;
        const EDbFieldKind kind = m_pCurrent->NumberKind(field);
        if (ReadColumnNumber(tokens[t + 1], kind, ENumberForm::Cell, value, &why) != ENumberRead::Refused)
            continue;
        // The number quoted as the file wrote it, where the source knows that text.
        const QString own = m_pImport ? m_pImport->FileText(tokens[t + 1]) : tokens[t + 1];
        QString ownWhy;
        if (own != tokens[t + 1] && ReadColumnNumber(own, kind, ENumberForm::Cell, value, &ownWhy) == ENumberRead::Refused)
            why = ownWhy;
        return FormatStr(60882, QDir::toNativeSeparators(m_sImportPath), m_nImportRecord, shown, why);
    }
    return QString();
}

long CUGSheet::ImportRow(QString& row, QStringList* tokens)
{
    row.clear();
    if (tokens)
        tokens->clear();
    if (!m_pImport)
        return 0;
    long left = m_pImport->ReadRow(row);
    ++m_nImportRecord;
    // NUL and the other control characters no text holds are left out, and counted.
    m_nImportDropped += DropControlCharacters(row);
    // A number its column cannot hold ends the import, as a source's failure does.
    QStringList split;
    if (!row.isEmpty())
        split = SplitImportRow(row);
    const QString refused = m_pCurrent ? RefusedImportValue(split) : QString();
    if (!refused.isEmpty()) {
        row.clear();
        split.clear();
        left = -1;
    }
    if (tokens)
        *tokens = std::move(split);
    if (left > 0)
        return left;
    // The end, or (below 0) a failure: a source's error text is shown and the source goes.
    const QString error = refused.isEmpty() ? ErrorOf(*m_pImport) : refused;
    if (!error.isEmpty() || left < 0)
        Ask(FormatStr(10108, error), 10107, MB_ICONWARNING);
    CloseImportFile();
    return left;
}

void CUGSheet::CloseImportFile()
{
    if (m_pImport)
        m_pImport->Close();
    m_pImport.reset();
    m_importPartFields.clear();
    m_importColumns.clear();
}

namespace {

// The import's bar: its units, and each step's share per record, in about the time the step
// takes for a record of a parts list of the catalogue's parts (its row filled from the record,
// checked, calculated, stored); the source's reading of the file comes on top by its own
// account (CImportFilter::ReadCost). So the bar moves at about one pace through the steps.
constexpr DWORD kImportBar = 1000000;
constexpr double kPutCost = 1.6, kCheckCost = 1.0, kCalcCost = 1.1, kWriteCost = 0.85;
// A file whose reading takes far longer than its records promise (a worksheet whose row tags
// carry thousands of attributes each) takes more of the bar the longer it lasts, so that the bar
// keeps moving: after t ms at least kReadCap * (1 - exp(-t / kReadPatienceMs)) of it (3 % a
// second at first, 1 % after half a minute). The steps after it share what is left.
constexpr double kReadCap = 0.9, kReadPatienceMs = 30000;

// The bar's places where the steps end: the file read, the records put into rows, the checks,
// the calculation (the write has the rest); those after the reading from where it left the bar.
struct CImportBar {
    DWORD openEnd = 0, readEnd = 0, checkEnd = 0, calcEnd = 0;
};
void LayOutAfterRead(CImportBar& bar, const CImportFilter::CReadCost& cost, DWORD from)
{
    const double rows = cost.perRecord * (1 - cost.atOpen) + kPutCost;
    const double rest = rows + kCheckCost + kCalcCost + kWriteCost;
    const double left = double(kImportBar - std::min(from, kImportBar));
    bar.openEnd = from;
    bar.readEnd = from + DWORD(left * rows / rest);
    bar.checkEnd = from + DWORD(left * (rows + kCheckCost) / rest);
    bar.calcEnd = from + DWORD(left * (rows + kCheckCost + kCalcCost) / rest);
}

} // namespace

// What one import has read and found, carried from step to step.
struct CUGSheet::CImportRun {
    long count = 0;              // the records the source announced
    CImportBar bar;              // where its steps end on the bar
    long first = 0, last = -1;   // the rows appended; last < first: none
    int recalc = 1;              // "Recalc after Import": 1 thickness and frames, 2 areas
    bool quiet = false;
    int errors = 0;
    // sourceFailed: the source (or a value it gave) ended the import before its end; its box
    // said so, and the rows read before stay.
    bool failed = false, stopped = false, sourceFailed = false;
    // A script's or the database's failure while the rows were read or calculated, said once the
    // progress window has closed; the engine's text of a write that stored nothing.
    QString failure;
    QString refusedWrite;
    bool writeRefused = false;
    // The "$" fields a record names win over what the calculation derives (its category).
    QVector<std::tuple<long, QString, QString>> fields;
    // Texts longer than their cells hold are cut, as typed ones are, and counted.
    int cutTexts = 0;
    QStringList cutColumns;
    QString calcReason;   // why the first row's calculation failed
};

int CUGSheet::ImportSheet(int filterID, const QString& path, bool quiet)
{
    if (!m_pCurrent || IsRowsReadOnly())
        return 0;
    QString chosen;
    std::unique_ptr<CImportFilter> source = ChooseImportSource(filterID, path, chosen);
    if (!source)
        return 0;
    CImportRun run;
    run.recalc = int(GetMachineInt(QStringLiteral("Config"), QStringLiteral("Recalc after Import"), 1));
    run.first = GetLastRow() + 1;
    run.last = run.first - 1;
    run.quiet = quiet;
    // The bar's places where the steps end: the file's reading as its source accounts for it.
    const CImportFilter::CReadCost cost = source->ReadCost();
    const double all = cost.perRecord + kPutCost + kCheckCost + kCalcCost + kWriteCost;
    LayOutAfterRead(run.bar, cost, DWORD(kImportBar * cost.perRecord * cost.atOpen / all));
    int rows = 0;
    bool opened = false;
    QString refusal;
    {
        CImportState options;
        // One run over the whole import, as every command over many rows: its progress window's
        // bar goes over the file read, the records put into rows, the rows' checks and
        // calculation (runs inside this one) and their one write, and Cancel, Esc and the
        // program's close (SIGTERM) stop it in each of them, the write included. Nothing is
        // written before that write, so a stopped, failed or killed import leaves the sheet and
        // the file as they were. The file's records are not known before it is read, so the
        // window shows once the run has lasted.
        CSheetBulkRun bulk(this, 1080, 1057, 0, CSheetBulkRun::Appends);
        bulk.LayOut(run.bar.calcEnd, kImportBar - run.bar.calcEnd);
        struct CLabelBase {
            CUGSheet* s;
            explicit CLabelBase(CUGSheet* sheet) : s(sheet) { s->m_nImportLabelBase = s->LabelBaseBefore(s->GetLastRow() + 1); }
            ~CLabelBase() { s->m_nImportLabelBase = -2; }
        } labels(this);
        CUpdatesOff off(this);
        // The file is read first, its share of the bar moving as the source reads (timed from its
        // first look: a question the source asked before comes first).
        QElapsedTimer reading;
        source->SetReadPoll([&bulk, &run, &reading](double share) {
            if (!reading.isValid())
                reading.start();
            const double t = double(reading.elapsed());
            return !bulk.StepNow(DWORD(std::max(share * run.bar.openEnd, kImportBar * kReadCap * (1 - std::exp(-t / kReadPatienceMs)))));
        });
        run.count = OpenImportFile(std::move(source), chosen, &refusal);
        opened = m_pImport != nullptr;
        LayOutAfterRead(run.bar, cost, std::max(run.bar.openEnd, bulk.Shown()));
        bulk.LayOut(run.bar.calcEnd, kImportBar - run.bar.calcEnd);
        if (run.count >= 1000)
            bulk.ShowWindow();
        if (run.count > 0) {
            ReadImportRecords(run, bulk);
            CloseImportFile();
            if (!bulk.Stopped() && run.last >= run.first)
                CheckImportedRows(run, bulk);
            rows = StoreImportedRows(run, bulk);
        } else {
            CloseImportFile();
            bulk.Abandon();
        }
    }
    RedrawAll();
    EndCommand();
    if (!refusal.isEmpty())
        Ask(FormatStr(10108, refusal), 10107, MB_ICONERROR);
    // A file read whole that holds no records: nothing is imported, and the user is told.
    if (opened && run.count == 0 && !quiet)
        Ask(FormatStr(60984, QDir::toNativeSeparators(m_sImportPath)), 1080, MB_ICONINFORMATION);
    if (!run.failure.isEmpty())
        Ask(run.failure, 1080, MB_ICONERROR);
    if (run.writeRefused) {
        ClearError();
        ReportError(SheetText(60891, run.refusedWrite));
        Ask(SheetText(60891, run.refusedWrite), 1080, MB_ICONERROR);
    }
    if (run.count > 0)
        TellImportResult(run, rows);
    return rows;
}

// Reads the records into rows appended to the sheet, until the source ends, fails or the user
// stops it. A failure of a script or of the database ends the import with its message.
void CUGSheet::ReadImportRecords(CImportRun& run, CSheetBulkRun& bulk)
{
    try {
        CInternalUpdate internal(this);
        for (long i = 0; i < run.count; ++i) {
            if (!bulk.Step(DWORD(run.bar.openEnd + qint64(run.bar.readEnd - run.bar.openEnd) * i / run.count))) {
                run.stopped = true;
                return;
            }
            QString text;
            QStringList tokens;
            const long left = ImportRow(text, &tokens);
            if (!text.isEmpty()) {
                const long row = AppendRemark();
                if (row < 0)
                    return;
                run.last = row;
                PutImportRecord(run, row, tokens);
            }
            if (left <= 0) {
                run.sourceFailed = left < 0;
                return;   // the source ended (or failed) before its count
            }
        }
    } catch (const CScriptError& e) {
        run.failed = true;
        run.failure = e.GetErrorText();
    } catch (const CDbException& e) {
        run.failed = true;
        run.failure = e.Text();
    }
}

// One record into its row: the part's defaults, then each pair, a "$" field by its name and any
// other into the part's column of that name (a cell holding "x" keeps it).
void CUGSheet::PutImportRecord(CImportRun& run, long row, const QStringList& tokens)
{
    const long partID = tokens.value(1).toInt();
    CopyDefaultsToRow(int(partID), row, false);
    const QStringList partFields = ImportPartFields(partID);
    for (int t = 2; t + 1 < tokens.size(); t += 2) {
        const QString& name = tokens[t];
        if (name.isEmpty())
            continue;
        if (name.startsWith(QLatin1Char('$'))) {
            if (IsImportField(name.mid(1))) {
                SetField(row, name.mid(1), tokens[t + 1]);
                run.fields.append(std::make_tuple(row, name.mid(1), tokens[t + 1]));
            }
            continue;
        }
        const int col = ImportColumnOfPart(partID, partFields, name, tokens[t + 1]);
        if (col < 0 || Text(row, col).trimmed().compare(QLatin1String("x"), Qt::CaseInsensitive) == 0)
            continue;
        QString value = tokens[t + 1];
        if (col == SC_LABEL || col == SC_COMMENTS) {
            const QString field = col == SC_LABEL ? QStringLiteral("Label") : QStringLiteral("Comments");
            const int size = TextSize(field);
            if (size > 0 && value.size() > size) {
                value.truncate(size);
                ++run.cutTexts;
                if (!run.cutColumns.contains(m_columns[col].name))
                    run.cutColumns << m_columns[col].name;
            }
        }
        Put(row, col, value);
    }
    if (!(run.recalc & 1))
        ClrStatus(RS_THICKNESS, row, false);
    if (GetTeileID(row) > 0 && !Text(row, SC_LABEL).isEmpty())
        m_nImportLabelBase = row;
}

// The rows read are checked and calculated as a selection, each as a run inside the import's
// (its bar from the records' count on, its Cancel); the "$" fields of the records are set again
// over what the calculation derived.
void CUGSheet::CheckImportedRows(CImportRun& run, CSheetBulkRun& bulk)
{
    MoveQuietly(SC_TEILEID, run.first);
    CGridCore::ClearSelections();
    SelectRange(0, run.first, ColumnCount() - 1, run.last);
    m_bHeadingSelection = true;
    const double rows = double(run.last - run.first + 1);
    try {
        bulk.NestAt(run.bar.readEnd, (run.bar.checkEnd - run.bar.readEnd) / rows);
        run.errors = CheckSelection(false);
        const QString before = g_sLastError;
        g_sLastError.clear();
        bulk.NestAt(run.bar.checkEnd, (run.bar.calcEnd - run.bar.checkEnd) / rows);
        // Rows whose calculation failed (a part's script that cannot run) are errors too:
        // counted, and the first reason shown with the import's answer.
        if (!bulk.Stopped() && !CalcSelection(false, (run.recalc & 2) != 0, (run.recalc & 1) != 0)) {
            int failedRows = 0;
            for (long row = run.first; row <= run.last; ++row)
                if (GetStatus(RS_FAILED, row))
                    ++failedRows;
            run.errors = std::max(run.errors, failedRows);
            run.calcReason = g_sLastError;
        }
        if (g_sLastError.isEmpty())
            g_sLastError = before;
        if (!bulk.Stopped())
            for (const auto& f : run.fields)
                SetField(std::get<0>(f), std::get<1>(f), std::get<2>(f));
    } catch (const CScriptError& e) {
        run.failed = true;
        run.failure = e.GetErrorText();
    }
    ClearSelections();
}

// The rows read are stored in one write, or none is: an import stopped before or during that
// write and one whose write the database refuses leave the sheet as it was (the second says why
// once the window has closed). The rows stored.
int CUGSheet::StoreImportedRows(CImportRun& run, CSheetBulkRun& bulk)
{
    const int rows = int(run.last - run.first + 1);
    if (bulk.Finish(false, true))
        return rows;
    run.stopped = bulk.Stopped();
    if (!run.stopped && rows > 0) {
        run.writeRefused = true;
        run.refusedWrite = m_sUnsavedReason;
        run.failed = true;
    }
    return 0;
}

// The import's answer, unless it is quiet: the errors found or success, nothing read, and what the
// stored rows lack of the file (texts cut, control characters left out).
void CUGSheet::TellImportResult(const CImportRun& run, int rows) const
{
    if (run.quiet)
        return;
    if (!run.failed && !run.sourceFailed && rows > 0) {
        if (run.errors > 0)
            Ask(FormatStr(1075, run.errors) + QStringLiteral("\n\n")
                    + (run.calcReason.isEmpty() ? QString() : run.calcReason + QStringLiteral("\n\n")) + _str(1077),
                1080, MB_ICONERROR);
        else
            Ask(1081, 1080, MB_ICONINFORMATION);
    } else if (!run.failed && !run.sourceFailed && !run.stopped && run.last < run.first) {
        Ask(FormatStr(60984, QDir::toNativeSeparators(m_sImportPath)), 1080, MB_ICONINFORMATION);
    }
    if (rows > 0 && run.cutTexts > 0)
        Ask(FormatStr(60558, run.cutTexts, run.cutColumns.join(QStringLiteral(", "))), 1080, MB_ICONEXCLAMATION);
    if (rows > 0 && m_nImportDropped > 0)
        Ask(FormatStr(60885, m_nImportDropped), 1080, MB_ICONEXCLAMATION);
}

void CUGSheet::OnSheetImport()
{
    if (!OnUpdateSheetImport().enabled)
        return;
    if (!SheetExchange().fileDialog || !SheetExchange().openImportFilter) {
        Ask(FormatStr(60110, CommandPrompt(ID_SHEET_IMPORT)), 1080, MB_ICONINFORMATION);
        return;
    }
    ImportSheet(-1, QString(), false);
}

CCmdState CUGSheet::OnUpdateSheetImport() const
{
    CCmdState s;
    s.enabled = m_pCurrent && !IsRowsReadOnly();
    return s;
}

// --- export -------------------------------------------------------------------------------------

bool CUGSheet::OpenExportFile(int sheetID)
{
    CSheetExchangeSlot& exchange = SheetExchange();
    CImportFileChoice choice;
    if (!exchange.fileDialog || !exchange.fileDialog(true, choice) || choice.filterID < 0)
        return false;
    const QFileInfo file(choice.path);
    std::unique_ptr<CExportFilter> target =
        exchange.openExportFilter ? exchange.openExportFilter(file.suffix().toLower(), choice.filterID) : nullptr;
    if (!target) {
        Ask(FormatStr(10110, file.suffix()), 10109, MB_ICONERROR);
        return false;
    }
    if (!target->Open(file.completeBaseName(), choice.path, sheetID)) {
        QString error;
        target->GetError(error);
        Ask(FormatStr(10111, error), 10109, MB_ICONERROR);
        target->Close();
        return false;
    }
    m_pExport = std::move(target);
    return true;
}

bool CUGSheet::ExportRow(const QString& row)
{
    if (!m_pExport)
        return false;
    if (m_pExport->WriteRow(row))
        return true;
    // The target keeps nothing of a failed export: closing it puts no file in place.
    QString error;
    m_pExport->GetError(error);
    m_pExport->Close();
    m_pExport.reset();
    Ask(FormatStr(10111, error), 10109, MB_ICONWARNING);
    return false;
}

bool CUGSheet::CloseExportFile()
{
    if (!m_pExport)
        return false;
    const std::shared_ptr<CExportFilter> target = std::move(m_pExport);
    m_pExport.reset();
    if (target->Close())
        return true;
    QString error;
    target->GetError(error);
    Ask(FormatStr(10111, error), 10109, MB_ICONERROR);
    return false;
}

void CUGSheet::OnSheetExport()
{
    if (!OnUpdateSheetExport().enabled)
        return;
    if (!SheetExchange().fileDialog || !SheetExchange().openExportFilter) {
        Ask(FormatStr(60110, CommandPrompt(ID_SHEET_EXPORT)), 1080, MB_ICONINFORMATION);
        return;
    }
    if (FindErrorRow(0, true) >= 0
        && Ask(_str(1082) + QStringLiteral("\n\n") + _str(60860), 1076, MB_YESNO | MB_ICONERROR | MB_ESCAPENO) != IDYES)
        return;
    SaveChanges();
    if (!OpenExportFile(GetCurrentSheetID()))
        return;
    CCatalog& cat = GetCatalog();
    static const char* const partColumns[] = {"Amount", "Label", "Comments", "V1ID", "V2ID", "V3ID",
                                              "Thickness", "IsolierID", "Area", "Units"};
    const long lastRow = GetLastRow();
    bool stopped = false;
    {
        // The progress window repaints and takes Cancel while the rows are written; a stopped
        // export puts no file in place.
        CRunProgress progress(1182);
        progress.Start(_str(1058), DWORD(lastRow + 1));
        CUpdatesOff off(this);
        LockDrawing(true);
        CInternalUpdate internal(this);
        for (long row = 0; row <= lastRow; ++row) {
            if (row % kExchangePollRows == 0) {
                progress.Move(DWORD(row));
                AppDoEvents();
                if (progress.StopRequested()) {
                    stopped = true;
                    break;
                }
            }
            const long part = GetTeileID(row);
            if (part == 0)
                continue;
            if (part >= 1 && !cat.SetPartValues(part, GetValueString(row)))
                continue;
            QString text = m_columns[SC_TEILEID].name + QLatin1Char('\t')
                           + (part >= 1 ? cat.GetAliasID(part, false) : QStringLiteral("-2"));
            QStringList names;
            int fixed = 0;   // the names before the part's fields
            if (part < 1) {
                names << QStringLiteral("Comments");
                fixed = 1;
            } else {
                for (const char* c : partColumns)
                    names << QLatin1String(c);
                fixed = names.size();
                names << PartFieldNames(part);
            }
            for (int n = 0; n < names.size(); ++n) {
                const QString& name = names[n];
                // A field of the part is read from its place in the part's field set.
                const int col = n < fixed ? FindColumn(name) : MeasurementColumn(part, name);
                if (col < 0)
                    continue;
                const QString cell = Text(row, col);
                if (cell.isEmpty() || cell.trimmed().compare(QLatin1String("x"), Qt::CaseInsensitive) == 0)
                    continue;
                text += QLatin1Char('\t') + name + QLatin1Char('\t') + cell;
            }
            if (!ExportRow(text))
                break;
        }
        LockDrawing(false);
    }
    MoveQuietly(GetCurrentCol(), lastRow);
    RedrawAll();
    if (stopped && m_pExport)
        m_pExport->Abandon();
    CloseExportFile();
}

CCmdState CUGSheet::OnUpdateSheetExport() const
{
    CCmdState s;
    s.enabled = m_pCurrent && GetLastRow() >= 0;
    return s;
}
