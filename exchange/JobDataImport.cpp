// The job data import.
#include "exchange/JobDataImport.h"
#include "exchange/CompressedFile.h"
#include "exchange/ExchangeDialogs.h"
#include "exchange/FileValues.h"
#include "host/DatabaseNames.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "host/Hooks.h"
#include "catalog/Catalog.h"
#include "jobs/JobsSets.h"
#include "platform/Codec1252.h"
#include "jobs/RemoteData.h"
#include "platform/Excerpt.h"
#include "platform/KTypes.h"
#include "platform/Language.h"
#include "platform/Numbers.h"
#include "platform/Settings.h"

#include <QDir>
#include <QHash>
#include <optional>

const char* const g_sKdfDataFields[37] = {
    "",   "TeileID", "Label", "Amount", "V1ID", "V2ID", "V3ID", "Thickness", "M1", "M2", "M3", "M4", "M5",
    "M6", "M7",      "M8",    "M9",     "M10",  "M11",  "M12",  "M13",       "M14", "Comments", "Area", "Units",
    "IsolierID", "", "Type", "GroessteSeite", "Aux1", "Aux2", "Aux3", "Category", "", "Cutouts", "", "",
};

const char* const g_sKdfProtectedColumns[] = {
    "JobID", "SheetID", "Job_Title", "Sheet_Title", "Aka", "Stat", "Ref", "LfdNr", "IsLocked",
    "Created", "Modified", "Bearbeitet", "Signature", "Sheets", "qmKanal", "qmForm", nullptr,
};

