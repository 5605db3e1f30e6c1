// A report job of the report module: the definition's queries, layout, page count and pages.
#pragma once
#include "modules/print/engine/DefinitionJob.h"

#include <QRect>
#include <memory>

namespace kprint {

class CReport : public CDefinitionJob {
public:
    CReport();
    ~CReport() override;

    bool Init(const QString& params, CDbRecordset* rows, CDbRecordset* header, QString& error) override;
    int GetPages(QString& error) override;
    bool PrintPage(CDrawSurface& dc, int page, const KRect& area, QString& error) override;

    bool Keyword(const QString& name, const QString& args, QString& value) override;

    // What the set-up read, for the tests and the page code.
    struct KLayout {
        QString main, layout, pageFormat, report, columns, reportSummary, pageSummary;
        int reportSummaryPos = 0, pageSummaryPos = 0;
        bool titlePage = false;
        int firstRows = 0, firstHeight = 0, otherRows = 0, otherHeight = 0;
        QString newPage;
        int left = 200, right = 200, top = 200, bottom = 200, rowHeight = 120;
        int ruleInterval = 0;
    };
    const KLayout& Layout() const { return m_layout; }
    CDbRecordset* Rows() const { return m_pRows; }
    CDbRecordset* Header() const { return m_pHeader; }

protected:
    void UniqueCheck(const QString& key, QString& content) override;
    int RowNumber() const override { return m_nRow; }

private:
    struct KSummary {
        QString name;
        double sum = 0;
    };
    struct KUnique {
        QString key;
        QString last;
    };

    bool OpenDatabase(const QString& database, QString& error);
    bool OpenQuery(CDbRecordset*& slot, std::unique_ptr<CDbRecordset>& owned, const QString& section, QString& error);
    int CountDataPages(QString& error);
    // The group walk: target 0 counts the pages; a page number positions the rows at its first
    // record and tells whether it is a first page.
    int GroupWalk(int target, bool* firstPage);
    void AddSums();
    void DrawRows(CDrawSurface& dc, const QRect& content, bool firstPage);

    KLayout m_layout;
    std::vector<KSummary> m_summaries;
    std::vector<KUnique> m_uniques;
    CDbRecordset* m_pRows = nullptr;
    CDbRecordset* m_pHeader = nullptr;
    std::unique_ptr<CDbRecordset> m_pOwnRows, m_pOwnHeader;
    int m_nRow = 0;
};

// No caller: the report expands its macros with EngineMacroCallback, which this hands on to.
bool ReportMacroCallback(const QString& name, const QString& args, QString& value);

} // namespace kprint
