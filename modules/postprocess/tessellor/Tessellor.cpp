#include "Tessellor.h"
#include "NestResults.h"
#include "geometry/CuttingFiles.h"
#include "jobs/JobsDatabase.h"
#include "jobs/ProductionSets.h"
#include "modules/postprocess/platemend/PlateMove.h"
#include "modules/print/CadFiles.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/db/DbConnection.h"
#include "platform/PathHelpers.h"
#include "platform/SafeFile.h"
#include "host/Globals.h"
#include "host/ProgressDlg.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <memory>

namespace {

// The stock the engine may use for a group: every plate size of the material and thickness with
// its amount plus the plates of that size the run holds already (they are given back when the
// result is stored). Unlimited stock offers 9999 of each size, as the production run does.
std::vector<KNestStock> GroupStock(CDbConnection& db, int shopNo, int material, double thickness)
{
    CPlatesSet plates(&db);
    plates.SelectPlates(material, thickness, true);
    std::vector<KNestStock> stock;
    for (; !plates.IsEOF(); plates.MoveNext()) {
        KNestStock s;
        s.length = plates.m_Length;
        s.width = plates.m_Width;
        if (g_bInfinitePlates) {
            s.amount = 9999;
        } else {
            const int held = db.SelectValue(
                QStringLiteral("SELECT count(*) FROM Plates_Data WHERE ShopNo = ? AND MaterialID = ? "
                               "AND ABS(Thickness - ?) < 0.05 AND ((Length = ? AND Width = ?) OR (Length = ? AND Width = ?))"),
                {shopNo, material, thickness, s.length, s.width, s.width, s.length}).toInt();
            s.amount = std::max(0, int(plates.m_Amount)) + held;
        }
        if (s.amount > 0)
            stock.push_back(s);
    }
    // Largest first, as the engine takes a new plate from the first size that has one.
    std::stable_sort(stock.begin(), stock.end(), [](const KNestStock& a, const KNestStock& b) {
        return a.length != b.length ? a.length > b.length : a.width > b.width;
    });
    return stock;
}

} // namespace

std::function<qint64()>& CTessellor::ClockFn()
{
    static std::function<qint64()> clock = [] { return QDateTime::currentSecsSinceEpoch(); };
    return clock;
}

int CTessellor::Fail(const QString& text)
{
    m_sError = text;
    return 0;
}

int CTessellor::Process(int shopNo, CDbConnection* production, const QString& arguments)
{
    m_sError.clear();

    // Settings.
    QString settingsName;
    if (!CTessellorSettings::FileName(arguments, settingsName))
        return Fail(FormatStr(60608, settingsName));
    CTessellorSettings settings;
    if (!settings.Read(settingsName))
        return Fail(QStringLiteral("Can't read file: %1").arg(settingsName));

    // The run's files.
    const QString folder = CPlatemendMove::DataFolder(GetMachineString(QStringLiteral("Config"), QStringLiteral("Data Path"), QString()));
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return Fail(FormatStr(60600, QDir::toNativeSeparators(folder)));
    const QString partName = QString::number(shopNo) + QStringLiteral(".BRN");
    const QString plateName = GetFileNamePart(CPlateFile::PlateFileName(partName));
    QString partPath = FindFileCaseBlind(folder, partName);
    if (partPath.isEmpty())
        partPath = QDir(folder).filePath(partName);
    QString platePath = FindFileCaseBlind(folder, plateName);
    if (platePath.isEmpty())
        platePath = QDir(folder).filePath(plateName);
    kprint::CSilentReport silent;
    kprint::CPartFile partFile(&silent);
    if (!partFile.Open(partPath))
        return Fail(FormatStr(60602, QDir::toNativeSeparators(partPath)));
    {
        QFile old(platePath);
        if (old.exists() && old.open(QIODevice::ReadOnly) && CNestResults::IsNestedPlateFile(old.readAll()))
            return Fail(FormatStr(60605, shopNo));
    }

    // The run's connection (the host's), or one of our own when called without it.
    std::unique_ptr<CDbConnection> own;
    CDbConnection* db = production;
    CNestedParts parts;
    try {
        if (!db) {
            own = std::make_unique<CDbConnection>();
            OpenProdDatabase(*own);
            db = own.get();
        }
        parts.Open(*db, shopNo);
    } catch (const CDbException& e) {
        return Fail(FormatStr(60607, shopNo, e.Text()));
    }
    for (const KNestRow& row : parts.m_Rows)
        if (row.pieces > 1)
            return Fail(FormatStr(60606, row.rowId, row.pieces));

    // The new plate file is stored with the rows only while the stock still holds the plates the
    // engine took: when another workstation took some since, nothing is stored and the groups are
    // nested again on the stock as it is then, a few times at most.
    for (int nesting = 1;; ++nesting) {
        // Nesting, group by group, under one progress window; nothing is written while the
        // engine runs.
        std::vector<KNestGroupResult> groups;
        {
            CRunProgress window(10119);
            CNestBinding binding(settings, partFile, ClockFn());
            size_t pos = 0;
            while (pos < parts.m_Rows.size()) {
                const KNestRow& first = parts.m_Rows[pos];
                std::vector<KNestStock> stock;
                try {
                    stock = GroupStock(*db, shopNo, first.materialId, first.thickness);
                } catch (const CDbException& e) {
                    return Fail(FormatStr(60607, shopNo, e.Text()));
                }
                KNestGroupResult result;
                if (!binding.NestGroup(parts.m_Rows, pos, stock, result)) {
                    if (binding.Stopped())
                        return Fail(FormatStr(60604));
                    QString text = FormatStr(60818, QString::fromLatin1(CNestBinding::StepName(binding.FailedStep())));
                    if (!binding.EngineError().isEmpty())
                        text += QLatin1Char('\n') + binding.EngineError();
                    return Fail(text);
                }
                groups.push_back(std::move(result));
            }
        }

        std::vector<KNestPlate> plates;
        for (KNestGroupResult& g : groups)
            plates.insert(plates.end(), g.plates.begin(), g.plates.end());
        const QString limit = CNestResults::Check(plates, platePath);
        if (!limit.isEmpty())
            return Fail(limit);
        const QString summary = CNestResults::SummaryText(CNestResults::Summarize(groups), settings);

        // The new plate file beside the old one and on the disk; the database in one
        // transaction; then the rename. A kill in between leaves the run unfinished: the next
        // start cleans it. A nesting given up takes its file with it.
        CSafeFile nested(platePath);
        QString error;
        if (!nested.Open(error) || !nested.Write(CNestResults::PlateFile(plates), error) || !nested.Flush(error))
            return Fail(FormatStr(60607, shopNo, error));
        try {
            CDbTransaction trans(*db);
            CNestResults::Store(*db, shopNo, parts.m_Rows, plates, summary);
            trans.Commit();
        } catch (const CStockShort& e) {
            if (nesting < kStockNestings)
                continue;
            return Fail(FormatStr(60607, shopNo, e.GivenUpText(nesting)) + QLatin1Char('\n') + CStockShort::Remedy());
        } catch (const CDbException& e) {
            return Fail(FormatStr(60607, shopNo, e.Text()));
        }
        partFile.Close();
        if (!nested.Commit(error))
            return Fail(FormatStr(60607, shopNo, error));
        return 1;
    }
}
