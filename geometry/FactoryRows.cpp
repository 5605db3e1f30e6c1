// One sheet row of a production run: its frames, accessories and cutouts, its cutting shapes
// from the shape generator, their pieces in the part file and the nesting groups, and a
// Parts_Data record per piece and copy. Everything is computed and kept in the run; a row that
// fails takes back what it added.
#include "geometry/DuctFactory.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "catalog/Catalog.h"
#include "catalog/CatalogSets.h"
#include "geometry/ShapeList.h"
#include "platform/Language.h"
#include "platform/Numbers.h"
#include "platform/UserAbort.h"
#include "script/Eval.h"
#include "script/ScriptError.h"
#include "platform/Tokenizer.h"

#include <cmath>

namespace {

// A row whose Status has even one of these bits set is refused by GenerateRow before the catalogue
// or the run is touched.
constexpr quint32 kChecksPendingOrFailed = 0x1F0F;
// This is 180 / pi, the factor from radians to degrees: an orientation of 1.5708 is recorded as
// about 90.
constexpr double kFactoryDegrees = 57.29577951308232;

QString NoPlatesText(int material, double thickness)
{
    return QStringLiteral("No plates for %1 %2 mm")
        .arg(ResolveID(QStringLiteral("material"), material), NumberToText(thickness, 2));
}

// Keeps the run's pointer to the request for as long as the request lives.
class CRequestScope {
public:
    CRequestScope(CShapeList*& slot, CShapeList* request) : m_slot(slot) { m_slot = request; }
    // Runs on every way out of GenerateRow, exceptions included, so m_pRequest never points at a
    // request that has gone. The step methods test it for null before they use it.
    ~CRequestScope() { m_slot = nullptr; }
    // A copy would clear the slot when it died, while the request was still in use.
    CRequestScope(const CRequestScope&) = delete;
    CRequestScope& operator=(const CRequestScope&) = delete;

private:
    CShapeList*& m_slot;
};

} // namespace

// Wraps GenerateRow so that a row counts completely or not at all. The state is marked first, and
// each failure, whether a false result or an exception, ends in TakeBack with that mark. Ordinary
// errors are turned into a reported text and false; the rethrown ones are rolled back before they
// leave.
bool CDuctFactory::GenerateShapes(int rowId, int position)
{
    // The sheet stores the last error as the row's error: a success must not leave an old one.
    ClearError();
    // Row 0 stands for nothing to produce and counts as a success, even when no run is open.
    if (rowId == 0)
        return true;
    if (!IsRunning() || !m_pType) {
        ReportError(_str(60821));
        return false;
    }
    // Must come before GenerateRow, which appends to the kept lists, the part file and the nesting
    // groups as it goes.
    const KRowMark mark = MarkRow();
    bool ok = false;
    try {
        ok = GenerateRow(rowId, position);
    } catch (const CUserAbort&) {
        TakeBack(mark);
        throw;
    } catch (const CScriptError& e) {
        // ok is still false here, as in the other handlers that do not rethrow, so the common
        // TakeBack below undoes the row.
        ReportError(e);
    } catch (const CDbException& e) {
        // A database that cannot be reached (the server restarted, the network broke) is no
        // fault of the row: the run cannot go on, and the caller hears it as it hears a stop.
        if (e.Code() == CDbException::ConnectionLost) {
            TakeBack(mark);
            throw;
        }
        ReportError(e.Text());
    } catch (const CCuttingFileError& e) {
        ReportError(e.Text());
    } catch (const std::exception& e) {
        ReportError(QString::fromLocal8Bit(e.what()));
    }
    if (!ok)
        TakeBack(mark);
    return ok;
}

