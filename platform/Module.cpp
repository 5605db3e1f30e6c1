// Loading modules by a name from data, kept inside the working folder.
#include "platform/Module.h"
#include "platform/ProgramState.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

namespace {

// The loaded files by path, each held here until the program ends (Module.h); the CModule
// objects of one file share its QLibrary. Never destroyed, so that no exit-time destructor
// touches a library.
QMutex g_loadedMutex;
QHash<QString, std::shared_ptr<QLibrary>>& Loaded()
{
    static auto* loaded = new QHash<QString, std::shared_ptr<QLibrary>>;
    return *loaded;
}

bool IsModuleNameChar(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
}

} // namespace

QString CModule::BaseName(const QString& nameFromData)
{
    QString name = nameFromData.trimmed();
    if (name.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive))
        name.chop(4);
    else if (name.endsWith(QLatin1String(".so"), Qt::CaseInsensitive))
        name.chop(3);
    if (name.isEmpty())
        return QString();
    for (QChar c : name)
        if (!IsModuleNameChar(c))
            return QString();   // separators, "..", blanks, further dots: refused
    return name;
}

CModule::~CModule()
{
    Unload();
}

bool CModule::Load(const QString& nameFromData, const QString& folder)
{
    Unload();
    m_sError.clear();
    const QString dir = folder.isEmpty() ? g_sWorkingDir : folder;
    const QString base = BaseName(nameFromData);
    if (dir.isEmpty()) {
        // Before the start-up fixed the working folder nothing is loaded from wherever the
        // program happens to run.
        m_sPath = base.isEmpty() ? nameFromData : base + QStringLiteral(".so");
        m_sError = QStringLiteral("the working folder is not known yet");
        return false;
    }
    m_sPath = QDir(dir).filePath(base.isEmpty() ? nameFromData : base + QStringLiteral(".so"));
    if (base.isEmpty()) {
        m_sError = QStringLiteral("\"%1\" is not a valid module name").arg(nameFromData);
        return false;
    }
    if (!QFileInfo(m_sPath).isFile()) {
        // Data written on Windows spells names freely: take the one case-blind match.
        const QStringList all = QDir(dir).entryList(QStringList() << QStringLiteral("*.so"),
                                                    QDir::Files | QDir::NoDotAndDotDot);
        QStringList matches;
        const QString wanted = base + QStringLiteral(".so");
        for (const QString& f : all)
            if (f.compare(wanted, Qt::CaseInsensitive) == 0)
                matches << f;
        if (matches.size() != 1) {
            m_sError = matches.isEmpty()
                ? QStringLiteral("module file not found")
                : QStringLiteral("several module files match the name");
            return false;
        }
        m_sPath = QDir(dir).filePath(matches.first());
    }
    const QString key = QFileInfo(m_sPath).canonicalFilePath();
    QMutexLocker lock(&g_loadedMutex);
    if (std::shared_ptr<QLibrary> loaded = Loaded().value(key)) {
        m_pLib = loaded;
        return true;
    }
    auto lib = std::make_shared<QLibrary>(m_sPath);
    // Never unmapped, not even by a stray unload(): the code stays for what the module left.
    lib->setLoadHints(QLibrary::ResolveAllSymbolsHint | QLibrary::PreventUnloadHint);
    if (!lib->load()) {
        m_sError = lib->errorString();
        return false;
    }
    Loaded().insert(key, lib);
    m_pLib = lib;
    return true;
}

void CModule::Unload()
{
    QMutexLocker lock(&g_loadedMutex);
    m_pLib.reset();
}

bool CModule::IsLoaded() const
{
    return m_pLib && m_pLib->isLoaded();
}

bool CModule::SoleHolder() const
{
    QMutexLocker lock(&g_loadedMutex);
    // The table of loaded files holds one share, this object another.
    return m_pLib && m_pLib.use_count() == 2;
}

void* CModule::Resolve(const char* entry)
{
    if (!IsLoaded()) {
        m_sError = QStringLiteral("module not loaded");
        return nullptr;
    }
    QFunctionPointer f = m_pLib->resolve(entry);
    if (!f) {
        m_sError = m_pLib->errorString();
        return nullptr;
    }
    return reinterpret_cast<void*>(f);
}
