#include "PlateMove.h"
#include "platform/Language.h"
#include "platform/PathHelpers.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <vector>

enum : UINT {
    IDS_DATA_FOLDER_MISSING = 60600,
    IDS_ONE_CUTTING_FILE = 60601,
};

QByteArray PlatemendPlateFile()
{
    static const unsigned char one[4] = {0x00, 0x00, 0x80, 0x3F};   // 1.0f, little-endian
    QByteArray bytes;
    for (int i = 0; i < 4; ++i)
        bytes.append(reinterpret_cast<const char*>(one), 4);
    bytes.append(18, '\0');
    bytes.append(reinterpret_cast<const char*>(one), 4);
    return bytes;
}

QString CPlatemendMove::DataFolder(QString folder)
{
    folder = folder.trimmed();
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

QString CPlatemendMove::FindCaseBlind(const QString& folder, const QString& name)
{
    return FindFileCaseBlind(folder, name);
}

QString CPlatemendMove::Numbered(const QString& name, const QString& extension)
{
    const QString ext = GetFileExtPart(name);
    return (ext.isEmpty() && !name.endsWith('.') ? name + '.' : name.left(name.size() - ext.size())) + extension;
}

namespace {

// The steps done so far, each with its undo; undone in reverse when a later step fails.
class CUndoList {
public:
    void Add(std::function<bool()> undo, QString what)
    {
        m_Steps.push_back({std::move(undo), std::move(what)});
    }
    // Undoes everything; the texts of the undos that failed.
    QString UndoAll()
    {
        QString failed;
        for (auto it = m_Steps.rbegin(); it != m_Steps.rend(); ++it)
            if (!it->undo())
                failed += "; " + it->what;
        m_Steps.clear();
        return failed;
    }

private:
    struct KStep {
        std::function<bool()> undo;
        QString what;
    };
    std::vector<KStep> m_Steps;
};

QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

// The new name is on the disk before it is registered.
bool Rename(const QString& from, const QString& to, CUndoList& undo)
{
    if (!QFile::rename(from, to))
        return false;
    undo.Add([from, to] { return QFile::rename(to, from); },
             "undo failed: " + Native(to) + " could not be renamed back to " + Native(from));
    QString error;
    return CSafeFile::SyncFolder(QFileInfo(to).absolutePath(), error);
}

bool Register(const CPlatemendMove::RegisterFn& reg, const QString& path, bool remove, CUndoList& undo)
{
    if (!reg(path, remove))
        return false;
    undo.Add([reg, path, remove] { return reg(path, !remove); },
             QString("undo failed: the registration of ") + Native(path) + " could not be " +
                 (remove ? "restored" : "removed"));
    return true;
}

} // namespace

CPlatemendMove::KResult CPlatemendMove::Run(const QString& dataFolder, int shop, const QString& partName,
                                            const QString& plateName, const RegisterFn& registerFile)
{
    const QString folder = DataFolder(dataFolder);
    KResult result;
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        result.ok = false;
        result.error = FormatStr(IDS_DATA_FOLDER_MISSING, {Native(dataFolder.trimmed())});
        return result;
    }
    const QString part = FindCaseBlind(folder, partName);
    const QString plate = FindCaseBlind(folder, plateName);
    if (part.isEmpty() || plate.isEmpty()) {
        if (part.isEmpty() && plate.isEmpty())
            return result;   // nothing of this run here: nothing to do
        if (part.isEmpty()) {
            // A plate file of Platemend's own and no part file: the run was done before.
            QFile file(plate);
            if (file.open(QIODevice::ReadOnly) && file.readAll() == PlatemendPlateFile())
                return result;
        }
        result.ok = false;
        result.error = FormatStr(IDS_ONE_CUTTING_FILE, {QString::number(shop), Native(part.isEmpty() ? plate : part)});
        return result;
    }

    CUndoList undo;
    auto fail = [&result, &undo](const QString& text) {
        result.ok = false;
        result.error = text + undo.UndoAll();
        return result;
    };
    const QString movedPart = folder + '/' + Numbered(GetFileNamePart(part), "B01");
    const QString movedPlate = folder + '/' + Numbered(GetFileNamePart(plate), "T01");
    // The run registered its files under the names it wrote, whatever case they have now.
    const QString registeredPart = folder + '/' + partName;

    // The part file to its numbered name; a file of that name, in any case, stops it.
    const QString cantRenamePart = "Can't rename " + Native(part);
    if (!FindCaseBlind(folder, GetFileNamePart(movedPart)).isEmpty() || !Rename(part, movedPart, undo) ||
        !Register(registerFile, movedPart, false, undo) || !Register(registerFile, registeredPart, true, undo))
        return fail(cantRenamePart);

    // The plate file likewise; its own registration stays, for the file that takes its place.
    const QString cantRenamePlate = "Can't rename " + Native(plate);
    if (!FindCaseBlind(folder, GetFileNamePart(movedPlate)).isEmpty() || !Rename(plate, movedPlate, undo) ||
        !Register(registerFile, movedPlate, false, undo))
        return fail(cantRenamePlate);

    // The fixed plate file at the plate file's name.
    QString error;
    if (!CSafeFile::WriteWhole(plate, PlatemendPlateFile(), error))
        return fail("Can't create " + Native(plate));
    return result;
}