// Checks the row, loads its part into the catalogue, fills a request and passes it through frames,
// accessories, generator and cutouts to ProduceShapes. It may return false with records already
// added, because GenerateShapes removes them.
bool CDuctFactory::GenerateRow(int rowId, int position)
{
    // The row with a plain query (no record set to keep or lock), the sheet's classes once per sheet.
    const CDbRows rows = m_pDb->Select(QStringLiteral("SELECT * FROM Sheet_Data WHERE RowID = ?"), {rowId});
    if (rows.IsEmpty()) {
        ReportError(FormatStr(60125, rowId));
        return false;
    }
    CStoredRow row;
    for (int c = 0; c < rows.columns.size(); ++c)
        row.columns.insert(rows.columns[c].toLower(), rows.Value(0, c));
    const int teileId = row.Value(QStringLiteral("TeileID")).toInt();
    const int amount = row.Value(QStringLiteral("Amount")).toInt();
    // A row without a part or with amount 0 is a success that leaves no record. As this comes
    // before the Status test, such a row does not fail over its check bits.
    if (teileId < 1 || amount == 0)
        return true;
    if (quint32(row.Value(QStringLiteral("Status")).toLongLong()) & kChecksPendingOrFailed) {
        ReportError(FormatStr(60126, rowId));
        return false;
    }
    const int sheetId = row.Value(QStringLiteral("SheetID")).toInt();
    if (sheetId != m_nSheetRead) {
        const CDbRows sheet = m_pDb->Select(QStringLiteral("SELECT MaterialID, LeitblechID, DichtheitsklassenID, DruckStufeID "
                                                           "FROM Sheets WHERE SheetID = ?"),
                                            {sheetId});
        // The index c follows the column order of the SELECT above, and the four assignments to
        // row below rely on the same order. A sheet that is not found gives zeros.
        for (int c = 0; c < 4; ++c)
            m_SheetClasses[c] = sheet.IsEmpty() ? 0 : sheet.Value(0, c).toLongLong();
        m_nSheetRead = sheetId;
    }
    row.materialID = m_SheetClasses[0];
    row.leitblechID = m_SheetClasses[1];
    row.dichtheitsklassenID = m_SheetClasses[2];
    row.druckStufeID = m_SheetClasses[3];
    const QString label = row.Value(QStringLiteral("Label")).toString();
    // Messages name a row by its label, else by its place in the sheet.
    const QString rowName = label.trimmed().isEmpty() ? FormatStr(60854, position > 0 ? position : rowId) : label;
    const QString rowParams = row.Value(QStringLiteral("Params")).toString();

    CCatalog& catalog = GetCatalog();
    const QString values = catalog.MakeValueString(row, teileId, true);
    CPartInfo* info = catalog.PartSet();
    // The part set is shared and has a current record, so the code confirms that it really stands
    // on this part before reading fields from it.
    if (values.isEmpty() || !catalog.SetPartValues(teileId, values) || !info || info->IsBOF() || info->IsEOF()
        || info->m_TeileID != teileId) {
        ReportError(FormatStr(60127, rowId));
        return false;
    }
    // What the row needs of its part, before anything moves the catalogue's part set.
    m_Part = KPartInfo();
    m_Part.teileId = teileId;
    m_Part.type = info->m_Type;
    m_Part.production = info->m_Production;
    m_Part.letters = info->m_Verbindungen;
    m_Part.expressions = info->m_Anschluesse;
    m_Part.shapes = info->m_Shapes;
    m_Part.name = info->m_Kurz;
    // Built here because it reads the same current record of the part set as the copies above;
    // later catalogue calls may move that set.
    const QString symbols = catalog.MakeSymList(info);

    g_nDefaultMachineID = int(catalog.GetDefaultID(QStringLiteral("Default_Machine")));
    // Counted once per row, so every Parts_Data record of the row carries the same lfdNr, however
    // many pieces and copies it has.
    ++m_nRowNumber;

    // The single record for a row without cut pieces. It is used in two cases: the part is not for
    // production, or the generator returned no shapes. Its pieces field holds the whole amount.
    KPartRecord unproduced;
    unproduced.lfdNr = m_nRowNumber;
    unproduced.rowId = rowId;
    unproduced.pieces = amount;
    unproduced.partType = m_Part.type;
    unproduced.machine = -1;
    // Such a part leaves before the request is built, so it gets no frames, accessories or
    // cutouts, only this record.
    if (!m_Part.production) {
        m_Kept.parts.push_back(unproduced);
        return true;
    }

    CShapeList request;
    // Declared after request so that it is destroyed first and clears m_pRequest while the request
    // still exists.
    const CRequestScope scope(m_pRequest, &request);
    request.m_sMacro = m_pType->m_Macro;
    request.m_sParams = m_pType->m_ScriptVars;
    // The row's parameters follow those of the production type, joined by a comma only when both
    // exist: "a=1" and "b=2" become "a=1,b=2".
    if (!rowParams.isEmpty()) {
        if (!request.m_sParams.isEmpty())
            request.m_sParams += QLatin1Char(',');
        request.m_sParams += rowParams;
    }
    request.m_sScript = m_Part.shapes;
    request.m_sSymbols = symbols;
    request.m_sValues = values;
    request.m_sLabel = label;
    request.m_sPartName = m_Part.name;
    request.m_nPieces = amount;

    // Needs m_pRequest with its symbols, values and piece count filled in, and m_Part for the
    // letters and expressions.
    if (!GenerateFrames(rowId)) {
        ReportError(QStringLiteral("Can't generate frames"));
        return false;
    }
    if (!CalcAccessories(rowId)) {
        ReportError(QStringLiteral("Can't generate accessories"));
        return false;
    }
    CShapeGenerator* generator = GetShapeGenerator();
    if (!generator) {
        ReportError(FormatStr(60123));
        return false;
    }
    if (!generator->GenerateShapes(request))
        return false;   // the generator reported why

    // The frames and accessories computed above stay in the run for a row without shapes; only the
    // cutout step is skipped.
    if (request.GetCount() == 0) {
        m_Kept.parts.push_back(unproduced);
        return true;
    }
    SaveCutoutInfo(rowId);
    return ProduceShapes(rowId, amount, rowName, m_Part);
}