namespace {

// Reached through a function: the filters register theirs while the library loads.
CJobDataTranslatorFactory& TranslatorFactory()
{
    static CJobDataTranslatorFactory factory;
    return factory;
}

// The file ended before the rows did.
struct CCutBody {};
// A value that does not convert, with its text.
struct CBadValue { QString text; };

bool IsProtected(const QString& column)
{
    for (const char* const* p = g_sKdfProtectedColumns; *p; ++p)
        if (column.compare(QLatin1String(*p), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A key name of the body: blanks become "_", German umlauts and sharp s are spelt out.
QString NormaliseKey(QString key)
{
    key.replace(QLatin1Char(' '), QLatin1Char('_'));
    key.replace(QChar(0xFC), QStringLiteral("ue"));
    key.replace(QChar(0xE4), QStringLiteral("ae"));
    key.replace(QChar(0xF6), QStringLiteral("oe"));
    key.replace(QChar(0xDF), QStringLiteral("ss"));
    return key;
}

} // namespace

void SetJobDataTranslatorFactory(CJobDataTranslatorFactory factory)
{
    TranslatorFactory() = std::move(factory);
}

// --- the questions -------------------------------------------------------------------------------

CJobDataQuestions::~CJobDataQuestions() = default;

bool CJobDataQuestions::ImportUntranslated(const QString& catalogName, const QString& catalogVersion)
{
    return Ask(FormatStr(10095, QStringLiteral("%1 (Version: %2)").arg(Excerpt(catalogName), Excerpt(catalogVersion))), 10112,
               MB_YESNO | MB_ICONSTOP | MB_DEFBUTTON2 | MB_ESCAPENO)
           == IDYES;
}

bool CJobDataQuestions::AskAlias(const QString& customer, const QString& job, const QString& sheet, QString& title)
{
    return GetExchangeDialogs()->AskAlias(customer, job, sheet, title);
}

bool CJobDataQuestions::AddSheetOfSameTitle(const QString& job, const QString& sheet)
{
    return Ask(FormatStr(1122, Excerpt(job), Excerpt(sheet)), 1120, MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK;
}

void CJobDataQuestions::Tell(const QString& text, const QString& caption, UINT type)
{
    Ask(text, caption, type);
}

// --- the steps of an import -----------------------------------------------------------------------

// One import of a file: read the header, choose the translator, find or name the job (the
// questions end there), then write the job, the sheet and the rows in one transaction, and tell
// what was left out.
struct CJobDataImport::CRun {
    CRun(CJobDataImport& import, CJobDataQuestions& ask, const QString& path) : m_import(import), m_ask(ask), m_path(path) {}

    QString Run()
    {
        if (!m_file.Open(m_path, COXCompressedFile::modeRead)) {
            Refuse(m_file.OpenError());
            return QString();
        }
        if (!ReadHeader() || !ChooseTranslator() || !FindJob() || !WriteSheet())
            return QString();
        Report();
        return m_title;
    }

private:
    // A box of the import's caption that ends it.
    bool Refuse(const QString& text, UINT type = MB_OK | MB_ICONEXCLAMATION)
    {
        m_ask.Tell(text, _str(10112), type);
        return false;
    }
    bool NotJobData() { return Refuse(_str(10113) + QStringLiteral("\n\n") + FormatStr(60953, QDir::toNativeSeparators(m_path))); }
    // After a signature line the file is one of ours: a file that ends in its header was cut.
    bool Cut() { return Refuse(FormatStr(60550, m_path, QString::number(m_file.GetPosition()), _str(60819))); }

    // --- the header: the fixed lines of version 1, or key lines up to the first section ---
    bool ReadHeader()
    {
        try {
            QString line;
            if (!m_file.ReadString(line))
                return NotJobData();
            if (m_file.WideTextBits())
                return Refuse(_str(10113) + QLatin1Char('\n') + CCodec1252::WideTextWords(m_file.WideTextBits()) + QStringLiteral("\n\n")
                              + FormatStr(60953, QDir::toNativeSeparators(m_path)));
            if (!line.startsWith(QLatin1String("KDF V")))
                return NotJobData();
            const int version = int(NumberValue(line.mid(5, 4)));
            const bool scrambled = line.size() > 9 && line[9] == QLatin1Char('+');
            const int slash = line.indexOf(QLatin1Char('/'));
            m_bQuotation = slash >= 0 && line.mid(slash + 1, 1) == QLatin1String("Q")
                           && GetMachineInt(QStringLiteral("Config"), QStringLiteral("Ignore quotation flag"), 0) == 0;
            if (version == 1)
                return ReadFixedHeader(scrambled);
            QHash<QString, QString*> keys = {
                {QStringLiteral("Catalog Name"), &m_catalogName}, {QStringLiteral("Catalog Version"), &m_catalogVersion},
                {QStringLiteral("KDF Import DLL"), &m_importModule}, {QStringLiteral("Customer ID"), &m_customer},
                {QStringLiteral("Job Title"), &m_jobTitle}, {QStringLiteral("Sheet Title"), &m_sheetTitle},
            };
            QString key;
            bool haveKey = false;
            for (;;) {
                if (!m_file.ReadString(line))
                    return Cut();   // a header without a body
                if (line.startsWith(QLatin1Char('['))) {
                    m_firstBodyLine = line;
                    break;
                }
                if (line.startsWith(QLatin1Char(':'))) {
                    key = line.mid(1);
                    haveKey = true;
                    continue;
                }
                if (!haveKey || !keys.contains(key))
                    return NotJobData();
                *keys.value(key) = line;
            }
        } catch (const CFileException& e) {
            // A damaged container says where, a refused one why; the file is named.
            return e.m_cause == CFileException::stopped ? Failed(e.Message()) : Refuse(e.Message());
        }
        // A file meant for an import module: refused before anything else happens.
        if (!m_importModule.isEmpty())
            return Refuse(FormatStr(60553, Excerpt(m_importModule)));
        return true;
    }

    // Version 1: the catalogue's name and version (the rest scrambled with the catalogue's key
    // when the signature says so), the customer, the job title and the sheet title.
    bool ReadFixedHeader(bool scrambled)
    {
        if (!m_file.ReadString(m_catalogName) || !m_file.ReadString(m_catalogVersion))
            return Cut();
        if (scrambled) {
            const QString code = GetCatalog().GetCatalogAttr(QStringLiteral("Encryption Code"));
            if (code == QLatin1String("?"))
                return Refuse(FormatStr(60560, QStringLiteral("Encryption Code")), MB_OK | MB_ICONSTOP);
            if (code.isEmpty())
                return Refuse(_str(1376));
            m_file.SetKey(code);
        }
        if (!m_file.ReadString(m_customer) || !m_file.ReadString(m_jobTitle) || !m_file.ReadString(m_sheetTitle))
            return Cut();
        return true;
    }

    // --- another catalogue: translated by the import filter of its name, or taken as it is ---
    bool ChooseTranslator()
    {
        const QString ours = GetCatalog().GetCatalogAttr(QStringLiteral("Catalog Name"));
        if (ours == QLatin1String("?"))
            return Refuse(FormatStr(60560, QStringLiteral("Catalog Name")), MB_OK | MB_ICONSTOP);
        if (m_catalogName == ours)
            return true;
        CDbConnection* catalog = GetCatalog().GetDatabase();
        try {
            QString nameColumn;
            if (catalog && TranslatorFactory() && catalog->CheckColumn(QStringLiteral("Filters"), MakeLangField(QStringLiteral("Filter")), &nameColumn)) {
                const QVariant id = catalog->SelectValue(
                    QStringLiteral("SELECT FilterID FROM Filters WHERE ImportFilter <> 0 AND %1 = ?").arg(QuoteIdentifier(nameColumn)), {m_catalogName});
                if (id.isValid())
                    m_translator = TranslatorFactory()(*catalog, id.toInt());
            }
        } catch (const CDbException&) {
            m_translator.reset();   // no filter to translate with: the question below says so
        }
        return m_translator || m_ask.ImportUntranslated(m_catalogName, m_catalogVersion);
    }

    // --- the job: by its alias, or as the user names it; a new one when none has that title ---
    bool FindJob()
    {
        m_wait.emplace();
        m_alias = m_customer + QLatin1Char('/') + m_jobTitle;
        try {
            m_jobs.Open();
            const bool known = m_jobs.FindFirst(QStringLiteral("Aka = ?"), {m_alias});
            if (GetMachineInt(QStringLiteral("Config"), QStringLiteral("Always ask for KDF job"), 0) != 0 || !known) {
                QString entered;
                if (!m_ask.AskAlias(m_customer, m_jobTitle, m_sheetTitle, entered))
                    return false;
                m_title = entered.trimmed();
                if (m_jobs.FindJob(m_title)) {
                    m_bStoreAlias = true;
                    m_title = m_jobs.m_Job_Title;
                } else if (g_bOnlyAllowOpen) {
                    m_ask.Tell(QString::fromUtf8("Der angegebene Auftrag wurde nicht gefunden!\n\nGeben Sie einen vorhandenen Auftrag an oder legen Sie den\n"
                                                 "gewünschten Auftrag neu an bevor Sie die Bestellung einlesen."),
                               QString::fromUtf8("Auftrag nicht gefunden"), MB_OK | MB_ICONSTOP);
                    return false;
                } else if (!CJobsSet::IsValidTitle(m_title))
                    return Refuse(FormatStr(60137, m_title));
                else
                    m_bCreateJob = true;
            } else
                m_title = m_jobs.m_Job_Title;
            // A sheet of the file's title in the job already: asked before anything is written.
            return m_bCreateJob
                   || m_jobs.GetConnection()->SelectValue(QStringLiteral("SELECT count(*) FROM Sheets WHERE JobID = ? AND Sheet_Title = ?"),
                                                          {m_jobs.m_JobID, m_sheetTitle}).toLongLong() == 0
                   || m_ask.AddSheetOfSameTitle(m_title, m_sheetTitle);
        } catch (const CDbException& e) {
            return Refuse(e.Text(), MB_OK | MB_ICONSTOP);
        }
    }

    // --- everything written in one transaction ---
    bool WriteSheet()
    {
        CDbConnection& db = *m_jobs.GetConnection();
        try {
            CDbTransaction tx(db);
            AddJobAndSheet(db);
            CSheetDataSet rows(&db);
            ReadBody(db, rows);
            if (m_bQuotation)
                db.Execute(QStringLiteral("UPDATE Sheets SET Stat = coalesce(Stat, 0) | ? WHERE SheetID = ?"), {int(SHEET_MARKED), m_import.m_nSheetID});
            tx.Commit();
            return true;
        } catch (const CCutBody&) {
            return Failed(FormatStr(60550, m_path, QString::number(m_file.GetPosition()), _str(60819)));
        } catch (const CFileException& e) {
            return Failed(e.Message());
        } catch (const CBadValue& e) {
            return Failed(e.text + Where());
        } catch (const CDbException& e) {
            return Failed(e.Text() + Where());
        }
    }

    // The new job (with the file's alias) or the alias of the job the user named, and the new sheet.
    void AddJobAndSheet(CDbConnection& db)
    {
        if (m_bCreateJob) {
            m_jobs.AddNew();
            m_jobs.m_Job_Title = m_title;
            m_jobs.m_Aka = m_alias;
            m_jobs.Update();
            m_jobs.SetBookmark(m_jobs.GetLastModifiedBookmark());
        } else if (m_bStoreAlias) {
            db.Execute(QStringLiteral("UPDATE Jobs SET Aka = ? WHERE JobID = ?"), {m_alias, m_jobs.m_JobID});
        }
        m_sheets = std::make_unique<CSheetsSet>(&db);
        m_sheets->m_strFilter = QStringLiteral("JobID = ?");
        m_sheets->m_params = {m_jobs.m_JobID};
        m_sheets->Open(CDbRecordset::dbOpenDynaset);
        m_sheets->AddNew(&m_jobs, true);
        m_sheets->m_Sheet_Title = m_sheetTitle;
        m_sheets->Update(&m_jobs);
        m_sheets->CDbRecordset::SetBookmark(m_sheets->GetLastModifiedBookmark());
        m_import.m_nSheetID = m_sheets->m_SheetID;
    }

    // The body: the [Job] and [Sheet] sections' values (those of [Job] only for a new job), then
    // the rows of [Sheet Data], each after ":Data", appended after the sheet's last row in file
    // order, up to ":End".
    void ReadBody(CDbConnection& db, CSheetDataSet& rows)
    {
        m_pRows = &rows;
        const int sheetID = m_import.m_nSheetID;
        m_nOrder = db.SelectValue(QStringLiteral("SELECT coalesce(max(\"Order\"), 0) FROM Sheet_Data WHERE SheetID = ?"), {sheetID}).toLongLong();
        rows.m_strFilter = QStringLiteral("SheetID = ?");
        rows.m_params = {sheetID};
        rows.Open(CDbRecordset::dbOpenDynaset);
        QString line = m_firstBodyLine;
        bool haveLine = !line.isEmpty();
        for (;;) {
            if (!haveLine && !m_file.ReadString(line))
                throw CCutBody();
            haveLine = false;
            m_value = line;
            if (line.startsWith(QLatin1Char('[')) && !m_bInRow)
                BeginSection(db, line);
            else if (line.startsWith(QLatin1Char(':'))) {
                if (!KeyLine(line))
                    return;
            } else if (m_section == QLatin1String("Sheet Data"))
                RowValue(db, line);
            else
                SectionValue(db, line);
        }
    }

    // "[Section]": the values of the section before are stored.
    void BeginSection(CDbConnection& db, const QString& line)
    {
        Flush(db);
        m_section = line.mid(1, line.size() - 2);
        m_column.clear();
        m_nPosition = 0;
        m_tableOfSection = m_section == QLatin1String("Job") ? QStringLiteral("Jobs")
                           : m_section == QLatin1String("Sheet") ? QStringLiteral("Sheets") : QString();
    }

    // ":Key": the column of the values that follow; in [Sheet Data] ":Data" begins a row and
    // ":End" ends the body (false), each storing the row before.
    bool KeyLine(const QString& line)
    {
        const QString key = NormaliseKey(line.mid(1));
        if (m_section != QLatin1String("Sheet Data")) {
            m_column = key;
            return true;
        }
        if (key != QLatin1String("Data") && key != QLatin1String("End"))
            return true;
        SaveRow();
        if (key == QLatin1String("End"))
            return false;
        m_pRows->AddNew(m_sheets.get());
        ++m_nRecord;
        m_pRows->m_Order = qint32(++m_nOrder);
        m_bInRow = true;
        m_nPosition = 0;
        return true;
    }

    // A row's value by its position (the translator takes them all, empty ones too).
    void RowValue(CDbConnection& db, const QString& line)
    {
        if (!m_bInRow || m_nPosition >= 37)
            return;
        m_column = QString::fromLatin1(g_sKdfDataFields[m_nPosition]);
        m_bRowHasValue = true;
        if (!m_column.isEmpty() && m_column.compare(QLatin1String("Cutouts"), Qt::CaseInsensitive) != 0) {
            if (m_translator)
                m_translator->SetSymbolValue(m_nPosition, line);
            else if (!line.isEmpty()) {
                QVariant v;
                Convert(db, QStringLiteral("Sheet_Data"), m_column, line, v, *m_pRows);
                m_pRows->SetFieldValue(m_column, v);
            }
        }
        ++m_nPosition;
    }

    // The row read so far: stored when it holds a value.
    void SaveRow()
    {
        if (m_bInRow && m_bRowHasValue) {
            if (m_translator)
                m_translator->WriteRowTo(*m_pRows);
            m_pRows->Update();
        } else if (m_bInRow)
            m_pRows->CancelUpdate();
        m_bInRow = m_bRowHasValue = false;
    }

    // A value of the [Job] or [Sheet] section; a column the table does not have, or that a file
    // may not set, is left out and named after the import.
    void SectionValue(CDbConnection& db, const QString& line)
    {
        if (m_tableOfSection.isEmpty() || m_column.isEmpty() || line.isEmpty())
            return;
        if (m_section == QLatin1String("Job") && !m_bCreateJob)
            return;
        QString real;
        if (!db.CheckColumn(m_tableOfSection, m_column, &real) || IsProtected(real)) {
            if (!m_import.m_skipped.contains(m_column))
                m_import.m_skipped << m_column;
            return;
        }
        QVariant v;
        Convert(db, m_tableOfSection, real, line, v, m_section == QLatin1String("Job") ? static_cast<const CDbRecordset&>(m_jobs) : *m_sheets);
        for (auto& p : m_pending)
            if (p.first == real) {
                p.second = v;
                return;
            }
        m_pending.append({real, v});
    }

    // The values of the [Job] or [Sheet] section, stored when the next section begins.
    void Flush(CDbConnection& db)
    {
        if (m_pending.isEmpty())
            return;
        const bool job = m_section == QLatin1String("Job");
        QStringList sets;
        QVariantList values;
        for (const auto& p : std::as_const(m_pending)) {
            sets << QuoteIdentifier(p.first) + QStringLiteral(" = ?");
            values << p.second;
        }
        values << (job ? m_jobs.m_JobID : m_import.m_nSheetID);
        db.Execute(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                       .arg(job ? QStringLiteral("Jobs") : QStringLiteral("Sheets"), sets.join(QStringLiteral(", ")),
                            job ? QStringLiteral("JobID") : QStringLiteral("SheetID")),
                   values);
        m_pending.clear();
    }

    // A value of the file as its column holds it. The columns of each table are read once: a file
    // of thousands of rows converts every value. A number is held to what the table's record
    // holds (a 16-bit amount, a float thickness); a row's measurements are texts whose numbers are
    // held as floats, and its label and comments hold what the sheet's cells hold.
    void Convert(CDbConnection& db, const QString& table, const QString& name, const QString& text, QVariant& out, const CDbRecordset& set)
    {
        const bool row = &set == m_pRows;
        auto known = m_columnsOf.find(table);
        if (known == m_columnsOf.end()) {
            QHash<QString, CColumn> byName;
            for (const CDbFieldInfo& c : db.GetColumns(table))
                if (!byName.contains(c.name)) {
                    CColumn column{c, EDbFieldKind::Text};
                    const EDbFieldKind number = row ? m_pRows->NumberKind(c.name, c.kind) : set.GetBoundKind(c.name, c.kind);
                    if (c.kind == EDbFieldKind::Text) {
                        column.number = number;
                        if (row)
                            column.info.size = CSheetDataSet::TextSize(c.name, c.size);
                    } else {
                        column.info.kind = number;
                    }
                    byName.insert(c.name, column);
                }
            known = m_columnsOf.insert(table, byName);
        }
        const CColumn column = known->value(name);
        QString why;
        bool cut = false;
        QVariant number;
        const bool refused = (column.number != EDbFieldKind::Text
                              && ReadColumnNumber(text, column.number, ENumberForm::File, number, &why) == ENumberRead::Refused)
                             || !FileTextToValue(text, column.info, ETextFit::Cut, out, &why, &cut);
        if (refused)
            throw CBadValue{row ? FormatStr(60882, QDir::toNativeSeparators(m_path), m_nRecord, name, why)
                                : FormatStr(60551, table + QLatin1Char('.') + name, column.info.declaredType, why)};
        if (cut) {
            ++m_import.m_nCut;
            if (!m_import.m_cut.contains(name))
                m_import.m_cut << name;
        }
    }

    // Where a value failed: the section, the column and the line being read.
    QString Where() const
    {
        return QStringLiteral("\nSection: %1\nField: %2\nData: %3\n")
            .arg(Excerpt(m_section), Excerpt(m_column), m_value.isEmpty() ? QStringLiteral("<NULL>") : Excerpt(m_value));
    }

    // Nothing was imported (the transaction rolled back): why, after message 1134.
    bool Failed(const QString& why)
    {
        m_ask.Tell(_str(1134) + QStringLiteral("\n\n") + why, _str(1120), MB_OK | MB_ICONEXCLAMATION);
        m_import.m_nSheetID = 0;
        return false;
    }

    // --- after the import: the remote data's sheet, the hook, and what was left out ---
    void Report()
    {
        const int sheetID = m_import.m_nSheetID;
        if (g_bRemoteData)
            g_nRemoteImportSheet = sheetID;
        m_translator.reset();
        if (m_sheets && m_sheets->FindSheet(sheetID))
            CallHook(QStringLiteral("ImportKDF_Done"), sheetID, m_sheets.get());
        if (!m_import.m_skipped.isEmpty())
            Refuse(FormatStr(60557, Excerpt(m_import.m_skipped.join(QStringLiteral(", ")))));
        if (!m_import.m_cut.isEmpty())
            Refuse(FormatStr(60558, m_import.m_nCut, m_import.m_cut.join(QStringLiteral(", "))));
        if (m_file.DroppedControls() > 0)
            Refuse(FormatStr(60885, m_file.DroppedControls()));
    }

    struct CColumn {
        CDbFieldInfo info;
        EDbFieldKind number = EDbFieldKind::Text;   // a text's number ("x" and words stay texts)
    };

    CJobDataImport& m_import;
    CJobDataQuestions& m_ask;
    const QString m_path;
    CCompressedFile m_file;
    // The header.
    QString m_catalogName, m_catalogVersion, m_customer, m_jobTitle, m_sheetTitle, m_importModule, m_firstBodyLine;
    bool m_bQuotation = false;
    std::unique_ptr<CJobDataTranslator> m_translator;
    // The job.
    std::optional<CWaitCursor> m_wait;   // from the job's look-up to the end
    CJobsSet m_jobs;
    QString m_title, m_alias;
    bool m_bCreateJob = false, m_bStoreAlias = false;
    // The sheet and the body being read.
    std::unique_ptr<CSheetsSet> m_sheets;
    CSheetDataSet* m_pRows = nullptr;
    QString m_section, m_column, m_value;   // where the body is
    QString m_tableOfSection;                // the table of a [Job] or [Sheet] section
    bool m_bInRow = false, m_bRowHasValue = false;
    int m_nPosition = 0;                     // of the next value in the row
    qlonglong m_nOrder = 0;                  // of the row last added
    QVector<QPair<QString, QVariant>> m_pending;
    QHash<QString, QHash<QString, CColumn>> m_columnsOf;
    int m_nRecord = 0;   // the row of the file being read, from 1
};

CJobDataImport::CJobDataImport(CJobDataQuestions* questions) : m_pQuestions(questions) {}

QString CJobDataImport::Import(const QString& path)
{
    m_skipped.clear();
    m_cut.clear();
    m_nCut = 0;
    m_nSheetID = 0;
    {
        CHookText hook(path, 1024);
        if (CallHook(QStringLiteral("ImportKDF"), 0, hook.Record()) != 0)
            return hook.Text();
    }
    static CJobDataQuestions boxes;
    return CRun(*this, m_pQuestions ? *m_pQuestions : boxes, path).Run();
}
