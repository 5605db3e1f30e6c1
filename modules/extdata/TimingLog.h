// The timing log of the transfers: named steps with their whole seconds, reported in a message
// box or appended as one line to the per-user log file "<computer>.log".
#pragma once
#include "platform/SafeFile.h"
#include <QFile>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

namespace farlink {

struct CTimingStep {
    QString m_sLabel;
    qint64 m_nStart = 0;   // seconds
    qint64 m_nEnd = 0;
};

class CTimingLog {
public:
    CTimingLog();
    ~CTimingLog();

    // Clock mode 0 (off), 2 (the log file) or any other (a message box). Mode 2 opens the log
    // file (only a regular file, or a new one); when it cannot be opened the reports go to a
    // message box that says why.
    void SetClock(int clock);
    // The file mode 2 appends to: <per-user data folder>/Farlink/<computer>.log.
    static QString LogFilePath();

    void StartTiming(const QString& title);
    void TimingStep(const QString& label);
    // Ends the last step and reports with the number of rows copied; the steps are emptied.
    void ReportTiming(int rows);
    // The report text: the title, one "<label> - <n>s" line per step and the total.
    QString ReportText(int rows) const;

    const QVector<CTimingStep>& Steps() const { return m_steps; }
    // The clock in seconds (tests set their own).
    std::function<qint64()> m_now;

private:
    int m_nClock = 0;
    QString m_sTitle;
    QVector<CTimingStep> m_steps;
    std::unique_ptr<CWriteThroughFile> m_log;
    QString m_sLogError;   // why mode 2 has no log file
};

} // namespace farlink
