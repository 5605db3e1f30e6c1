// kdbtool: builds the databases and reference descriptions from the schema text, and the demo
// catalogue from its sources. Needs no window.
//
//   kdbtool create <database> <schema.sql> [--if-absent] [--unique-ids] [--data <folder of .tsv tables>]
//   kdbtool image <schema.sql> <reference.img>
//   kdbtool catalog <sources folder> <schema.sql> <catalogue>
//   kdbtool container pack <text> <file> [--key <text>] [--plain <lines>]
//   kdbtool container unpack <file> <text> [--key <text>] [--plain <lines>]
//   kdbtool [--settings <file>] server-create [--invoices]   the schemas on the server
//   kdbtool [--settings <file>] to-server <folder>     Jobs.mdb, Prod.mdb (Invoices.mdb) onto the server
//   kdbtool [--settings <file>] from-server <folder>   the server's databases into new files
// The server is the one the machine settings name (KESTRIN_MACHINE_SETTINGS or --settings).
#include "catalog/CatalogBuild.h"
#include "catalog/DbMove.h"
#include "platform/Settings.h"
#include "exchange/CompressedFile.h"
#include "platform/Codec1252.h"
#include "platform/Language.h"
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    const int settings = args.indexOf("--settings");
    if (settings > 0 && settings + 1 < args.size()) {
        qputenv("KESTRIN_MACHINE_SETTINGS", QFile::encodeName(args[settings + 1]));
        args.remove(settings, 2);
    }
    StartSettings();
    // The refusals are texts of the program's language file, the English one beside the tool.
    const QString language = QCoreApplication::applicationDirPath() + QStringLiteral("/Kestrin_ENU.lng");
    const bool texts = LoadLanguage(language);
    QString error;
    bool ok = false;
    const QString cmd = args.value(1);
    if (cmd == QLatin1String("create") && args.size() >= 4) {
        const int data = args.indexOf("--data");
        ok = KdbCreateDatabase(args[2], args[3], args.contains("--if-absent"), args.contains("--unique-ids"), error,
                               data > 0 ? args.value(data + 1) : QString());
    } else if (cmd == QLatin1String("image") && args.size() >= 4) {
        ok = KdbWriteImage(args[2], args[3], error);
    } else if (cmd == QLatin1String("catalog") && args.size() >= 5) {
        ok = KdbBuildCatalog(args[2], args[3], args[4], error);
    } else if (cmd == QLatin1String("container") && args.size() >= 5
               && (args[2] == QLatin1String("pack") || args[2] == QLatin1String("unpack"))) {
        // An update or job data file as text and back; --key scrambles (from line --plain + 1).
        const int key = args.indexOf("--key");
        const int plain = args.indexOf("--plain");
        const QByteArray keyBytes = key > 0 ? CCodec1252::Encode(args.value(key + 1)) : QByteArray();
        const int plainLines = plain > 0 ? args.value(plain + 1).toInt() : 0;
        ok = args[2] == QLatin1String("pack") ? PackContainer(args[3], args[4], keyBytes, plainLines, &error)
                                              : UnpackContainer(args[3], args[4], keyBytes, plainLines, &error);
    } else if (cmd == QLatin1String("server-create")) {
        QStringList lines;
        ok = KdbServerCreate(args.contains("--invoices"), lines, error);
        for (const QString& line : lines)
            std::printf("%s\n", line.toUtf8().constData());
    } else if ((cmd == QLatin1String("to-server") || cmd == QLatin1String("from-server")) && args.size() >= 3) {
        QStringList lines;
        ok = cmd == QLatin1String("to-server") ? KdbMoveIn(args[2], CDbMoveRoles::Server(), lines, error)
                                               : KdbMoveOut(CDbMoveRoles::Server(), args[2], lines, error);
        for (const QString& line : lines)
            std::printf("%s\n", line.toUtf8().constData());
    } else {
        std::fprintf(stderr, "usage: kdbtool create <db> <schema.sql> [--if-absent] [--unique-ids] [--data <folder>]\n"
                             "       kdbtool image <schema.sql> <out.img>\n"
                             "       kdbtool catalog <sources> <schema.sql> <out.kdb>\n"
                             "       kdbtool container pack <text> <file> [--key <text>] [--plain <lines>]\n"
                             "       kdbtool container unpack <file> <text> [--key <text>] [--plain <lines>]\n"
                             "       kdbtool [--settings <file>] server-create [--invoices]\n"
                             "       kdbtool [--settings <file>] to-server <folder>\n"
                             "       kdbtool [--settings <file>] from-server <folder>\n");
        return 2;
    }
    if (!ok) {
        if (error.trimmed().isEmpty())
            error = texts ? QStringLiteral("the command failed without a reason")
                          : QStringLiteral("the reason cannot be given: the language file %1 could not be read").arg(language);
        std::fprintf(stderr, "kdbtool: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
