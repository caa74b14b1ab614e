// The settings dialog's bridge to the scan-and-fix pages' shared unit.

#include "shell/uFormCVNSettings_Rf.h"

#include "engine/uRegFixClass.h"
#include "foundation/uOSInfo.h"
#include "foundation/uPelloryHandler.h"
#include "pagekit/intface_regfix.h"
#include "pagekit/uDM_cvn.h"
#include "pagekit/uResultEntryDraw.h"

#include <QApplication>
#include <QFontMetrics>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>

#include <algorithm>
#include <memory>

namespace cvn::setrf {

bool SetLang(TCvnServices& services, TLang* lang)
{
    if (!lang || &RF_Lang(services) == lang)
        return false;
    RF_SetLang(services, lang);
    return true;
}

void ClearLang(TCvnServices& services)
{
    RF_SetLang(services, nullptr);
}

QString CategoryTitle(TCvnServices& services, TEntryType category)
{
    QString title;
    RF_GetCategoryTitleW(services, title, category);
    return title;
}

int CategoryImage(TEntryType category)
{
    return RF_GetCategoryImageIndex(category);
}

bool& ShowScanRegKeys(TCvnServices& services)
{
    return RF_Settings(services).ShowScanRegKeys;
}

bool& ShowScanDirs(TCvnServices& services)
{
    return RF_Settings(services).ShowScanDirs;
}

bool& ShowRegKeysAdding(TCvnServices& services)
{
    return RF_Settings(services).ShowRegKeysAdding;
}

bool& UseSafetyLevels(TCvnServices& services)
{
    return RF_Settings(services).UseSafetyLevels;
}

int& PeriodFullRegBackup(TCvnServices& services)
{
    return RF_Settings(services).PeriodFullRegBackup;
}

bool& CreateFullBackup(TCvnServices& services)
{
    return RF_Settings(services).CreateFullBackup;
}

bool& AutoCreateSysBackup(TCvnServices& services)
{
    return RF_Settings(services).AutoCreateSysBackup;
}

QDate DateLastFullBackup(TCvnServices& services)
{
    return RF_Settings(services).DateLastFullBackup;
}

bool IsStateBackupSystem()
{
    using enum TWinVersionId;
    return WinVersionId == wv2000 || WinVersionId == wv2003 || WinVersionId == wv2003R2;
}

bool IsAutoBackupSystem()
{
    using enum TWinVersionId;
    switch (WinVersionId) {
    case wvXP:
    case wvXPPro64:
    case wvVista:
    case wv7:
    case wv8:
    case wv81:
    case wv10Beta:
    case wv10:
        return true;
    default:
        return IsStateBackupSystem();
    }
}

bool IsFullBackupSystem()
{
    using enum TWinVersionId;
    return IsAutoBackupSystem() || WinVersionId == wv98 || WinVersionId == wvME;
}

bool LoadCheckList(TNTSettingsStorageW& storage, const QString& section, QListWidget* box)
{
    return RF_LoadCheckListBoxFromRegIniSection(storage, section, box);
}

bool SaveCheckList(TNTSettingsStorageW& storage, const QString& section, QListWidget* box)
{
    return RF_SaveCheckListBoxToRegIniSection(storage, section, box);
}

int AddPath(TWStrList& list, const QString& folder)
{
    return AddPathToDirList(list, folder);
}

namespace {

// A colour value: blue-green-red, or a system colour (high byte 0x80, the index below).
QColor SampleColor(std::uint32_t c)
{
    if ((c & 0xFF000000u) == 0)
        return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
    const QPalette pal = QApplication::palette();
    switch (c & 0xFF) {
    case 5:
        return pal.color(QPalette::Base);
    case 8:
        return pal.color(QPalette::Text);
    case 13:
        return pal.color(QPalette::Highlight);
    case 14:
        return pal.color(QPalette::HighlightedText);
    case 16:
        return pal.color(QPalette::Dark);
    case 17:
        return pal.color(QPalette::PlaceholderText);
    default:
        return pal.color(QPalette::Button);
    }
}

} // namespace

struct TColorEdit
{
    TEntryColorTable Working{};
    std::unique_ptr<TColorSampleEntries> Samples;
    /// The width the samples' lines are broken to (text area of an item), 0 while every line fits
    /// whole: the samples are then drawn exactly as the result lists draw their entries.
    int WrapWidth = 0;
};

void TColorEditDeleter::operator()(TColorEdit* edit) const noexcept
{
    delete edit;
}

TColorEditPtr MakeColorEdit()
{
    return TColorEditPtr(new TColorEdit);
}

void ColorsBeginEdit(TCvnServices& services, TColorEdit& edit)
{
    edit.Working = RF_Colors(services);
}

void SetWorkingColor(TColorEdit& edit, int slotIndex, const QColor& color)
{
    if (slotIndex < 0 || slotIndex >= EntryColorCount || !color.isValid())
        return;
    edit.Working[std::size_t(slotIndex)].Color = TColor(color.red() | (color.green() << 8) | (color.blue() << 16));
}

void ColorsDefaults(TColorEdit& edit)
{
    SetDefaultColors(edit.Working);
}

void ColorsAccept(TCvnServices& services, const TColorEdit& edit)
{
    RF_Colors(services) = edit.Working;
}

bool LoadWorkingColors(TColorEdit& edit, const QString& fileName)
{
    TEntryColorTable table = edit.Working;
    if (!RF_LoadFileColors(fileName, table))
        return false;
    edit.Working = table;
    return true;
}

bool SaveWorkingColors(const TColorEdit& edit, const QString& fileName)
{
    return RF_SaveFileColors(fileName, edit.Working);
}

int ColorSlotOfRow(int row)
{
    TEntryColors slot{};
    return GetColorSlotByListIndex(row, slot) ? int(slot) : -1;
}

QListWidget* CreateSampleList(TCvnServices& services, TColorEdit& edit, QWidget* parent)
{
    auto* list = new QListWidget(parent);
    InstallEntryList(services, list, &edit.Working);
    return list;
}

void FillSampleList(TCvnServices& services, TColorEdit& edit, QListWidget* list, TRegFixClass& engine,
                    const TIconList* riskImages)
{
    // The items go before the entries they show.
    list->clear();
    edit.WrapWidth = 0;
    SetEntryImages(list, riskImages);
    TEntryType category = TEntryType::etInvalidPath;
    edit.Samples = CreateColorSampleEntries(engine, category);
    if (edit.Samples && edit.Samples->List)
        for (int i = 0; i < edit.Samples->List->GetCount(); ++i) {
            TEntry* entry = edit.Samples->List->GetEntry(i);
            AddEntryItem(list, entry, entry ? RF_GetRiskLevelImageIndex(entry->RiskLevel) : -1);
        }
    SetEntryItemHeight(services, list, RF_GetEntryViewLines(int(category)));
}

void RefreshSampleList(TColorEdit& edit, QListWidget* list)
{
    ApplyEntryColors(list, &edit.Working);
    list->viewport()->update();
}

void FreeSampleList(TColorEdit& edit)
{
    edit.Samples.reset();
}

void ColorRowClick(QListWidget* samples, int row)
{
    const int slot = ColorSlotOfRow(row);
    if (!samples || slot < 0)
        return;
    using enum TEntryColors;
    static constexpr TEntryColors kSelectedSlots[] = {
        ciBkgrndColorSelected,      ciTextColorSelected,        ciWarningColorSelected,
        ciParameterColorSelected,   ciValueColorSelected,       ciCorrection0ColorSelected,
        ciCorrection1ColorSelected, ciCorrection2ColorSelected, ciCorrection3ColorSelected};
    const bool selected =
        std::find(std::begin(kSelectedSlots), std::end(kSelectedSlots), TEntryColors(slot)) != std::end(kSelectedSlots);
    for (int i = 0; i < samples->count(); ++i)
        samples->item(i)->setSelected(selected);
    if (slot >= int(ciCorrection0Color) && slot <= int(ciCorrection3ColorReadOnly)) {
        const int k = (slot - int(ciCorrection0Color)) / 3;
        for (int i = 0; i < samples->count(); ++i)
            if (TEntry* e = EntryOfItem(samples, i)) {
                SetEntrySelectedCorrection(e, k);
                SyncEntryCheckToCorrection(samples, i, e);
            }
    }
    samples->viewport()->update();
}

namespace {

// Watches the sample list's viewport for a click (the dialog's handler looks for the link).
class TSampleLinkFilter : public QObject
{
public:
    TSampleLinkFilter(QListWidget* list, std::function<void(const QPoint&)> onClick)
        : QObject(list), m_onClick(std::move(onClick))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonRelease) {
            auto* m = static_cast<QMouseEvent*>(e);
            if (m->button() == Qt::LeftButton && m_onClick)
                m_onClick(m->position().toPoint());
        }
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<void(const QPoint&)> m_onClick;
};

} // namespace

