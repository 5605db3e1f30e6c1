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

    // One data page as the layout plans it: the page header it takes, the records it draws and
    // whether the report summary prints on it.
    struct KPage {
        bool use = false;         // a page of rows; false: only the title section
        bool first = false;       // First Page (else Other Pages)
        long start = 0;           // the index of its first record
        int rows = 0;             // the records it draws
        bool groupEnds = false;   // its rows end where the new page expression changes
        bool summary = false;     // the report summary prints on it
        bool summaryOnly = false; // a page of the report summary alone: no rows, no column headings
    };

    bool OpenDatabase(const QString& database, QString& error);
    bool OpenQuery(CDbRecordset*& slot, std::unique_ptr<CDbRecordset>& owned, const QString& section, QString& error);
    // The content rectangle of a page area: the margins inset it on all four sides.
    QRect Content(const KRect& area) const;
    // Lays the records out on pages of that content: at most the rows First Page and Other
    // Pages give, a new page where the new page expression changes, and a new page for a row
    // (or a report summary) that would reach below the content or into the page summary.
    bool PlanPages(const QRect& content, QString& error);
    void AddSums();
    // Draws a page's rows and its summary; the index of the record after its rows.
    long DrawRows(CDrawSurface& dc, const QRect& content, const KPage& page);

    KLayout m_layout;
    std::vector<KSummary> m_summaries;
    std::vector<KUnique> m_uniques;
    CDbRecordset* m_pRows = nullptr;
    CDbRecordset* m_pHeader = nullptr;
    std::unique_ptr<CDbRecordset> m_pOwnRows, m_pOwnHeader;
    int m_nRow = 0;
    std::vector<KPage> m_pages;
    std::vector<int> m_rowOverflow;   // per record: what its row needs beyond the row height
    bool m_bPlanned = false;
    long m_walkEnd = -1;   // the record after the rows of the page drawn last; -1: none

};

// No caller: the report expands its macros with EngineMacroCallback, which this hands on to.
bool ReportMacroCallback(const QString& name, const QString& args, QString& value);

} // namespace kprint
