// The language start-up step: locale ids, language codes and the language file.
#include "host/StartUp.h"
#include "host/Globals.h"
#include "platform/Language.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

namespace {

// The lookups below scan the rows of these entries from the top and take the first match, so the
// order in kLocales carries meaning. Spain stands there twice, and a system set to Spanish (Spain)
// gets 3082 because that row comes before 1034. The first row of a language also serves its
// territories that have no row.
struct LocaleEntry {
    int id;
    const char* code;
    QLocale::Language language;
    QLocale::Territory territory;
};

// Windows locale ids and their three-letter language codes.
const LocaleEntry kLocales[] = {
    { 1031, "DEU", QLocale::German, QLocale::Germany },
    { 2055, "DES", QLocale::German, QLocale::Switzerland },
    { 3079, "DEA", QLocale::German, QLocale::Austria },
    { 4103, "DEL", QLocale::German, QLocale::Luxembourg },
    { 5127, "DEC", QLocale::German, QLocale::Liechtenstein },
    { 1033, "ENU", QLocale::English, QLocale::UnitedStates },
    { 2057, "ENG", QLocale::English, QLocale::UnitedKingdom },
    { 3081, "ENA", QLocale::English, QLocale::Australia },
    { 4105, "ENC", QLocale::English, QLocale::Canada },
    { 5129, "ENZ", QLocale::English, QLocale::NewZealand },
    { 6153, "ENI", QLocale::English, QLocale::Ireland },
    { 1036, "FRA", QLocale::French, QLocale::France },
    { 2060, "FRB", QLocale::French, QLocale::Belgium },
    { 3084, "FRC", QLocale::French, QLocale::Canada },
    { 4108, "FRS", QLocale::French, QLocale::Switzerland },
    { 5132, "FRL", QLocale::French, QLocale::Luxembourg },
    { 1040, "ITA", QLocale::Italian, QLocale::Italy },
    { 2064, "ITS", QLocale::Italian, QLocale::Switzerland },
    { 1043, "NLD", QLocale::Dutch, QLocale::Netherlands },
    { 2067, "NLB", QLocale::Dutch, QLocale::Belgium },
    { 3082, "ESN", QLocale::Spanish, QLocale::Spain },
    { 1034, "ESP", QLocale::Spanish, QLocale::Spain },
    { 2070, "PTG", QLocale::Portuguese, QLocale::Portugal },
    { 1046, "PTB", QLocale::Portuguese, QLocale::Brazil },
    { 1030, "DAN", QLocale::Danish, QLocale::Denmark },
    { 1053, "SVE", QLocale::Swedish, QLocale::Sweden },
    { 1044, "NOR", QLocale::NorwegianBokmal, QLocale::Norway },
    { 1035, "FIN", QLocale::Finnish, QLocale::Finland },
    { 1045, "PLK", QLocale::Polish, QLocale::Poland },
    { 1029, "CSY", QLocale::Czech, QLocale::CzechRepublic },
    { 1038, "HUN", QLocale::Hungarian, QLocale::Hungary },
    { 1049, "RUS", QLocale::Russian, QLocale::Russia },
    { 1055, "TRK", QLocale::Turkish, QLocale::Turkey },
};

const int kEnglishUS = 1033;

QString LanguageFile(const QString& code)
{
    return QDir(g_sWorkingDir).filePath(QStringLiteral("Kestrin_%1.lng").arg(code));
}

} // namespace

// An unknown id gives an empty code, which StartLanguage treats like a missing language file.
QString LanguageCode(int localeId)
{
    for (const LocaleEntry& e : kLocales)
        if (e.id == localeId)
            return QString::fromLatin1(e.code);
    return QString();
}

// Case does not matter, so "deu" gives 1031. An unknown code gives 0, the value StartLanguage
// takes for a language not yet chosen.
int LocaleIdOfCode(const QString& code)
{
    for (const LocaleEntry& e : kLocales)
        if (code.compare(QLatin1String(e.code), Qt::CaseInsensitive) == 0)
            return e.id;
    return 0;
}

// "DES" gives "de_CH"; an unknown code gives an empty name, on which InstallQtTranslation stops.
QString LocaleNameOfCode(const QString& code)
{
    for (const LocaleEntry& e : kLocales)
        if (code.compare(QLatin1String(e.code), Qt::CaseInsensitive) == 0)
            return QLocale(e.language, e.territory).name();
    return QString();
}