// Walks the shapes of the request and, within each, its parts. A part is written to the part file
// once; a nesting machine then gets one group entry and one record per copy, another machine a
// single record for all copies.
bool CDuctFactory::ProduceShapes(int rowId, int amount, const QString& rowName, const KPartInfo& part)
{
    CShapeList& request = *m_pRequest;
    // The nesting groups as they were before this row: how many pieces the row itself puts
    // into a group that it fills.
    const CPlateProduction::KMark before = m_Plates.Mark();
    const int shapeCount = request.GetCount();
    const int totalPieces = request.GetPieces();
    int shapeNo = 0;
    int pieceNo = 0;
    int position = request.GetHeadPosition();
    // GetNext moves position forward, so the loop must not advance it itself. A null entry is
    // skipped but still counts in shapeNo, which keeps the numbering in step with shapeCount.
    while (position < shapeCount) {
        CShape* shape = request.GetNext(position);
        ++shapeNo;
        if (!shape)
            continue;
        if (!AddAccessories(rowId, shape)) {
            ReportError(QStringLiteral("Error computing accessories!"));
            return false;
        }
        // The answer for a machine is looked up once and kept in m_Nesting. A failed look-up is
        // kept too, as -1, so a later shape on that machine fails without asking the catalogue
        // again.
        auto machine = m_Nesting.constFind(shape->m_nMachine);
        if (machine == m_Nesting.constEnd()) {
            bool flag = false;
            machine = m_Nesting.insert(shape->m_nMachine, GetCatalog().CheckNesting(shape->m_nMachine, flag) ? int(flag) : -1);
        }
        if (machine.value() < 0) {
            ReportError(QStringLiteral("Invalid machine ID"));
            return false;
        }
        const bool nests = machine.value() == 1;
        // Copies times piecesPerRow is the row's amount either way. With amount 5, a nesting
        // machine gives 5 records of 1 piece, any other machine 1 record of 5 pieces.
        const int copies = nests ? amount : 1;
        const int piecesPerRow = nests ? 1 : amount;
        for (int i = 0; i < shape->GetNumParts(); ++i) {
            ++pieceNo;
            // Called outside the copy loop, so all copies share one part number; it links the
            // nested part and its record through idxBrn.
            const int partNumber = m_PartFile.WritePart(i, *shape);
            const XY size = shape->GetPartSize(i);
            // Both sizes are divided by ten and the fraction is cut off, not rounded: 12345
            // becomes 1234.
            const int length = int(size.x * 0.1), width = int(size.y * 0.1);
            for (int k = 0; k < copies; ++k) {
                if (nests) {
                    switch (m_Plates.AddPart(i, *shape, 1, partNumber)) {
                    case CPlateProduction::PART_ADDED:
                        break;
                    case CPlateProduction::PART_TOO_LARGE:
                        ReportError(QStringLiteral("%1: %2 -- part %3 too large (%4 x %5)")
                                        .arg(rowName, shape->GetShapeName())
                                        .arg(i + 1)
                                        .arg(length)
                                        .arg(width));
                        // Copies and shapes already placed are not undone here; GenerateShapes
                        // takes them back when it sees false.
                        return false;
                    case CPlateProduction::PART_GROUP_FULL: {
                        const CRectNester* group = m_Plates.LastGroup();
                        // Stays 0 when the group did not exist before this row, since then all its
                        // parts came from the row.
                        int held = 0;
                        for (const auto& entry : before.groups)
                            if (entry.first == group)
                                held = entry.second;
                        // This copy and the copies after it have no room left; when the row
                        // alone is more than a group holds, splitting the sheet does not help.
                        const int ofRow = group->GetPartCount() - held + (copies - k);
                        ReportError(FormatStr(ofRow > CRectNester::MaxParts ? 60855 : 60781,
                                              ResolveID(QStringLiteral("materialarten"), group->GetMaterial()),
                                              NumberToText(group->GetThickness(), 2), CRectNester::MaxParts));
                        return false;
                    }
                    case CPlateProduction::PART_NO_GROUP:
                        ReportError(NoPlatesText(shape->m_nMaterial, shape->m_dThickness));
                        return false;
                    }
                }
                KPartRecord r;
                r.produced = true;
                r.lfdNr = m_nRowNumber;
                r.idxBrn = partNumber;
                r.rowId = rowId;
                r.length = length;
                r.width = width;
                r.pieces = piecesPerRow;
                r.material = shape->m_nMaterial;
                r.machine = shape->m_nMachine;
                r.partType = part.type;
                r.orientation = float(shape->GetPartOrientation(i) * kFactoryDegrees);
                r.nestParam = shape->m_sNestParam;
                for (int t = 0; t < 12; ++t)
                    r.tags[t] = shape->GetTag(t + 1);
                r.assembly = QStringLiteral("%1 / %2").arg(shapeNo).arg(shapeCount);
                // pieceNo runs on across shapes, while shapeNo counts shapes: after a first shape
                // of two parts, the first part of the next shape is piece 3 of shape 2.
                r.assembly2 = QStringLiteral("%1 / %2").arg(pieceNo).arg(totalPieces);
                // Only records of the first shape get a barcode. For row 57 with three nested
                // copies they are 57.0, 57.1 and 57.2; without nesting there is just 57.0.
                if (shapeNo == 1)
                    r.barcode = QStringLiteral("%1.%2").arg(rowId).arg(k);
                m_Kept.parts.push_back(r);
            }
        }
    }
    return true;
}

