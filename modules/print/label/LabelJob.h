// A label print of the label module: labels per record on a grid of label cells.
#pragma once
#include "modules/print/engine/DefinitionJob.h"

#include <QRect>

namespace kprint {

class CLabelJob : public CDefinitionJob {
public:
    CLabelJob();

    bool Init(const QString& params, CDbRecordset* rows, CDbRecordset* header, QString& error) override;
    int GetPages(QString& error) override;
    bool PrintPage(CDrawSurface& dc, int page, const KRect& area, QString& error) override;

    bool Keyword(const QString& name, const QString& args, QString& value) override;

    // Cell p of a page (from 0), already shrunk by the label's inner margins; a preview draws
    // the cell's raised outline. False when the page has no such cell.
    bool GetCell(CDrawSurface& dc, int position, QRect& cell) const;
    // "name=value" pairs of the current row's part measurements whose names hold the filter.
    QString GetMeasurements(const QString& filter) const;

    struct KGrid {
        int perRow = 1, rowsPerPage = 3;
        int left = 0, top = 0, right = 0, bottom = 0;
        int hGap = 0, vGap = 0;
        int width = 1200, height = 800;
        int innerTop = 0, innerBottom = 0, innerLeft = 0, innerRight = 0;
    };
    const KGrid& Grid() const { return m_grid; }

protected:
    bool DrawOtherItem(CDrawSurface& dc, EItem kind, int x, int y, const QString& args) override;
    int RowNumber() const override { return m_nRow; }

private:
    // Labels of the current record: 1 or the repeat field's count, times the factor.
    int LabelCount() const;
    void DrawCompass(CDrawSurface& dc, int x, int y, const QString& args);

    KGrid m_grid;
    QString m_sFirstLabel, m_sLabels, m_sExtraField, m_sExtraSection, m_sRepeatField;
    int m_nFactor = 1;
    CDbRecordset* m_pRows = nullptr;
    CDbRecordset* m_pHeader = nullptr;
    int m_nLabel = 1, m_nRow = 1;
};

// No caller: the label job expands its macros with EngineMacroCallback, which this hands on to.
bool LabelMacroCallback(const QString& name, const QString& args, QString& value);

} // namespace kprint
