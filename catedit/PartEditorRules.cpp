// The parts editor's rules that need no window.
#include "catedit/PartEditorRules.h"
#include "catalog/CatalogSets.h"
#include "platform/Codec1252.h"
#include "platform/db/DbException.h"
#include "script/Eval.h"

#include <QRegularExpression>
#include <cstdlib>

// Works out what the parts editor offers and stores, with no window involved. Macro names, the
// proposed TeileID and the next version are computed from the text passed in alone. AddNewPart is
// the step that reaches the database: it checks the request, reads the template if one is named,
// then writes the part and its checks under one transaction and leaves the set on the stored row.
// Failures come back as message ids.
QStringList CPartEditorRules::MacroNames(const QString& text)
{
    static const QRegularExpression kLine(QStringLiteral("\r\n|\n|\r"));
    QStringList names;
    for (const QString& line : text.split(kLine)) {
        if (line.size() < 5 || line.left(5).compare(QLatin1String("macro"), Qt::CaseInsensitive) != 0)
            continue;
        // "macro" must be the whole first word, as the engine reads it.
        if (line.size() > 5 && line.at(5) != QLatin1Char(' ') && line.at(5) != QLatin1Char('\t'))
            continue;
        // What follows the word is taken whole, so "Macro  Door left " gives "Door left"; a bare
        // "macro" gives nothing and is skipped.
        const QString name = line.mid(5).trimmed();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

// The number 70123 proposes 10123. For "AB" the hash goes 65 + 32 = 97, then 97 * 131 % 10000 + 66
// + 32 = 2805, so 22805 is proposed. Nothing here checks that the id is free; AddNewPart does.
int CPartEditorRules::ProposeTeileID(const QString& alias)
{
    if (CEval::IsNumber(alias)) {
        const long value = std::atol(alias.trimmed().toLatin1().constData());
        return int(value % 10000 + 10000);
    }
    int h = 0;
    for (const char byte : CCodec1252::Encode(alias)) {
        const int c = static_cast<signed char>(byte);
        h = (h * 131) % 10000 + c + 32;
    }
    return 20000 + h % 10000;
}

QString CPartEditorRules::NextVersion(const QString& version)
{
    // Reading stops at the first character that cannot belong to a number: "2.5b" becomes "2.51",
    // and an empty text counts as 0 and becomes "0.01".
    const double v = std::atof(version.trimmed().toLatin1().constData());
    return QString::number(v + 0.01, 'f', 2);
}

int AddNewPart(CTeileSet& set, const KNewPart& part, QString& dbError)
{
    const QString alias = part.alias.trimmed();
    if (alias.isEmpty() || part.teileID <= 0)
        return 1203;
    if (part.name.trimmed().isEmpty())
        return 1204;
    CDbConnection* db = set.Database();
    try {
        const QVariant used = db->SelectValue(
            QStringLiteral("SELECT COUNT(*) FROM Teile WHERE AliasID = ? OR TeileID = ?"), {alias, qint64(part.teileID)});
        if (used.toLongLong() > 0)
            return 1205;
        if (part.copyFrom <= 0 && part.classID < 0)
            return 1207;
        std::unique_ptr<CTeileSet> source;
        if (part.copyFrom > 0) {
            source = std::make_unique<CTeileSet>(db);
            source->Open(CDbRecordset::dbOpenSnapshot, QStringLiteral("SELECT * FROM Teile WHERE TeileID = %1").arg(part.copyFrom));
            if (source->IsEOF())
                return 1206;
        }
        // The part and its copied checks go in together or not at all.
        CDbTransaction trans(*db);
        set.AddNew();
        set.m_AliasID = alias;
        set.m_TeileID = qint32(part.teileID);
        // The name is stored as typed; trimming serves only the blank check above, unlike the
        // alias, which is stored trimmed.
        set.m_Bez = part.name;
        set.m_VersionInfo = QStringLiteral("1.00");
        if (source) {
            set.m_ClassID = source->m_ClassID;
            set.m_Verbindungen = source->m_Verbindungen;
            set.m_Anschluesse = source->m_Anschluesse;
            set.m_Felder = source->m_Felder;
            set.m_Defaults = source->m_Defaults;
            set.m_Drawing2D = source->m_Drawing2D;
            set.m_Drawing3D = source->m_Drawing3D;
            set.m_Shapes = source->m_Shapes;
            set.m_Formulas = source->m_Formulas;
            set.m_IstDIN = source->m_IstDIN;
        } else {
            set.m_ClassID = qint16(part.classID);
        }
        // The column list comes from the table itself, so further columns are copied without a
        // change here. TeileID is left out because the copies take the new part's id.
        if (source && db->TableExists(QStringLiteral("Tests"))) {
            QStringList columns;
            for (const CDbFieldInfo& f : db->GetColumns(QStringLiteral("Tests")))
                if (f.name.compare(QLatin1String("TeileID"), Qt::CaseInsensitive) != 0)
                    columns << QLatin1Char('"') + f.name + QLatin1Char('"');
            const QString list = columns.join(QStringLiteral(", "));
            db->Execute(QStringLiteral("INSERT INTO Tests (TeileID%1%2) SELECT ?%1%2 FROM Tests WHERE TeileID = ?")
                            .arg(columns.isEmpty() ? QString() : QStringLiteral(", "), list),
                        {qint64(part.teileID), qint64(part.copyFrom)});
        }
        set.Update();
        trans.Commit();
        set.Requery();
        set.FindFirst(QStringLiteral("TeileID = ?"), {qint64(part.teileID)});
        return 0;
    } catch (const CDbException& e) {
        // The failure may come before AddNew, so a pending record is dropped only if there is one.
        if (set.GetEditMode() != 0)
            set.CancelUpdate();
        dbError = e.Text();
        return 1208;
    }
}