// Goes through the part's connection letters and, for each E end with a frame that is made, keeps
// two records, one per side length. The frame number and sizes come from evaluating the row's
// values, not from the generated shapes, so this can run before the generator.
bool CDuctFactory::GenerateFrames(int rowId)
{
    CCatalog& catalog = GetCatalog();
    CFramesSet* frames = catalog.FramesSet();
    if (!m_pRequest || !frames || !frames->IsOpen())
        return false;
    try {
        CEval eval;
        catalog.SetGlobalVars(eval);
        eval.SetVars(m_pRequest->m_sSymbols, m_pRequest->m_sValues);
        CTokenizer expressions(m_Part.expressions);
        expressions.Tokenize();
        const QString& letters = m_Part.letters;
        for (int p = 0; p < letters.size(); ++p) {
            if (letters[p] != QLatin1Char('E'))
                continue;
            double id = 0;
            // Variables count from 1 and letters from 0, so the end at p = 2 takes its frame
            // number from V3. Without a usable value the id stays at 0 or below and the end is
            // skipped further down.
            eval.GetVar(QStringLiteral("V%1").arg(p + 1), id);
            // The end's own expressions, by the one mapping the rules, sides and end sizes use: an
            // R or r end before it holds its diameter, so "RE" reads D, A, B and frames A x B.
            const int index = CCatalog::ConnectionExprIndex(letters, p);
            // An end needs two neighbouring expressions. For "RE" the E end starts at index 1, so
            // three expressions must be present. This is tested before the frame number, so an E
            // end without a frame needs its expressions too.
            if (index + 1 >= expressions.GetCount())
                throw CScriptError(FormatStr(61310, m_Part.expressions, m_Part.name, expressions.GetCount(), letters,
                                             CCatalog::ConnectionExprIndex(letters, int(letters.size()))),
                                   -1, -1);
            int a = 0, b = 0;
            try {
                eval.EvaluateInt(expressions.GetToken(index), a);
                eval.EvaluateInt(expressions.GetToken(index + 1), b);
            } catch (const CScriptError& e) {
                throw CScriptError(QStringLiteral("Error evaluating frames: %1").arg(e.GetErrorText()), -1, -1);
            }
            // The longer side is always the length, whichever expression gave it: 250 and 400
            // become length 400, width 250.
            const int length = std::max(a, b), width = std::min(a, b);
            const int frameId = int(id);
            if (frameId <= 0)
                continue;
            auto known = m_Frames.constFind(frameId);
            if (known == m_Frames.constEnd()) {
                // A frame that is not found is remembered with made = false, so its ends are
                // passed over without a record or an error, and it is not searched again.
                KFrameInfo info;
                if (frames->FindFrame(frameId)) {
                    info.made = frames->m_Gefertigt;
                    info.special = frames->m_Sonder;
                    info.corners = frames->m_Ecken;
                    info.addA = frames->m_RahmenZugabeA;
                    info.addB = frames->m_RahmenZugabeB;
                }
                known = m_Frames.insert(frameId, info);
            }
            const KFrameInfo& frame = known.value();
            if (!frame.made)
                continue;
            KFrameRecord f;
            f.rowId = rowId;
            f.amount = m_pRequest->m_nPieces;
            f.frameId = frameId;
            f.length = length;
            // The allowance is added at both ends. A 400 x 250 frame with addA 20 and addB 15 gets
            // a cut length of 440 and a cut width of 280.
            f.cutLength = length + 2 * frame.addA;
            f.width = width;
            f.cutWidth = width + 2 * frame.addB;
            f.partType = m_Part.type;
            f.connectionNo = p + 1;
            f.special = frame.special;
            f.corners = frame.corners;
            f.hasCorners = true;
            m_Kept.frames.push_back(f);
            // The second record holds the short side as its length: in the same example length
            // 250, cut length 280. It keeps rowId 0, width 0 and hasCorners false, which sets it
            // apart from the first.
            KFrameRecord g;
            g.rowId = 0;
            g.amount = m_pRequest->m_nPieces;
            g.frameId = frameId;
            g.length = width;
            g.cutLength = width + 2 * frame.addB;
            g.partType = m_Part.type;
            g.connectionNo = p + 1;
            g.special = frame.special;
            m_Kept.frames.push_back(g);
        }
    } catch (const CDbException& e) {
        throw CScriptError(QStringLiteral("Error evaluating frames: %1").arg(e.Text()), -1, -1);
    }
    return true;
}

