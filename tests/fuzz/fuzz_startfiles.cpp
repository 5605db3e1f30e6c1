// The files a start reads before its window: a language file (the input up to its first line
// "--") and the machine settings (the rest), both written to files and read through the
// program's own functions.
// - The language: its menus, accelerators and tool bars are built; the start's check names
//   every section the main window needs and does not find, so a file it lets through builds
//   every tool bar; every message has words, its own or its number.
// - The settings: every value the file lists reads; a write reads back and changes no other
//   value; a change made to the file in place, at once after a read, is seen by the next read.
#include "FuzzTarget.h"
#include "host/Menu.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QVector>

namespace {

QTemporaryDir* g_dir = nullptr;

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(f.write(bytes) == bytes.size());
}

void UseLanguage(const QByteArray& bytes)
{
    const QString path = g_dir->filePath(QStringLiteral("Kestrin_ENU.lng"));
    WriteAll(path, bytes);
    QStringList problems;
    FUZZ_CHECK(LoadLanguage(path, &problems));
    const CLanguageFile& language = CurrentLanguage();
    CheckShellSections(language);
    const QStringList missing = MissingShellSections(language);
    for (UINT bar : { 110u, 145u, 160u, 162u, 193u })
        FUZZ_CHECK(!LoadToolbarButtons(language, bar).isEmpty() || missing.contains(QStringLiteral("[Toolbar %1]").arg(bar)));
    for (UINT menu : { 100u, 101u, 125u })
        FUZZ_CHECK(CMenu::FromLanguage(language, menu).GetMenuItemCount() > 0
                   || missing.contains(QStringLiteral("[Menu %1]").arg(menu)));
    int checked = 0;
    for (const QString& key : language.Keys(QStringLiteral("Strings"))) {
        if (++checked > 200)
            break;
        FUZZ_CHECK(!FormatStr(key.toUInt(), QStringLiteral("a"), 1).isEmpty());
    }
    for (UINT id : { 0u, 1419u, 60940u, 4294967295u })
        FUZZ_CHECK(!FormatStr(id, QStringList()).isEmpty());
}

struct CValue {
    QString key, value;
};

void UseSettings(const QByteArray& bytes)
{
    const QString path = MachineSettingsPath();
    WriteAll(path, bytes);
    const QString config = QStringLiteral("Config");
    // What the start asks first, with its defaults.
    GetMachineInt(config, QStringLiteral("Allow multiple instances"), 0);
    GetMachineString(config, QStringLiteral("Locale"), QStringLiteral("ENU"));
    GetMachineChildSections(QStringLiteral("Plugins"));
    QVector<CValue> values;
    for (const QString& key : GetMachineValueNames(config)) {
        if (key.contains(u'\\') || key.contains(u'%') || values.size() >= 200)
            continue;
        CValue v{ key, QString() };
        v.value = GetMachineString(config, key, QStringLiteral("\x01missing"));
        FUZZ_CHECK(v.value != QLatin1String("\x01missing"));
        values << v;
    }
    const QString open = QStringLiteral("Open Catalog");
    // A file the program cannot read (a zero byte: text of another encoding) reads as its
    // defaults, and a write into it is refused and leaves it byte for byte.
    if (bytes.contains('\0')) {
        FUZZ_CHECK(values.isEmpty());
        FUZZ_CHECK(!WriteMachineInt(config, open, 1));
        QFile kept(path);
        FUZZ_CHECK(kept.open(QIODevice::ReadOnly) && kept.readAll() == bytes);
        return;
    }
    // A write reads back and leaves the rest.
    FUZZ_CHECK(WriteMachineInt(config, open, 1));
    FUZZ_CHECK(GetMachineInt(config, open, 0) == 1);
    for (const CValue& v : values)
        if (v.key.compare(open, Qt::CaseInsensitive) != 0)
            FUZZ_CHECK(GetMachineString(config, v.key, QString()) == v.value);
    // Another program writes the file in place at once, keeping its size where it can: the
    // next read sees it.
    QFile f(path);
    FUZZ_CHECK(f.open(QIODevice::ReadWrite));
    const qint64 size = f.size();
    QByteArray changed = "[Config]\nOpen Catalog = 7\n";
    if (changed.size() + 1 < size)
        changed += ';' + QByteArray(size - changed.size() - 1, 'x');
    FUZZ_CHECK(f.write(changed) == changed.size());
    FUZZ_CHECK(f.resize(changed.size()));
    f.close();
    FUZZ_CHECK(GetMachineInt(config, open, 0) == 7);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    g_dir = new QTemporaryDir(FuzzFolderTemplate());
    qputenv("KESTRIN_MACHINE_SETTINGS", g_dir->filePath(QStringLiteral("Kestrin.machine.ini")).toUtf8());
    qputenv("XDG_CONFIG_HOME", g_dir->path().toUtf8());
    StartSettings();
    GetHeadlessUI()->SetSilent(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = FuzzBytes(data, size);
    const qsizetype cut = bytes.startsWith("--\n") ? 0 : bytes.indexOf("\n--\n");
    UseLanguage(cut < 0 ? bytes : bytes.left(cut));
    UseSettings(cut < 0 ? QByteArray() : bytes.mid(cut + (cut == 0 ? 3 : 4)));
    return 0;
}
