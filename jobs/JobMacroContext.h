// What the text macros ("&job", "&sheet", "&row", "&comment", "&reporttype") read in the
// program: the job window in front, and, while a print run prepares and draws its pages, the
// job and sheet that run prints.
#pragma once
#include "script/TextMacros.h"

#include <QtGlobal>
#include <memory>

// The job of the active job window (CJobDoc::GetDocument): its title, its current sheet's title,
// the sheet's current row (from 1) and that row's comment, and the report type of the job's
// measurement scheme. Without a job window the placeholders of the macros stand.
class CJobWindowMacros : public CMacroContext {
public:
    std::optional<QString> JobTitle() const override;
    std::optional<QString> SheetTitle() const override;
    int CurrentRow() const override;
    std::optional<QString> CurrentComment() const override;
    int ReportType() const override;
};

// The job window's context in force from the start of the program (InstallJobWindow) to its
// end; UninstallJobWindowMacros puts the default back.
void InstallJobWindowMacros();
void UninstallJobWindowMacros();

// A print run's context: the titles of the job and sheet it prints and the report type of that
// job's measurement scheme, read once when the run begins. The row and the comment are the job
// window's when it shows that sheet, else none. A run that names no job (a catalogue or main
// report) leaves everything to the context it found. In force while it lives.
class CPrintRunMacros : public CMacroContext {
public:
    CPrintRunMacros(qint32 jobID, qint32 sheetID);
    ~CPrintRunMacros() override;

    std::optional<QString> JobTitle() const override;
    std::optional<QString> SheetTitle() const override;
    int CurrentRow() const override;
    std::optional<QString> CurrentComment() const override;
    int ReportType() const override;

private:
    // The context the run found (the job window's, or the default).
    const CMacroContext& Outer() const;
    bool ShowsThisSheet() const;

    qint32 m_nJobID, m_nSheetID;
    std::optional<QString> m_job, m_sheet;
    int m_nReportType = 0;
    std::unique_ptr<CMacroContextScope> m_pScope;
};
