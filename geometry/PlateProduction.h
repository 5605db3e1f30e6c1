// The plate side of a production run: every piece cut on a nesting machine is collected into a
// nesting group per material and sheet thickness (a CRectNester loaded with that group's stock
// plates); at the finish all groups are nested under the progress window and every plate is
// written to the plate file and, through the run, to the production database.
#pragma once
#include "geometry/CuttingFiles.h"
#include "geometry/NestingSettings.h"
#include "geometry/RectNester.h"
#include <QString>
#include <memory>
#include <utility>
#include <vector>

class CDuctFactory;
class CShape;

class CPlateProduction {
public:
    enum AddResult {
        PART_ADDED = 0,
        PART_NO_GROUP,     // no stock for the thickness (a thicker one declined or missing too)
        PART_TOO_LARGE,    // the piece fits no stock plate of its group
        PART_GROUP_FULL,   // the group holds the most pieces a nester takes
    };
    enum NestResult { NEST_DONE = 1, NEST_FAILED = -1, NEST_STOPPED = -4 };

    // The part counts of the counter and of every group at one moment.
    struct KMark {
        int parts = 0;
        std::vector<std::pair<const CRectNester*, int>> groups;
    };

    CPlateProduction();
    ~CPlateProduction();
    CPlateProduction(const CPlateProduction&) = delete;
    CPlateProduction& operator=(const CPlateProduction&) = delete;

    // Deletes all groups; part counter 0; the nesting settings are read for the run.
    void Reset();
    // Creates the plate file beside path ("<name>.TAF"); false when it cannot be created.
    bool Open(const QString& path);
    // Closes the plate file (CCuttingFileError when its last write fails) and deletes the groups.
    void Close();
    // Drops the plate file written so far and deletes the groups.
    void Discard();

    // Adds count copies of piece `piece` of the shape under its part-file number. Without
    // stock for the thickness the user may take the next thicker plates (asked once per
    // material and thickness for the program run); 10116 when there are none.
    AddResult AddPart(int piece, const CShape& shape, int count, int partNumber);
    // The group of the last AddPart (for messages).
    const CRectNester* LastGroup() const { return m_pLastGroup; }

    CRectNester* FindGroup(int materialId, double thickness);
    // The nester's stock read afresh (its material and thickness, the plates in stock); false
    // when there is none. LoadStock counts a database error as no stock, ReadStock throws it.
    bool LoadStock(CRectNester& nester);
    static bool ReadStock(CRectNester& nester);

    KMark Mark() const;
    // Every group back to its count in the mark; a group made later is emptied.
    void RewindTo(const KMark& mark);
    // SetBookmark and Rewind have no caller here: the production run keeps its place with Mark
    // and RewindTo (geometry/DuctFactory.cpp); kept for modules through the host interface.
    void SetBookmark();
    void Rewind();

    // Nests every group in list order, each on its stock as it is now, under the progress window
    // (caption and text 10119, a line 10120 per group). NEST_FAILED after its message (10121,
    // 10122, 10123, each saying that the run is cancelled and what to do, or the database's text
    // when the stock cannot be read), NEST_STOPPED at once when the user stops (the window's
    // Cancel button or Esc in it).
    // again: another workstation took plates the last nesting counted on. The groups get their
    // parts back as they were before the first nesting, the plates of the last nesting go (the
    // plate file starts anew: 1084 with its path when it cannot), and a group the stock left can
    // no longer serve fails with 61100 instead of the words of a stock that ran out.
    int Nest(bool again = false);
    // Writes every nested plate to the plate file and through factory.SavePlate, and adds the
    // nesting figures to the run's summary. Runs inside the caller's transaction; a refused
    // plate file write throws CCuttingFileError, a database error CDbException.
    int WritePlates(CDuctFactory& factory);

    CPlateFile& PlateFile() { return m_PlateFile; }
    int GetPartCount() const { return m_nParts; }
    int GetGroupCount() const { return int(m_Groups.size()); }
    const CRectNester* GetGroup(int index) const;

private:
    CPlateFile m_PlateFile;
    std::vector<std::unique_ptr<CRectNester>> m_Groups;
    // The groups as the first nesting found them, for a nesting again; empty until then, and
    // dropped when a group changes.
    std::vector<CRectNester> m_Given;
    int m_nParts = 0;
    int m_nBookmark = -1;
    KMark m_Bookmark;
    CNestingSettings m_Settings;
    const CRectNester* m_pLastGroup = nullptr;
};