// Keeps one record for each accessory formula of the row's part. A part without formulas gives an
// empty list and succeeds.
bool CDuctFactory::CalcAccessories(int rowId)
{
    if (!m_pRequest || !m_pFormulas)
        return false;
    CAccessorySet& formulas = *m_pFormulas;
    if (!m_bFormulasRead) {
        // Every formula once per run, found again by its place in the set.
        formulas.Open();
        for (; !formulas.IsEOF(); formulas.MoveNext())
            m_Formulas[formulas.m_TeileID].append(formulas.GetBookmark());
        m_bFormulasRead = true;
    }
    for (qint64 place : m_Formulas.value(m_Part.teileId)) {
        // Moves the shared set to the formula, so the m_AccessID read below belongs to the place
        // just set.
        formulas.SetBookmark(place);
        double quantity = 0;
        QString text;
        if (!GetCatalog().CalcAccessory(formulas, quantity, text))
            throw CScriptError(QStringLiteral("Can't calculate accessory ID %1").arg(formulas.m_AccessID), -1, -1);
        // Checked before the record is kept, so an unknown accessory fails the row now and not
        // when the records are written.
        if (!AccessoryExists(formulas.m_AccessID))
            throw CScriptError(QStringLiteral("Invalid accessory ID %1").arg(formulas.m_AccessID), -1, -1);
        m_Kept.accessories.push_back(KAccessoryRecord{rowId, formulas.m_AccessID, quantity});
    }
    return true;
}

// Adds the accessories that the generator attached to one shape. They are not merged with those
// from the formulas or from other shapes, so one accessory can have several records for the same
// row.
bool CDuctFactory::AddAccessories(int rowId, CShape* shape)
{
    if (!shape)
        return false;
    const QMap<int, double>& accessories = shape->Accessories();
    for (auto it = accessories.constBegin(); it != accessories.constEnd(); ++it) {
        if (!AccessoryExists(it.key()))
            throw CScriptError(QStringLiteral("Invalid accessory ID %1").arg(it.key()), -1, -1);
        m_Kept.accessories.push_back(KAccessoryRecord{rowId, it.key(), it.value()});
    }
    return true;
}

bool CDuctFactory::SaveCutoutInfo(int rowId)
{
    // A request without cutouts is normal and counts as success.
    if (!m_pRequest || !m_pRequest->m_pCutouts)
        return true;
    const CCutoutRecords& cutouts = *m_pRequest->m_pCutouts;
    for (int i = 0; i < cutouts.GetCount(); ++i) {
        KCutoutRecord c;
        double size1 = 0, size2 = 0;
        if (!cutouts.GetRecord(i, c.type, c.shapeName, size1, size2))
            continue;
        c.rowId = rowId;
        c.material = int(m_pRequest->m_dMaterial);
        // Signs are dropped and fractions cut off: -125.7 is kept as 125.
        c.size1 = int(std::abs(size1));
        // Type 1 has only one size, so whatever came as the second is replaced by 0.
        c.size2 = c.type == 1 ? 0 : int(std::abs(size2));
        m_Kept.cutouts.push_back(c);
    }
    return true;
}