// Language and territory together decide first, then the language alone, then US English. German
// in Belgium has no row and becomes 1031, Japanese becomes 1033.
int LocaleIdOf(const QLocale& locale)
{
    int sameLanguage = 0;
    for (const LocaleEntry& e : kLocales) {
        if (e.language != locale.language())
            continue;
        if (e.territory == locale.territory())
            return e.id;
        if (!sameLanguage)
            sameLanguage = e.id;
    }
    return sameLanguage ? sameLanguage : kEnglishUS;
}

int SystemLocaleId()
{
    return LocaleIdOf(QLocale::system());
}

// False means that neither the chosen language nor English could be loaded; g_sLang is then
// unchanged, though the stored id may already have been rewritten.
bool StartLanguage(QStringList* problems, QStringList* refused)
{
    const QString section = QStringLiteral("Settings");
    const QString key = QStringLiteral("Language");
    int id = GetProfileInt(section, key, 0);
    // The system's language is asked only while nothing is stored. Its id is written back, so a
    // later change of the system's language does not change the program's.
    if (id == 0) {
        id = SystemLocaleId();
        WriteProfileInt(section, key, id);
    }
    QString code = LanguageCode(id);
    // With 2055 stored and no Kestrin_DES.lng, ENU is used and 1033 replaces the stored id, so the
    // next start stays English even if the file has turned up by then.
    if (code.isEmpty() || !QFileInfo::exists(LanguageFile(code))) {
        code = QStringLiteral("ENU");
        if (id != kEnglishUS)
            WriteProfileInt(section, key, kEnglishUS);
    }
    // A file that is there but cannot be read (a named pipe, a device, gigabytes) is refused
    // unread; what the loader said of it goes to refused, its malformed lines to problems.
    const auto load = [&](const QString& lng) {
        QStringList said;
        const bool loaded = LoadLanguage(LanguageFile(lng), &said);
        // Without a refused list, the messages of a failed load go to problems as well; a null
        // target drops them.
        if (QStringList* to = loaded || !refused ? problems : refused)
            to->append(said);
        return loaded;
    };
    if (!load(code)) {
        // ENU is not tried a second time when it was the one that failed.
        if (code == QLatin1String("ENU") || !load(QStringLiteral("ENU")))
            return false;
        code = QStringLiteral("ENU");
        WriteProfileInt(section, key, kEnglishUS);
    }
    g_sLang = code;
    InstallQtTranslation(code);
    return true;
}

void InstallQtTranslation(const QString& code)
{
    // Qt does not take ownership of an installed translator, so it is kept here for as long as it
    // is in use.
    static std::unique_ptr<QTranslator> installed;
    if (!QCoreApplication::instance())
        return;
    // The old translator goes before the new code is looked at, so a change to English or to an
    // unknown code leaves none installed.
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    const QString name = LocaleNameOfCode(code);
    if (name.isEmpty())
        return;
    const QLocale locale(name);
    if (locale.language() == QLocale::English)
        return;   // Qt speaks English of its own
    auto translator = std::make_unique<QTranslator>();
    // Qt's own folder comes first, and the first folder with a loadable file ends the search. If
    // neither has one, Qt's texts stay English.
    for (const QString& folder : {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                  QDir(g_sWorkingDir).filePath(QStringLiteral("translations"))}) {
        if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator.get());
            installed = std::move(translator);
            return;
        }
    }
}

// An unknown id gives German (Germany) here, whereas LocaleIdOf falls back to US English.
QLocale LocaleOfId(int localeId)
{
    for (const LocaleEntry& e : kLocales)
        if (e.id == localeId)
            return QLocale(e.language, e.territory);
    return QLocale(QLocale::German, QLocale::Germany);
}

// With the start folder /home/u, "jobs\a.kdb" becomes "/home/u/jobs/a.kdb", while a plain "Miller"
// comes back unchanged unless a file of that name lies in the folder.
QString ResolveStartName(const QString& name, const QString& startFolder)
{
    if (name.isEmpty())
        return name;
    const bool hasFolder = name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'));
    const QString ext = QFileInfo(name).suffix().toLower();
    // A bare mdb name is returned as typed, even if such a file lies in the start folder; with a
    // folder in it, it is resolved like the others.
    if (ext == QLatin1String("mdb") && !hasFolder)
        return name;
    const bool known = ext == QLatin1String("kdb") || ext == QLatin1String("kuf") || ext == QLatin1String("kdf")
                       || ext == QLatin1String("mdb");
    QString path = name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QFileInfo fi(QDir(startFolder), path);
    // A name with a folder or a known extension is resolved even when no such file exists, so the
    // caller cannot take a resolved path as proof of a file.
    if (!hasFolder && !known && !fi.isFile())
        return name;   // a job title
    return QDir::cleanPath(fi.absoluteFilePath());
}
