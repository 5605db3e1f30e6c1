// What the report and the label engines share: a print job laid out by a definition text.
//
// The set-up of the definition (parameter text, definition from the catalogue's Reports table or
// from a file, script libraries merged in), the choice of the main section, the field map and the
// field texts of the current records, the evaluation of definition texts, the keywords both
// modules answer, the drawing of a section entry by entry, fonts and the items image, barcode,
// box, line, part, plate and 2D view. Where the two engines differ the difference is a rule of
// KEngineRules or a virtual member, never a second copy.
#pragma once
#include "modules/print/Definitions.h"
#include "modules/print/ModuleShell.h"
#include "platform/DrawSurface.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class CDbConnection;
class CDbRecordset;

namespace kprint {

// The kinds of items a definition can place; a module lists the ones it knows in marker order.
enum class EItem { Image, Barcode, Box, Line, Part, Plate, View2D, Compass };

struct KEngineRules {
    bool repeatEvaluation = true;   // evaluate again while the text changes (at most 16 rounds)
    bool tabsToBlanks = true;       // a tab becomes four blanks
    bool bangEndsEvaluation = true; // a leading "!" is removed and ends the evaluation
    bool yesNoEmpty = false;        // a yes/no field prints as an empty text (else -1 or 0)
    bool lineFeedsSplit = true;     // carriage returns dropped, line feeds split lines like "^"
    bool evaluateItemSizes = true;  // item sizes through the evaluator (else plain integers)
    std::vector<EItem> items;       // the item kinds in marker order ("~<index>:<arguments>")
};

class CDefinitionJob : public CPrintJob {
public:
    explicit CDefinitionJob(KEngineRules rules);
    ~CDefinitionJob() override;

    // The field's value in the current record, as text (data stays plain here); an empty name
    // gives "" and true, a name the map lacks false, a record that cannot be read "" and false.
    bool GetFieldText(const QString& name, QString& out) const;
    // A definition text evaluated: formats, field names and macros; the text as it prints.
    QString Evaluate(const QString& text);
    // The same with the data characters kept apart (DataText.h).
    QString EvaluateKeepingData(const QString& text);

    // The keywords of the module; false lets the host's macros answer. The base answers what
    // both modules share (the numbers, title, connection, items) and keeps what the host's
    // macros read from the job, sheet, catalogue and databases as data.
    virtual bool Keyword(const QString& name, const QString& args, QString& value);

    // Draws every entry of a section at origin; true when one had a non-empty content. An entry
    // with a width (its sixth token, 0.1 mm) wraps its text within it. Lines below the draw
    // floor (the page's bottom edge while a page is drawn) are neither wrapped nor drawn.
    bool DrawSection(CDrawSurface& dc, QPoint origin, const QString& section, bool uniqueCheck);
    // How a section prints below its origin, measured as a page is laid out: whether an entry
    // has content, the lowest reach of its entries, and what its tallest text entry needs beyond
    // its first line. A text is measured only as far as it could reach on a page (twice the
    // largest length): what lies beyond can change no page.
    struct KExtent {
        bool drawn = false;
        int depth = 0;
        int overflow = 0;
    };
    KExtent SectionExtent(const QString& section);
    // An entry of a section, for the words that refuse it.
    struct KEntryName {
        QString section, key;
    };
    // Hands the lines of an evaluated content to line() as they print: cut at "^" (and line feeds
    // by the rules), each wrapped within width (0: not wrapped) at blanks, a word wider than width
    // cut where it reaches it. line() answers false to stop. The work grows with the text, not
    // with its square: a line is found by doubling and halving its length. A width too narrow
    // for a character of the content throws CJobStop (61200) naming the entry.
    void ForEachEntryLine(QString content, int width, const KFont& font, const KEntryName& entry,
                          const std::function<bool(const QString&)>& line);
    void SelectFont(CDrawSurface& dc, const QString& name);
    // The font of a definition without fonts on a surface whose font has no size, and the size
    // of a font entry that gives none.
    static KFont DefaultFont();
    void RestoreFont(CDrawSurface& dc);
    // An item marker "~<kind>:<arguments>" drawn at (x, y); whatever an item throws leaves it out.
    void DrawItem(CDrawSurface& dc, int x, int y, const QString& marker);

