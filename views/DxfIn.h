// The one reader of ASCII DXF drawings for the views: the 2D drawing's "import" and the shapes
// script's "import" both walk a file through it. It is small and tolerant: a header scan for
// the drawing's extents, then the entities of every ENTITIES section, each handed over whole
// to the importer; whatever it does not know is skipped. Texts are Windows-1252.
#pragma once
#include <QByteArray>
#include <QString>

class QIODevice;

// One group (code line, value line) after the other. Every line loses a trailing CR and its
// trailing blanks, so files with CR LF line ends read like LF files.
class CDxfGroupReader {
public:
    explicit CDxfGroupReader(QIODevice& file) : m_file(file) {}
    // False, with code -1 and an empty value, at an empty code line or the end of the file.
    bool Read(int& code, QString& value);

private:
    bool ReadLine(QString& line);
    // Reads one piece of a line of at most the buffer's size less one into the buffer; its length.
    qint64 ReadPiece();
    QIODevice& m_file;
    QByteArray m_buffer;   // one line's bytes, kept from line to line
};

// The groups of one entity: x, y, reals, angles (radians) and integers of the groups 10-18,
// 20-28, 40-48, 50-58 and 70-78, and the text of group 1. Values not given are 0.
struct KDxfEntity {
    QString type;
    double x[9] = {};
    double y[9] = {};
    double f[9] = {};
    double angle[9] = {};
    int ints[9] = {};
    QString text;
};

class CDxfEntitySink {
public:
    virtual ~CDxfEntitySink() = default;
    // An ENTITIES section starts; the extents of the header ($EXTMIN, $EXTMAX, whole units),
    // 0, 0, 3000, 1500 when the header gave none.
    virtual void BeginEntities(int minX, int minY, int maxX, int maxY) = 0;
    // A group of the entity phase that is none of the stored ones (8 layer, 62 colour, ...),
    // in the order of the file, before the entity it belongs to is handed over.
    virtual void Group(int code, const QString& value) {}
    // One of POINT, LINE, CIRCLE, ARC, TEXT, POLYLINE, VERTEX, SEQEND, TRACE, SOLID, complete.
    virtual void Entity(const KDxfEntity& entity) = 0;
};

// Reads the whole file into the sink. An entity that the end of the file cuts off is dropped.
void ReadDxf(QIODevice& file, CDxfEntitySink& sink);