void BindSampleLink(QListWidget* samples, std::function<void(const QPoint& at)> onClick)
{
    if (samples)
        samples->viewport()->installEventFilter(new TSampleLinkFilter(samples, std::move(onClick)));
}

namespace {

/// One run of a sample line as the line painters draw it: its text in its font, after a gap.
struct TSampleRun
{
    QString Text;
    QFont Font;
    int Gap = 0;           ///< pixels left free before the run
    bool Breakable = true; ///< the line may be broken inside it (not inside the link)
};

/// The text, split where the painters split it to mark the part [start, start + length).
void AddMarkedRuns(std::vector<TSampleRun>& runs, const QString& text, qsizetype start, qsizetype length,
                   const QFont& font)
{
    if (start < 0 || length <= 0) {
        runs.push_back({text, font});
        return;
    }
    runs.push_back({text.left(start), font});
    runs.push_back({text.mid(start, length), font});
    runs.push_back({text.mid(start + length), font});
}

/// The runs of line `line` (0 the value line, 1 the key line, 2 the correction line; a two-line
/// entry has no value line) in the order and the pieces the result lists' painters draw them.
std::vector<TSampleRun> SampleLineRuns(TCvnServices& services, const QFont& listFont, TEntry* entry, int line)
{
    std::vector<TSampleRun> runs;
    QFont bold = listFont;
    bold.setBold(true);
    const bool twoLines = RF_GetEntryViewLines(int(entry->EntryType)) == 2;
    const QString& sub = entry->InvalidSubString;
    if (line == 0) {
        const TErrorDescriptionRec d = RF_GetEntryValueLineParts(services, entry);
        const bool longName = d.Highlight == 2 && IsLongStrW(d.NamePart);
        const bool longData = d.Highlight == 4 && IsLongStrW(d.ValuePart);
        const QString name = longName ? sub : d.NamePart;
        const QString data = longData ? sub : d.ValuePart;
        runs.push_back({d.Prefix, bold});
        if (!longName && d.Highlight == 2 && !sub.isEmpty())
            AddMarkedRuns(runs, name, name.indexOf(sub), sub.size(), bold);
        else
            runs.push_back({name, bold});
        runs.push_back({d.Middle, bold});
        if (longData)
            runs.push_back({sub, bold});
        else if (d.Highlight == 4 && !sub.isEmpty())
            AddMarkedRuns(runs, data, data.indexOf(sub), sub.size(), bold);
        else
            runs.push_back({data, bold});
        runs.push_back({d.Suffix, bold});
    } else if (line == 1) {
        const QString text = RF_GetEntryKeyLineText(services, entry);
        qsizetype start = -1;
        qsizetype length = 0;
        RF_GetEntryKeyLineMark(entry, text, start, length);
        AddMarkedRuns(runs, text, start, length, twoLines ? bold : listFont);
    } else {
        QFont link = listFont;
        link.setUnderline(true);
        runs.push_back({RF_GetEntryLinkText(services, entry), link, 0, false});
        runs.push_back({GetEntrySelectedCorrectionText(entry), listFont, 5});
    }
    return runs;
}

/// A row of a broken line: where it starts and where the row before it ends, as offsets from the
/// line's left edge (a row after a blank ends in the middle of that blank, so that no letter of
/// the next row shows at its end, however the letters fall on the screen's pixels).
struct TSampleRow
{
    int Start = 0;
    int PrevEnd = 0;
};

/// The rows of one line, each as wide as `width` allows: broken after a blank where one fits (never
/// right before "="), else after a comma, a semicolon or a slash of a path, else between letters.
std::vector<TSampleRow> SampleRowStarts(const std::vector<TSampleRun>& runs, int width)
{
    struct TBreak
    {
        int At;
        int PrevEnd;
        int Kind; // 0 after a blank, 1 after a separator, 2 between letters
    };
    std::vector<TBreak> breaks;
    QChar previous;
    int previousLeft = 0;
    int x = 0;
    for (const TSampleRun& run : runs) {
        x += run.Gap;
        const QFontMetrics metrics(run.Font);
        for (qsizetype i = 0; i < run.Text.size(); ++i) {
            const int left = x + metrics.horizontalAdvance(run.Text.left(i));
            const QChar c = run.Text.at(i);
            if (run.Breakable && !previous.isNull() && left > 0) {
                if (previous.isSpace() && !c.isSpace() && c != QLatin1Char('='))
                    breaks.push_back({left, previousLeft + (left - previousLeft) / 2, 0});
                else if (QStringLiteral(",;\\/").contains(previous) && !c.isSpace())
                    breaks.push_back({left, left, 1});
                else if (!previous.isSpace() && !c.isSpace())
                    breaks.push_back({left, left, 2});
            }
            previous = c;
            previousLeft = left;
        }
        x += metrics.horizontalAdvance(run.Text);
        // The link is never broken: the rows go on after it.
        if (!run.Breakable)
            previous = QChar();
    }
    const int end = x;
    std::vector<TSampleRow> rows{{0, 0}};
    width = std::max(width, 1);
    while (end - rows.back().Start > width) {
        const int from = rows.back().Start;
        const TBreak* next = nullptr;
        for (int kind = 0; kind < 3 && !next; ++kind)
            for (const TBreak& b : breaks)
                if (b.Kind == kind && b.At > from && b.At <= from + width)
                    next = &b; // the last that fits
        if (!next) {
            // Not even one letter fits: the next place at all, so that the rows always move on.
            for (const TBreak& b : breaks)
                if (b.At > from && (!next || b.At < next->At))
                    next = &b;
            if (!next)
                break;
        }
        rows.push_back({next->At, next->PrevEnd});
    }
    return rows;
}

/// The rows of every line of a sample at a width; empty without an entry.
std::vector<std::vector<TSampleRow>> SampleRows(TCvnServices& services, const QFont& font, TEntry* entry, int width)
{
    std::vector<std::vector<TSampleRow>> rows;
    if (!entry)
        return rows;
    const bool twoLines = RF_GetEntryViewLines(int(entry->EntryType)) == 2;
    for (int line = twoLines ? 1 : 0; line < 3; ++line)
        rows.push_back(SampleRowStarts(SampleLineRuns(services, font, entry, line), width));
    return rows;
}

int RowCount(const std::vector<std::vector<TSampleRow>>& rows)
{
    int n = 0;
    for (const auto& r : rows)
        n += int(r.size());
    return n;
}

/// The width the text of an item has in the list's visible area.
int SampleTextWidth(QListWidget* samples)
{
    const TEntryItemDelegate* d = EntryDelegate(samples);
    return samples->viewport()->width() - (d ? d->TextOffset : 0) - 4;
}

/// The correction link of sample `index`: where the result lists have it, or on the row where the
/// broken lines put the correction line.
QRect SampleLinkRect(TCvnServices& services, const TColorEdit& edit, QListWidget* samples, int index)
{
    QRect r = GetCorrectionLinkRect(samples, index);
    const TEntryItemDelegate* d = EntryDelegate(samples);
    TEntry* entry = EntryOfItem(samples, index);
    if (edit.WrapWidth <= 0 || r.isEmpty() || !d || !entry)
        return r;
    const auto rows = SampleRows(services, samples->font(), entry, edit.WrapWidth);
    const int before = RowCount(rows) - int(rows.back().size());
    const QRect item = samples->visualItemRect(samples->item(index));
    r.moveTop(item.top() + before * d->iEntryLineHeight);
    r.setHeight(d->iEntryLineHeight);
    return r;
}

} // namespace