    const CIniSections& Definition() const { return m_def; }
    const QString& Title() const { return m_sTitle; }
    // The name messages give the job: its title, else the definition's first token.
    QString JobName() const;

protected:
    // Steps shared by both set-ups: the parameter text, the definition from the Reports table or
    // a file, the includes. False with the reason in error.
    bool ReadDefinition(const QString& params, QString& error);
    // The main section: Init's Default, or the section of the first switch entry whose letter is
    // among the options (its token 0 kept as the switch token).
    QString ChooseMainSection(bool evaluateChoice);
    // Every field of an open record set into the field map (a later one remaps a name).
    void MapFields(CDbRecordset* rs, QString& error);
    // The query keys of a section, each evaluated.
    struct KQueryKeys {
        QString sql, select, filter, sort, group;
        bool named = false;   // the section has an SQL or a Select key (its value may be empty)
    };
    KQueryKeys ReadQueryKeys(const QString& section);
    // A length of the section in millimetres as tenths of a millimetre, truncated toward zero.
    int Tenths(const QString& section, const QString& key, double defaultMillimetres) const;
    // Printer Mode of a section: "Landscape" or "Portrait" turns the printer in use.
    void ApplyPrinterMode(const QString& section);
    // The query text of a section's Select, Filter, Sort and Group (all evaluated), the record
    // set's filter and sort set as the query needs them; empty when there is no Select.
    QString SelectQuery(CDbRecordset& rs, const QString& select, const QString& filter, const QString& sort,
                        const QString& group) const;
    // Opens the record set as a snapshot on a definition's query, kept to the databases the
    // thread has open (no ATTACH, DETACH, VACUUM, load_extension or file pragmas), under the
    // progress window with Cancel (after half a second) and within the rows' memory limit
    // (machine setting "Config" "Report Memory", MB, default 256). False with the reason in
    // error: a refused statement named, a query stopped or over the limit.
    bool OpenConfined(CDbRecordset& rs, const QString& query, QString& error);
    // A section entry's content after the unique check: the report empties repeated values.
    virtual void UniqueCheck(const QString& key, QString& content);
    // Items a module adds (the label's compass).
    virtual bool DrawOtherItem(CDrawSurface& dc, EItem kind, int x, int y, const QString& args);
    // The current row number the "row" keyword prints.
    virtual int RowNumber() const { return 0; }

    // While a watch is set, long layout work asks it now and then (about every 20 ms) whether to
    // stop; so does the program's end (SIGTERM). A stop throws CJobStop (61202).
    void SetLayoutWatch(std::function<bool()> watch);
    void PollLayout();

    // A size argument: through the evaluator (rounded, 0 when it does not evaluate) or a plain
    // integer, by the rules; held within the page limit as Units.
    int SizeValue(const QString& text) const;
    // A position, length or count of a definition as an integer, held within +-kMaxUnits (10 m in
    // tenths of a millimetre), so that sums of positions and sizes stay integers.
    static int Units(const QString& text);
    // An entry's width token (its sixth value): refused by name (CJobStop) when below zero.
    int EntryWidth(const QString& text, const KEntryName& entry) const;
    static constexpr int kMaxUnits = 100000;
    // The largest character height (1 m).
    static constexpr int kMaxFontHeight = 10000;
    // The lowest y at which DrawSection still draws a line (the page's bottom edge); the default
    // lies below any page, so that no sum of line heights leaves the integers.
    void SetDrawFloor(int y) { m_nDrawFloor = y; }
    static constexpr int kNoDrawFloor = -4 * kMaxUnits;

    KEngineRules m_rules;
    CIniSections m_def;
    kprint::CTokenizer m_options;
    QString m_sTitle;
    QString m_sDefinition;   // the parameter text's first token
    QString m_sSwitchToken;
    QHash<QString, CDbRecordset*> m_fieldMap;   // lower-cased field name -> its record set
    // The connection a definition's Database opened (read-only), with the record sets made on it.
    std::unique_ptr<CDbConnection> m_pOwnDb;

private:
    QString Format(const QString& format, const QStringList& fields) const;
    // The Formats entry of a name in the definition's one list; false when there is none.
    bool FormatOf(const QString& name);
    void DrawImage(CDrawSurface& dc, int x, int y, const QString& args);
    void DrawBarcode(CDrawSurface& dc, int x, int y, const QString& args);
    void DrawBox(CDrawSurface& dc, int x, int y, const QString& args);
    void DrawLine(CDrawSurface& dc, int x, int y, const QString& args);

    // The font of the definition's Fonts section (or its Default); false when it has neither.
    bool DefinitionFont(const QString& name, KFont& font);
    // A text measured on one surface of a fixed resolution, so that a layout planned before the
    // pages and the pages drawn later break their lines alike on paper and on the screen.
    QSize Measure(const QString& text, const KFont& font);
    int LineHeight(const KFont& font);
    // One line of a content (no "^" in it) wrapped; false when line() asked to stop.
    bool WrapLine(QStringView line, int width, const KFont& font, const KEntryName& entry,
                  const std::function<bool(const QString&)>& deliver);
    // Whether a text is no wider than width in font.
    bool Fits(const QString& text, int width, const KFont& font);
    // The longest start of text from at (whole characters) that fits width, searched from the
    // length hint; 0 when not even its first character fits.
    qsizetype LongestFit(const QString& text, qsizetype at, int width, const KFont& font, qsizetype hint);
    // A text of the evaluation grown beyond the share of Report Memory one value may take
    // throws CJobStop (61203).
    void CheckTextSize(qsizetype characters) const;
    // How far below its position an item reaches.
    int ItemHeight(const QString& marker);

    struct KMeasure;
    std::shared_ptr<KMeasure> m_pMeasure;
    std::function<bool()> m_watch;
    QElapsedTimer m_watchClock;
    int m_nDrawFloor = kNoDrawFloor;
    qsizetype m_nTextLimit = 0;   // characters; 0: not read yet
    KFont m_savedFont;
    bool m_bSavedFont = false;
    bool m_bCreatedFont = false;
};

// The macro callback of both modules: the keywords of the job being worked on.
bool EngineMacroCallback(const QString& name, const QString& args, QString& value);

// The largest number of evaluation rounds of one text.
const int MAX_EVALUATION_ROUNDS = 16;

} // namespace kprint
