// Timing of the transfers, in whole seconds per step.
#include "TimingLog.h"
#include "host/HostHelpers.h"
#include "platform/Language.h"
#include <QDateTime>
#include <QDir>
#include <QStandardPaths>
#include <QSysInfo>

namespace farlink {

// The default is the system's wall clock, so setting the computer's time during a transfer shows
// up in the seconds.
CTimingLog::CTimingLog() : m_now([] { return QDateTime::currentSecsSinceEpoch(); }) {}
CTimingLog::~CTimingLog() = default;

QString CTimingLog::LogFilePath()
{
    QString computer = QSysInfo::machineHostName().left(64);
    // A separator in the host name would turn the file name into a path with further folders.
    computer.replace(u'/', u'_').replace(u'\\', u'_');
    if (computer.isEmpty() || computer == QLatin1String(".") || computer == QLatin1String(".."))
        computer = QStringLiteral("computer");
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(folder).filePath(QStringLiteral("Farlink/") + computer + QStringLiteral(".log"));
}

void CTimingLog::SetClock(int clock)
{
    m_nClock = clock;
    // Closes the file of an earlier call and forgets its error, so each call starts afresh; modes
    // other than 2 end with no file.
    m_log.reset();
    m_sLogError.clear();
    if (clock != 2)
        return;
    const QString path = LogFilePath();
    // Opening for append can create the file but not its folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto file = std::make_unique<CWriteThroughFile>();
    QString why;
    // Afterwards either m_log is set or m_sLogError tells why not; ReportTiming() relies on this
    // to choose between file and message box.
    if (CSafeFile::OpenInPlace(*file, path, QIODevice::WriteOnly | QIODevice::Append, why))
        m_log = std::move(file);
    else
        m_sLogError = FormatStr(61149, QDir::toNativeSeparators(path), why);
}

void CTimingLog::StartTiming(const QString& title)
{
    m_steps.clear();
    m_sTitle = title;
}

void CTimingLog::TimingStep(const QString& label)
{
    // One reading ends the old step and starts the new one, so no time falls between them. Steps
    // at 100 and 103 with the report at 110 give 3s and 7s, total 10s.
    const qint64 now = m_now();
    if (!m_steps.isEmpty())
        m_steps.last().m_nEnd = now;
    m_steps.append({label, now, now});
}

QString CTimingLog::ReportText(int rows) const
{
    QString text = m_sTitle + u'\n';
    qint64 total = 0;
    for (const CTimingStep& s : m_steps) {
        const qint64 seconds = s.m_nEnd - s.m_nStart;
        total += seconds;
        text += QStringLiteral("%1 - %2s\n").arg(s.m_sLabel).arg(seconds);
    }
    text += QStringLiteral("%1 records - total: %2s\n").arg(rows).arg(total);
    return text;
}

void CTimingLog::ReportTiming(int rows)
{
    if (!m_steps.isEmpty())
        m_steps.last().m_nEnd = m_now();
    if (m_nClock != 0) {
        const QString text = ReportText(rows);
        if (m_log) {
            // Works on a copy because replace() changes the string in place, and the message box
            // below may still need `text` with its line ends.
            const QByteArray line = (QString(text).replace(u'\n', u'\t') + u'\n').toUtf8();
            if (m_log->write(line) != line.size()) {
                m_sLogError = FormatStr(61149, QDir::toNativeSeparators(LogFilePath()), m_log->errorString());
                // Dropping the file sends this same report to the message box below, so it is not
                // lost; later reports go there too until SetClock() is called again.
                m_log.reset();
            }
        }
        if (!m_log)
            Ask(m_sLogError.isEmpty() ? text : text + QStringLiteral("\n") + m_sLogError, QStringLiteral("Farlink"),
                MB_OK | (m_sLogError.isEmpty() ? MB_ICONINFORMATION : MB_ICONWARNING));
    }
    // Also done in mode 0, where steps are collected but not shown.
    m_steps.clear();
}

} // namespace farlink