void SampleLinkClick(TCvnServices& services, TColorEdit& edit, QListWidget* samples, const QPoint& at)
{
    TDM_cvn* dm = DM_cvn(services);
    if (!samples || !dm || !dm->PMenuFixCorrections)
        return;
    const QList<QListWidgetItem*> selected = samples->selectedItems();
    if (selected.isEmpty())
        return;
    const QRect r = SampleLinkRect(services, edit, samples, samples->row(selected.first()));
    if (r.isEmpty() || !RF_IsPointInsideRect(at.x(), at.y(), r))
        return;
    // Another correction may break the correction line into other rows.
    if (ShowCorrectionsMenu(services, samples, dm->PMenuFixCorrections, [&services, &edit, samples](QAction* a) {
            PListBoxCorrectionClick(services, a, samples);
            (void)FitSampleRows(services, edit, samples);
        }))
        dm->PMenuFixCorrections->popup(samples->viewport()->mapToGlobal(QPoint(r.left(), r.top() + r.height())));
}

void SampleLinkCursor(TCvnServices& services, const TColorEdit& edit, QListWidget* samples, const QPoint& at)
{
    if (!samples)
        return;
    QListWidgetItem* item = samples->itemAt(at);
    const QRect r = item ? SampleLinkRect(services, edit, samples, samples->row(item)) : QRect();
    samples->viewport()->setCursor(!r.isEmpty() && RF_IsPointInsideRect(at.x(), at.y(), r) ? Qt::PointingHandCursor
                                                                                           : Qt::ArrowCursor);
}

