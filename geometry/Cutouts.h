// The cutouts of a sheet row: rectangles, round holes, slots, ellipses and cut lines placed by
// offsets from a piece's reference corner and sized by expressions of the part's variables.
// The row keeps them as text in its "Cutouts" field; the flat-pattern view cuts them into the
// piece's shape; the production run stores them with their evaluated sizes.
//
// Text form: entries separated by ';', each "type,x,y,width,height" (the four as expressions),
// preceded by "piece:" where the piece changes; a piece name holds for the following entries.
#pragma once
#include "geometry/ShapeList.h"
#include <QString>
#include <memory>
#include <vector>

class CEval;
class CShape;

enum CUTOUT_TYPE { CUTOUT_RECTANGLE = 0, CUTOUT_ROUND = 1, CUTOUT_SLOT = 2, CUTOUT_ELLIPSE = 3, CUTOUT_LINE = 4 };

class CCutout {
public:
    CCutout() = default;
    // A record read from one entry of the text form: "piece:type,x,y,width,height".
    explicit CCutout(const QString& text);

    // The piece and the four expressions are given and none of them would break the text form
    // (a piece name without ':', ',' and ';'; expressions without ';' and ':' and without a ','
    // outside brackets and quotes).
    bool IsComplete() const;

    int m_nType = CUTOUT_RECTANGLE;
    bool m_bKept = true;            // read from text or entered; false: made by the shapes script
    QString m_sPiece;
    QString m_sExpr[4] = {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
    double m_dWidth = 0;            // |width| and |height| of the last evaluation, millimetres
    double m_dHeight = 0;
};

class CCutoutList : public CCutoutRecords {
public:
    CCutoutList() = default;
    ~CCutoutList() override;
    CCutoutList(const CCutoutList&) = delete;
    CCutoutList& operator=(const CCutoutList&) = delete;

    // Appends a complete record (an incomplete one is dropped); a kept one marks the list as
    // modified. The record's kept flag, false when it was not taken.
    bool Add(std::unique_ptr<CCutout> cutout);
    // Every record (modified), or only those the script made. The modified flag.
    bool RemoveAll(bool notKeptOnly);
    // Deletes one record of the list (the cutouts window's delete); the list is modified. False
    // when the record is not in the list.
    bool Remove(const CCutout* record);

    // Loads a row's text (replace) or adds to it (append). False without a row id.
    bool SetText(const QString& text, int rowId, bool append = false);
    // The text form of the kept records (of one piece when given, case-blind); the list counts
    // as stored afterwards (modified cleared). The row id.
    int GetText(QString& out, const QString& piece = QString());
    // The same text for copying; the list stays modified as it is.
    QString CopyText(const QString& piece) const;
    // The sheet's side: the whole text without touching modified (the sheet clears it once the
    // row holds the text), and a text an editor put in place of the list (modified when it
    // differs).
    QString GetText() const { return BuildText(QString()); }
    void Edit(const QString& text);
    // Adds copied cutouts to the shown piece, whatever piece they were copied from.
    bool PasteText(const QString& text, const QString& shownPiece);

    bool HasCutouts(const QString& piece) const;
    // The records of a piece (case-blind); every record for an empty name.
    int CountCutouts(const QString& piece) const;

    // Cuts the cutouts of the shape's piece into it on the layer: offsets from (x0, y0), sizes
    // times the scale. A bad expression, a zero size or an unknown type throws CScriptError
    // "Bad cutout parameter: " and the cause.
    void Generate(CShape& shape, int layer, int x0, int y0, double scale, CEval& eval);

    int GetSize() const { return int(m_Cutouts.size()); }
    const CCutout* GetAt(int index) const { return m_Cutouts[size_t(index)].get(); }

    bool IsEditable() const { return m_bEditable; }
    void SetEditable(bool editable) { m_bEditable = editable; }
    int GetRowID() const { return m_nRowID; }
    bool IsModified() const { return m_bModified; }
    void SetModified(bool modified) { m_bModified = modified; }

    // What the production run reads: type, piece, |width| and |height|.
    int GetCount() const override { return GetSize(); }
    bool GetRecord(int index, int& type, QString& shapeName, double& size1, double& size2) const override;

private:
    QString BuildText(const QString& piece) const;
    void DrawCutout(CShape& shape, int layer, CCutout& cutout, int x0, int y0, double scale, CEval& eval);

    std::vector<std::unique_ptr<CCutout>> m_Cutouts;
    bool m_bEditable = false;
    int m_nRowID = 0;
    bool m_bModified = false;
};
