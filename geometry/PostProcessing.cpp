// The post-processing steps of a finished run: modules (loaded by the module name rule and
// given the run through PROCESS_INFO) and programs (only those this workstation allows, started
// without a shell). The first failed step stops the chain; the caller cancels the run.
#include "geometry/DuctFactory.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "catalog/Catalog.h"
#include "geometry/PostProcess.h"
#include "platform/Excerpt.h"
#include "platform/Language.h"
#include "platform/Module.h"
#include "platform/RunProgram.h"
#include "platform/Settings.h"
#include "platform/Tokenizer.h"
#include "platform/db/DbException.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

// A comma list whose quoted or bracketed parts do not split; '~' is a plain character.
QStringList SplitList(const QString& text, bool stripQuotes)
{
    QStringList out;
    for (const QString& token : CTokenizer::SplitData(text, QStringLiteral(","), stripQuotes)) {
        const QString t = token.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

// A module step: the name holds ".dll" or ends in ".so", or its last part names a module of the
// program folder (matched case-blind, as modules are). Names with a folder are still module
// steps, so that the module rule refuses them instead of a program being looked for.
bool IsModuleStep(const QString& name)
{
    const QString lower = name.toLower();
    if (lower.contains(QLatin1String(".dll")) || lower.endsWith(QLatin1String(".so")))
        return true;
    const int slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    const QString last = name.mid(slash + 1);
    if (last.isEmpty() || last.contains(QLatin1Char('.')))
        return false;
    const QString base = CModule::BaseName(last);
    if (base.isEmpty() || g_sWorkingDir.isEmpty())
        return false;
    const QStringList modules = QDir(g_sWorkingDir).entryList({QStringLiteral("*.so")}, QDir::Files);
    for (const QString& file : modules)
        if (file.compare(base + QStringLiteral(".so"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString CatalogFolder()
{
    if (!g_sDatabaseName.isEmpty())
        return QFileInfo(g_sDatabaseName).absolutePath();
    return GetMachineString(QStringLiteral("Config"), QStringLiteral("Catalog Database Path"), QString());
}

} // namespace

bool CDuctFactory::DoPostProcessing(const QString& steps)
{
    for (const QString& step : SplitList(steps, false)) {
        const int blank = step.indexOf(QLatin1Char(' '));
        const QString name = (blank < 0 ? step : step.left(blank)).trimmed();
        const QString arguments = blank < 0 ? QString() : step.mid(blank + 1);
        try {
            if (IsModuleStep(name)) {
                CModule module;
                if (!module.Load(name)) {
                    Ask(RunCancelledText(FormatStr(1404, QDir::toNativeSeparators(module.Path()), module.ErrorText())), 1252, MB_ICONWARNING);
                    return false;
                }
                const QString path = QDir::toNativeSeparators(module.Path());
                auto process = module.ResolveAs<PROCESS_PROC>("Process");
                if (!process)
                    continue;   // a module without Process has nothing to do
                PROCESS_INFO info{GetCatalog().GetDatabase(), 0, m_pDb.get()};
                int result = 0;
                try {
                    result = process(m_nShopNo, &info, &arguments);
                } catch (const std::exception& e) {
                    Ask(RunCancelledText(FormatStr(1253, path + QLatin1Char('\n') + QString::fromLocal8Bit(e.what()))), 1252, MB_ICONWARNING);
                    return false;
                } catch (...) {
                    Ask(RunCancelledText(FormatStr(1253, path)), 1252, MB_ICONWARNING);
                    return false;
                }
                if (result != 1) {
                    QString error = QStringLiteral("-- no error info. --");
                    if (auto getError = module.ResolveAs<POSTPROCESS_ERRSTRING_PROC>("GetErrString"))
                        getError(&error);
                    Ask(RunCancelledText(FormatStr(1404, path, error)), 1252, MB_ICONWARNING);
                    return false;
                }
                continue;
            }

            // A program runs only when this workstation allows it: the steps come from the
            // catalogue, which an update file from elsewhere can rewrite.
            const QStringList words = QProcess::splitCommand(step);
            const QString program = words.value(0);
            const QStringList allowed =
                SplitList(GetMachineString(QStringLiteral("PostProcess"), QStringLiteral("Programs"), QString()), true);
            if (program.isEmpty() || !allowed.contains(program)) {
                Ask(RunCancelledText(FormatStr(60121, Excerpt(program))), 1252, MB_ICONWARNING);
                return false;
            }
            // Each placeholder is filled once per word; an inserted value is never scanned again.
            const QStringList inserts{QString::number(m_nShopNo),
                                      GetMachineString(QStringLiteral("Config"), QStringLiteral("Data Path")),
                                      g_sWorkingDir, CatalogFolder()};
            QStringList args;
            for (int i = 1; i < words.size(); ++i)
                args << FillInserts(words[i], inserts);
            const int wait = int(GetMachineInt(QStringLiteral("Config"), QStringLiteral("Wait For Process"), 0));
            if (!RunProgram(program, args, QString(), wait)) {
                Ask(RunCancelledText(FormatStr(1253, name.toLower())), 1252, MB_ICONWARNING);
                return false;
            }
        } catch (const CDbException& e) {
            Ask(RunCancelledText(FormatStr(1404, name, e.Text())), 1252, MB_ICONWARNING);
            return false;
        } catch (const std::exception& e) {
            Ask(RunCancelledText(FormatStr(1404, name, QString::fromLocal8Bit(e.what()))), 1252, MB_ICONWARNING);
            return false;
        } catch (...) {
            Ask(RunCancelledText(FormatStr(1404, name, QStringLiteral("-- no error info. --"))), 1252, MB_ICONWARNING);
            return false;
        }
    }
    return true;
}
