// Event hooks configured in the machine section "Hooks".
#include "host/Hooks.h"
#include "host/HostHelpers.h"
#include "platform/Language.h"
#include "platform/Module.h"
#include "platform/Settings.h"

#include <QDir>
#include <cstring>

CHookText::CHookText(const QString& text, uint32_t capacity)
{
    if (capacity == 0)
        capacity = 1;
    m_Bytes = QByteArray(int(capacity), '\0');
    m_Record.capacity = capacity;
    m_Record.text = m_Bytes.data();
    KCopyText(&m_Record, text.toUtf8().constData());
}

QString CHookText::Text() const
{
    // A module that forgot the terminator is cut at the capacity.
    const char* p = m_Bytes.constData();
    const size_t n = strnlen(p, m_Record.capacity);
    return QString::fromUtf8(p, int(n));
}

void ShowPluginError(CModule& module, const QString& moduleName)
{
    auto getErr = module.ResolveAs<KGetErrStringProc>("GetErrString");
    if (!getErr)
        return;
    CHookText text{ QString() };
    getErr(text.Record());
    const QString error = text.Text();
    if (!error.isEmpty())
        Ask(FormatStr(1425, QDir::toNativeSeparators(moduleName), error), 1252, MB_OK | MB_ICONWARNING);
}

bool CallModuleFunction(const QString& moduleName, const QString& function, intptr_t nParam, void* pParam,
                        int* result)
{
    CModule module;
    if (!module.Load(moduleName)) {
        Ask(FormatStr(1253, QDir::toNativeSeparators(module.Path())), 1252, MB_OK | MB_ICONWARNING);
        return false;
    }
    // An empty name ("module," in a hook entry) names no function: message 1426.
    const QByteArray entry = function.toUtf8();
    auto fn = entry.isEmpty() ? nullptr : module.ResolveAs<KHookProc>(entry.constData());
    if (!fn) {
        Ask(FormatStr(1426, QDir::toNativeSeparators(module.Path()), function), 1252, MB_OK | MB_ICONWARNING);
        return false;
    }
    const int r = fn(nParam, pParam);
    if (result)
        *result = r;
    try {
        ShowPluginError(module, module.Path());
    } catch (...) {
        // The function has run; that its error text could not be read is said, not dropped.
        ReportHookFailure(QDir::toNativeSeparators(module.Path()) + QStringLiteral(", GetErrString"));
    }
    return true;
}

void ReportHookFailure(const QString& what)
{
    QString cause;
    try {
        throw;
    } catch (const std::exception& e) {
        cause = QString::fromUtf8(e.what());
    } catch (...) {
    }
    ReportError(FormatStr(61004, what, cause));
}

int CallHook(const QString& event, intptr_t nParam, void* pParam)
{
    try {
        const QString value = GetMachineString(QStringLiteral("Hooks"), event, QString()).trimmed();
        if (value.isEmpty())
            return 0;
        QString moduleName = value;
        QString function = QStringLiteral("Hook");
        const int comma = value.indexOf(QLatin1Char(','));
        if (comma >= 0) {
            // "module," names no function: a mistake the administrator must see (1426).
            moduleName = value.left(comma).trimmed();
            function = value.mid(comma + 1).trimmed();
        }
        int result = 0;
        CallModuleFunction(moduleName, function, nParam, pParam, &result);
        return result;
    } catch (...) {
        // As a hook that is not there: the program goes on, and the error pane says why.
        ReportHookFailure(event);
        return 0;
    }
}
