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
#include "jobs/RemoteData.h"
#include "platform/Excerpt.h"
#include "platform/KTypes.h"
#include "platform/Language.h"
#include "platform/Numbers.h"
#include "platform/Settings.h"

#include <QDir>
#include <QHash>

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
    CCompressedFile file;
    if (!file.Open(path, COXCompressedFile::modeRead))
        return QString();
    const auto notJobData = [] {
        Ask(10113, 10112, MB_OK | MB_ICONEXCLAMATION);
        return QString();
    };
    // After a signature line the file is one of ours: a file that ends in its header was cut.
    const auto cut = [&] {
        Ask(FormatStr(60550, path, QString::number(file.GetPosition()), _str(60819)), 10112, MB_OK | MB_ICONEXCLAMATION);
        return QString();
    };

    // --- the header ---
    QString catalogName, catalogVersion, customer, jobTitle, sheetTitle, importModule, firstBodyLine;
    bool quotation = false;
    try {
        QString line;
        if (!file.ReadString(line) || !line.startsWith(QLatin1String("KDF V")))
            return notJobData();
        const int version = int(NumberValue(line.mid(5, 4)));
        const bool scrambled = line.size() > 9 && line[9] == QLatin1Char('+');
        const int slash = line.indexOf(QLatin1Char('/'));
        quotation = slash >= 0 && line.mid(slash + 1, 1) == QLatin1String("Q")
                    && GetMachineInt(QStringLiteral("Config"), QStringLiteral("Ignore quotation flag"), 0) == 0;
        if (version == 1) {
            if (!file.ReadString(catalogName) || !file.ReadString(catalogVersion))
                return cut();
            if (scrambled) {
                const QString code = GetCatalog().GetCatalogAttr(QStringLiteral("Encryption Code"));
                if (code == QLatin1String("?")) {
                    Ask(FormatStr(60560, QStringLiteral("Encryption Code")), 10112, MB_OK | MB_ICONSTOP);
                    return QString();
                }
                if (code.isEmpty()) {
                    Ask(1376, 10112, MB_OK | MB_ICONEXCLAMATION);
                    return QString();
                }
                file.SetKey(code);
            }
            if (!file.ReadString(customer) || !file.ReadString(jobTitle) || !file.ReadString(sheetTitle))
                return cut();
        } else {
            QHash<QString, QString*> keys = {
                {QStringLiteral("Catalog Name"), &catalogName}, {QStringLiteral("Catalog Version"), &catalogVersion},
                {QStringLiteral("KDF Import DLL"), &importModule}, {QStringLiteral("Customer ID"), &customer},
                {QStringLiteral("Job Title"), &jobTitle}, {QStringLiteral("Sheet Title"), &sheetTitle},
            };
            QString key;
            bool haveKey = false;
            for (;;) {
                if (!file.ReadString(line))
                    return cut();   // a header without a body
                if (line.startsWith(QLatin1Char('['))) {
                    firstBodyLine = line;
                    break;
                }
                if (line.startsWith(QLatin1Char(':'))) {
                    key = line.mid(1);
                    haveKey = true;
                    continue;
                }
                if (!haveKey || !keys.contains(key))
                    return notJobData();
                *keys.value(key) = line;
            }
        }
    } catch (const CFileException& e) {
        // A damaged container says where; a file that cannot be read is none of ours.
        if (e.m_cause != CFileException::damaged)
            return notJobData();
        Ask(e.Message(), 10112, MB_OK | MB_ICONEXCLAMATION);
        return QString();
    }
    // A file meant for an import module: refused before anything else happens.
    if (!importModule.isEmpty()) {
        Ask(FormatStr(60553, Excerpt(importModule)), 10112, MB_OK | MB_ICONEXCLAMATION);
        return QString();
    }

    // --- another catalogue: translated by the import filter of its name, or taken as it is ---
    std::unique_ptr<CJobDataTranslator> translator;
    {
        const QString ours = GetCatalog().GetCatalogAttr(QStringLiteral("Catalog Name"));
        if (ours == QLatin1String("?")) {
            Ask(FormatStr(60560, QStringLiteral("Catalog Name")), 10112, MB_OK | MB_ICONSTOP);
            return QString();
        }
        if (catalogName != ours) {
            CDbConnection* catalog = GetCatalog().GetDatabase();
            try {
                QString nameColumn;
                if (catalog && TranslatorFactory() && catalog->CheckColumn(QStringLiteral("Filters"), MakeLangField(QStringLiteral("Filter")), &nameColumn)) {
                    const QVariant id = catalog->SelectValue(
                        QStringLiteral("SELECT FilterID FROM Filters WHERE ImportFilter <> 0 AND %1 = ?").arg(QuoteIdentifier(nameColumn)), {catalogName});
                    if (id.isValid())
                        translator = TranslatorFactory()(*catalog, id.toInt());
                }
            } catch (const CDbException&) {
                translator.reset();
            }
            if (!translator
                && Ask(FormatStr(10095, QStringLiteral("%1 (Version: %2)").arg(Excerpt(catalogName), Excerpt(catalogVersion))), 10112,
                       MB_YESNO | MB_ICONSTOP | MB_DEFBUTTON2) != IDYES)
                return QString();
        }
    }

    // --- the job: by its alias, or as the user names it ---
    CWaitCursor wait;
    CJobsSet jobs;
    bool createJob = false, storeAlias = false;
    QString title;
    const QString alias = customer + QLatin1Char('/') + jobTitle;
    try {
        jobs.Open();
        const bool known = jobs.FindFirst(QStringLiteral("Aka = ?"), {alias});
        if (GetMachineInt(QStringLiteral("Config"), QStringLiteral("Always ask for KDF job"), 0) != 0 || !known) {
            QString entered;
            if (!GetExchangeDialogs()->AskAlias(customer, jobTitle, sheetTitle, entered))
                return QString();
            title = entered.trimmed();
            if (jobs.FindJob(title)) {
                storeAlias = true;
                title = jobs.m_Job_Title;
            } else if (g_bOnlyAllowOpen) {
                Ask(QString::fromUtf8("Der angegebene Auftrag wurde nicht gefunden!\n\nGeben Sie einen vorhandenen Auftrag an oder legen Sie den\n"
                                      "gewünschten Auftrag neu an bevor Sie die Bestellung einlesen."),
                    QString::fromUtf8("Auftrag nicht gefunden"), MB_OK | MB_ICONSTOP);
                return QString();
            } else if (!CJobsSet::IsValidTitle(title)) {
                Ask(FormatStr(60137, title), 10112, MB_OK | MB_ICONEXCLAMATION);
                return QString();
            } else
                createJob = true;
        } else
            title = jobs.m_Job_Title;
        // A sheet of the file's title in the job already: asked before anything is written.
        if (!createJob
            && jobs.GetConnection()->SelectValue(QStringLiteral("SELECT count(*) FROM Sheets WHERE JobID = ? AND Sheet_Title = ?"),
                                                 {jobs.m_JobID, sheetTitle}).toLongLong() > 0
            && Ask(FormatStr(1122, Excerpt(title), Excerpt(sheetTitle)), 1120, MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
            return QString();
    } catch (const CDbException& e) {
        Ask(e.Text(), 10112, MB_OK | MB_ICONSTOP);
        return QString();
    }

    // --- everything written in one transaction ---
    CDbConnection& db = *jobs.GetConnection();
    QString section, column, value;
    std::unique_ptr<CSheetsSet> sheets;
    try {
        CDbTransaction tx(db);
        if (createJob) {
            jobs.AddNew();
            jobs.m_Job_Title = title;
            jobs.m_Aka = alias;
            jobs.Update();
            jobs.SetBookmark(jobs.GetLastModifiedBookmark());
        } else if (storeAlias) {
            db.Execute(QStringLiteral("UPDATE Jobs SET Aka = ? WHERE JobID = ?"), {alias, jobs.m_JobID});
        }
        const int jobID = jobs.m_JobID;
        sheets = std::make_unique<CSheetsSet>(&db);
        sheets->m_strFilter = QStringLiteral("JobID = ?");
        sheets->m_params = {jobID};
        sheets->Open(CDbRecordset::dbOpenDynaset);
        sheets->AddNew(&jobs, true);
        sheets->m_Sheet_Title = sheetTitle;
        sheets->Update(&jobs);
        sheets->CDbRecordset::SetBookmark(sheets->GetLastModifiedBookmark());
        m_nSheetID = sheets->m_SheetID;

        // Values of the [Job] and [Sheet] sections, stored when the next section begins.
        QVector<QPair<QString, QVariant>> pending;
        const auto flush = [&] {
            if (pending.isEmpty())
                return;
            const bool job = section == QLatin1String("Job");
            QStringList sets;
            QVariantList values;
            for (const auto& p : pending) {
                sets << QuoteIdentifier(p.first) + QStringLiteral(" = ?");
                values << p.second;
            }
            values << (job ? jobID : m_nSheetID);
            db.Execute(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                           .arg(job ? QStringLiteral("Jobs") : QStringLiteral("Sheets"), sets.join(QStringLiteral(", ")),
                                job ? QStringLiteral("JobID") : QStringLiteral("SheetID")),
                       values);
            pending.clear();
        };
        // The columns of each table, read once: a file of thousands of rows converts every value.
        // A number is held to what the table's record holds (a 16-bit amount, a float thickness);
        // a row's measurements are texts whose numbers are held as floats, and its label and
        // comments hold what the sheet's cells hold.
        CSheetDataSet rows(&db);
        struct CColumn {
            CDbFieldInfo info;
            EDbFieldKind number = EDbFieldKind::Text;   // a text's number ("x" and words stay texts)
        };
        QHash<QString, QHash<QString, CColumn>> columnsOf;
        int record = 0;   // the row of the file being read, from 1
        const auto convert = [&](const QString& table, const QString& name, const QString& text, QVariant& out,
                                 const CDbRecordset& set) {
            const bool row = &set == &rows;
            auto known = columnsOf.find(table);
            if (known == columnsOf.end()) {
                QHash<QString, CColumn> byName;
                for (const CDbFieldInfo& c : db.GetColumns(table))
                    if (!byName.contains(c.name)) {
                        CColumn column{c, EDbFieldKind::Text};
                        const EDbFieldKind number = row ? rows.NumberKind(c.name, c.kind) : set.GetBoundKind(c.name, c.kind);
                        if (c.kind == EDbFieldKind::Text) {
                            column.number = number;
                            if (row)
                                column.info.size = CSheetDataSet::TextSize(c.name, c.size);
                        } else {
                            column.info.kind = number;
                        }
                        byName.insert(c.name, column);
                    }
                known = columnsOf.insert(table, byName);
            }
            const CColumn column = known->value(name);
            QString why;
            bool cut = false;
            QVariant number;
            const bool refused = (column.number != EDbFieldKind::Text
                                  && ReadColumnNumber(text, column.number, ENumberForm::File, number, &why) == ENumberRead::Refused)
                                 || !FileTextToValue(text, column.info, ETextFit::Cut, out, &why, &cut);
            if (refused)
                throw CBadValue{row ? FormatStr(60882, QDir::toNativeSeparators(path), record, name, why)
                                    : FormatStr(60551, table + QLatin1Char('.') + name, column.info.declaredType, why)};
            if (cut) {
                ++m_nCut;
                if (!m_cut.contains(name))
                    m_cut << name;
            }
        };

        // The rows: appended after the sheet's last row, in file order.
        qlonglong order = db.SelectValue(QStringLiteral("SELECT coalesce(max(\"Order\"), 0) FROM Sheet_Data WHERE SheetID = ?"), {m_nSheetID}).toLongLong();
        rows.m_strFilter = QStringLiteral("SheetID = ?");
        rows.m_params = {m_nSheetID};
        rows.Open(CDbRecordset::dbOpenDynaset);
        bool inRow = false, rowHasValue = false;
        int position = 0;
        const auto saveRow = [&] {
            if (inRow && rowHasValue) {
                if (translator)
                    translator->WriteRowTo(rows);
                rows.Update();
            } else if (inRow)
                rows.CancelUpdate();
            inRow = rowHasValue = false;
        };

        bool ended = false;
        QString line = firstBodyLine;
        bool haveLine = !line.isEmpty();
        QString tableOfSection;
        while (!ended) {
            if (!haveLine && !file.ReadString(line))
                throw CCutBody();
            haveLine = false;
            value = line;
            if (line.startsWith(QLatin1Char('[')) && !inRow) {
                flush();
                section = line.mid(1, line.size() - 2);
                column.clear();
                position = 0;
                tableOfSection = section == QLatin1String("Job") ? QStringLiteral("Jobs")
                                 : section == QLatin1String("Sheet") ? QStringLiteral("Sheets") : QString();
                continue;
            }
            if (line.startsWith(QLatin1Char(':'))) {
                const QString key = NormaliseKey(line.mid(1));
                if (section == QLatin1String("Sheet Data")) {
                    if (key == QLatin1String("Data") || key == QLatin1String("End")) {
                        saveRow();
                        if (key == QLatin1String("End")) {
                            ended = true;
                            break;
                        }
                        rows.AddNew(sheets.get());
                        ++record;
                        rows.m_Order = qint32(++order);
                        inRow = true;
                        position = 0;
                    }
                    continue;
                }
                column = key;
                continue;
            }
            if (section == QLatin1String("Sheet Data")) {
                if (!inRow)
                    continue;
                if (position < 37) {
                    column = QString::fromLatin1(g_sKdfDataFields[position]);
                    if (!column.isEmpty() && column.compare(QLatin1String("Cutouts"), Qt::CaseInsensitive) != 0) {
                        rowHasValue = true;
                        if (translator)
                            translator->SetSymbolValue(position, line);
                        else if (!line.isEmpty()) {
                            QVariant v;
                            convert(QStringLiteral("Sheet_Data"), column, line, v, rows);
                            rows.SetFieldValue(column, v);
                        }
                    } else
                        rowHasValue = true;
                    ++position;
                }
                continue;
            }
            if (tableOfSection.isEmpty() || column.isEmpty() || line.isEmpty())
                continue;
            if (section == QLatin1String("Job") && !createJob)
                continue;
            QString real;
            if (!db.CheckColumn(tableOfSection, column, &real) || IsProtected(real)) {
                if (!m_skipped.contains(column))
                    m_skipped << column;
                continue;
            }
            QVariant v;
            convert(tableOfSection, real, line, v, section == QLatin1String("Job") ? static_cast<const CDbRecordset&>(jobs) : *sheets);
            bool replaced = false;
            for (auto& p : pending)
                if (p.first == real) {
                    p.second = v;
                    replaced = true;
                }
            if (!replaced)
                pending.append({real, v});
        }
        if (quotation)
            db.Execute(QStringLiteral("UPDATE Sheets SET Stat = coalesce(Stat, 0) | ? WHERE SheetID = ?"), {int(SHEET_MARKED), m_nSheetID});
        tx.Commit();
    } catch (const CCutBody&) {
        Ask(_str(1134) + QStringLiteral("\n\n") + FormatStr(60550, path, QString::number(file.GetPosition()), _str(60819)),
            1120, MB_OK | MB_ICONEXCLAMATION);
        m_nSheetID = 0;
        return QString();
    } catch (const CFileException& e) {
        Ask(_str(1134) + QStringLiteral("\n\n") + e.Message(), 1120, MB_OK | MB_ICONEXCLAMATION);
        m_nSheetID = 0;
        return QString();
    } catch (const CBadValue& e) {
        Ask(_str(1134) + QStringLiteral("\n\n") + e.text
                + QStringLiteral("\nSection: %1\nField: %2\nData: %3\n")
                      .arg(Excerpt(section), Excerpt(column), value.isEmpty() ? QStringLiteral("<NULL>") : Excerpt(value)),
            1120, MB_OK | MB_ICONEXCLAMATION);
        m_nSheetID = 0;
        return QString();
    } catch (const CDbException& e) {
        Ask(_str(1134) + QStringLiteral("\n\n") + e.Text()
                + QStringLiteral("\nSection: %1\nField: %2\nData: %3\n")
                      .arg(Excerpt(section), Excerpt(column), value.isEmpty() ? QStringLiteral("<NULL>") : Excerpt(value)),
            1120, MB_OK | MB_ICONEXCLAMATION);
        m_nSheetID = 0;
        return QString();
    }
    if (g_bRemoteData)
        g_nRemoteImportSheet = m_nSheetID;
    translator.reset();
    if (sheets && sheets->FindSheet(m_nSheetID))
        CallHook(QStringLiteral("ImportKDF_Done"), m_nSheetID, sheets.get());
    if (!m_skipped.isEmpty())
        Ask(FormatStr(60557, Excerpt(m_skipped.join(QStringLiteral(", ")))), 10112, MB_OK | MB_ICONEXCLAMATION);
    if (!m_cut.isEmpty())
        Ask(FormatStr(60558, m_nCut, m_cut.join(QStringLiteral(", "))), 10112, MB_OK | MB_ICONEXCLAMATION);
    if (file.DroppedControls() > 0)
        Ask(FormatStr(60885, file.DroppedControls()), 10112, MB_OK | MB_ICONEXCLAMATION);
    return title;
}
