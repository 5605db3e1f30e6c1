// kdbtool: builds the databases and reference descriptions from the schema text, and the demo
// catalogue from its sources. Needs no window.
//
//   kdbtool create <database> <schema.sql> [--if-absent] [--unique-ids] [--data <folder of .tsv tables>]
//   kdbtool image <schema.sql> <reference.img>
//   kdbtool catalog <sources folder> <schema.sql> <catalogue>
#include "catalog/CatalogBuild.h"
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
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
    } else {
        std::fprintf(stderr, "usage: kdbtool create <db> <schema.sql> [--if-absent] [--unique-ids] [--data <folder>]\n"
                             "       kdbtool image <schema.sql> <out.img>\n"
                             "       kdbtool catalog <sources> <schema.sql> <out.kdb>\n");
        return 2;
    }
    if (!ok) {
        std::fprintf(stderr, "kdbtool: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