bool FitSampleRows(TCvnServices& services, TColorEdit& edit, QListWidget* samples)
{
    if (!samples || !edit.Samples || !edit.Samples->List)
        return false;
    const int width = SampleTextWidth(samples);
    int whole = 0;
    for (int i = 0; i < samples->count(); ++i)
        if (TEntry* entry = EntryOfItem(samples, i))
            whole = std::max(whole, RF_GetEntryLinesWidth(services, samples->font(), entry));
    const int wrap = whole > width ? width : 0;
    TEntryItemDelegate* d = EntryDelegate(samples);
    if (!d)
        return false;
    // Each sample as high as its rows: one with a short correction needs fewer.
    std::vector<int> heights;
    if (wrap > 0) {
        if (d->iEntryLineHeight <= 0)
            SetEntryItemHeight(services, samples, 3);
        for (int i = 0; i < samples->count(); ++i) {
            TEntry* entry = EntryOfItem(samples, i);
            heights.push_back(entry ? RowCount(SampleRows(services, samples->font(), entry, wrap)) * d->iEntryLineHeight
                                    : d->iEntryLineHeight * 3);
        }
    }
    bool changed = wrap != edit.WrapWidth;
    for (int i = 0; i < samples->count() && !changed; ++i)
        changed = samples->item(i)->sizeHint().height() != (wrap > 0 ? heights[std::size_t(i)] : -1);
    edit.WrapWidth = wrap;
    // Broken lines are never wider than the list: it has nothing to scroll sideways to.
    samples->setHorizontalScrollBarPolicy(wrap > 0 ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    if (wrap > 0)
        samples->horizontalScrollBar()->setValue(0);
    if (changed) {
        if (wrap > 0) {
            // The items' own heights: the delegate's one height for all is set aside meanwhile.
            d->ItemHeight = 0;
            for (int i = 0; i < samples->count(); ++i)
                samples->item(i)->setSizeHint(QSize(0, heights[std::size_t(i)]));
        } else {
            for (int i = 0; i < samples->count(); ++i)
                samples->item(i)->setSizeHint(QSize());
            int lines = 3;
            for (int i = 0; i < samples->count(); ++i)
                if (TEntry* entry = EntryOfItem(samples, i))
                    lines = RF_GetEntryViewLines(int(entry->EntryType));
            SetEntryItemHeight(services, samples, lines);
        }
        samples->doItemsLayout();
    }
    samples->viewport()->update();
    return changed;
}

void DrawSampleText(TCvnServices& services, const TColorEdit& edit, QListWidget* samples, int index, QPainter& canvas,
                    const QRect& rect, bool selected)
{
    TEntry* entry = EntryOfItem(samples, index);
    const TEntryItemDelegate* d = EntryDelegate(samples);
    if (edit.WrapWidth <= 0 || !entry || !d || d->iEntryLineHeight <= 0) {
        DrawItemText(services, samples, &edit.Working, index, canvas, rect, selected);
        return;
    }
    // Each line broken into rows: each row is the line's painter at work, moved left by the row's
    // start and clipped to the row, so the rows look as the whole line would.
    const auto rows = SampleRows(services, samples->font(), entry, edit.WrapWidth);
    const bool twoLines = RF_GetEntryViewLines(int(entry->EntryType)) == 2;
    // The link is found again from the text's left edge, as the result lists find theirs.
    d->iEntryTextLeft = rect.left() - samples->visualItemRect(samples->item(index)).left();
    QFont font = canvas.font();
    int row = 0;
    for (std::size_t l = 0; l < rows.size(); ++l) {
        const int line = int(l) + (twoLines ? 1 : 0);
        font.setBold(line == 0 || (twoLines && line == 1));
        const std::vector<TSampleRow>& parts = rows[l];
        for (std::size_t k = 0; k < parts.size(); ++k, ++row) {
            const int start = parts[k].Start;
            const int top = rect.top() + row * d->iEntryLineHeight;
            const int end = k + 1 < parts.size() ? parts[k + 1].PrevEnd : start + rect.width();
            canvas.save();
            canvas.setFont(font);
            canvas.setClipRect(QRect(rect.left(), top, std::max(end - start, 1), d->iEntryLineHeight));
            const QRect at(rect.left() - start, top + 2, rect.width() + start, d->iEntryLineHeight);
            if (line == 0)
                RF_DrawEntryValueLine(services, canvas, at, selected, entry, &edit.Working);
            else if (line == 1)
                RF_DrawEntryKeyLine(services, canvas, at, selected, entry, &edit.Working);
            else
                RF_DrawEntryCorrectionLine(services, canvas, at, selected, entry, &edit.Working);
            canvas.restore();
        }
    }
}

QList<QPair<QString, QColor>> ColorItems(TCvnServices& services, const TColorEdit& edit)
{
    QList<QPair<QString, QColor>> items;
    RF_SetColorDescriptions(services, RF_ColorDescriptions(services));
    for (int row = 0;; ++row) {
        const int i = ColorSlotOfRow(row);
        if (i < 0)
            break;
        const auto c = std::uint32_t(edit.Working[std::size_t(i)].Color);
        items.append({QString::fromUtf8(RF_ColorDescriptions(services)[std::size_t(i)]), SampleColor(c)});
    }
    return items;
}

void BindHooks(TCvnServices& services, TRegFixClass& engine)
{
    RF_BindEngineTextHooks(services, engine);
}

void LoadScanSettings(TCvnServices& services, TRegFixClass& engine, TNTSettingsStorageW& main,
                      TNTSettingsStorageW* excl)
{
    // The engine's keys of "RegFix" are read in any case: OK writes them all back.
    if (!excl)
        engine.LoadScanSettings(QStringLiteral("RegFix"), &main);
    else if (!RF_LoadRegFixScanSettings(engine, main, *excl))
        TraceMsg("The exclusion definitions are unusable");
    RF_LoadBackupSettings(services, main);
    RF_LoadShowSettings(services, main);
    SetDefaultColors(RF_Colors(services));
    RF_LoadColors(services, main);
}

void SaveScanSettings(TCvnServices& services, TRegFixClass& engine, TNTSettingsStorageW& main)
{
    RF_SaveRegFixScanSettings(engine, main);
    RF_SaveBackupSettings(services, main);
    RF_SaveShowSettings(services, main);
    RF_SaveColors(services, main);
}

} // namespace cvn::setrf
