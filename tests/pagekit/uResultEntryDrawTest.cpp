/*
 * Tests how result entries are drawn and handled in a list widget. Each entry is drawn as lines of
 * text in colours from an entry colour table, with a correction link on its third line that opens
 * a menu of corrections. The fixture loads the English language texts, binds them to its own
 * services object and the engine, builds the colour sample entries and shows them in a list with
 * the entry delegate installed, three lines per item. Tests either grab the viewport and count
 * probe-colour pixels in each line band, or drive the link, menu and check box helpers and compare
 * the entries' state.
 */
#include "pagekit/uResultEntryDraw.h"

#include "engine/uRegFixClass.h"
#include "foundation/gui/UserMsgDlg.h"
#include "foundation/uMsgBox.h"
#include "foundation/uStrTools.h"
#include "pagekit/uServices.h"
#include "support/uPagesDrawKit.h"
#include "support/uPagesTestKit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

using namespace cvn;
using namespace cvn::test;
using enum TEntryType;
using enum TCorrectionAction;

namespace {

class ResultEntryDrawTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The language folder is opened before the English file is loaded from it.
        m_machine.Folder("lang").Open();
        m_lang = LoadLang(m_machine, EnglishLanguageFile());
        ASSERT_TRUE(m_lang);
        RF_SetLang(services, m_lang.get());
        RF_BindEngineTextHooks(services, m_engine);
        // m_category is passed in and overwritten: the first test finds etInvalidPath, not the
        // initial etSrchMatch.
        m_samples = CreateColorSampleEntries(m_engine, m_category);
        m_table = ProbeTable();
        m_list.setFont(ProbeFont());
        // The height leaves room for three items of 66 pixels (three 22-pixel lines at 96 dpi)
        // plus 6 pixels.
        m_list.resize(760, 3 * 66 + 6);
        // The list draws with the probe table, so the pixel counts can look for the probe colours.
        InstallEntryList(services, &m_list, &m_table);
        for (int i = 0; i < m_samples->List->GetCount(); ++i)
            AddEntryItem(&m_list, m_samples->List->GetEntry(i));
        // Set after the items are added, with three lines per item.
        SetEntryItemHeight(services, &m_list, 3);
        m_list.show();
    }
    // m_lang is a member freed before services, so the language pointer held by services is
    // cleared first.
    void TearDown() override { RF_SetLang(services, nullptr); }
    // Converting to RGB32 drops alpha, so pixels compare equal to the opaque probe colours.
    QImage Grab() { return m_list.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // Returns the first menu action whose data index maps to the wanted correction of entry e, or
    // nullptr when none does.
    QAction* ActionFor(QMenu& menu, TCorrectionAction action, TEntry* e)
    {
        for (QAction* a : menu.actions())
            if (GetEntryCorrectionAction(e, a->data().toInt()) == action)
                return a;
        return nullptr;
    }

    /// The test's own services object: made first, freed last.
    TCvnServices services;
    TTempMachine m_machine;
    std::unique_ptr<TLang> m_lang;
    TRegFixClass m_engine{QStringLiteral("C:\\"), QStringLiteral("excluded.def"), QByteArray(),
                          QStringLiteral("Corvenna")};
    std::unique_ptr<TColorSampleEntries> m_samples;
    // Only a starting value; SetUp replaces it.
    TEntryType m_category = etSrchMatch;
    TEntryColorTable m_table;
    QListWidget m_list;
};

} // namespace

TEST_F(ResultEntryDrawTest, SampleEntriesAsTheColourPageShowsThem)
{
    EXPECT_EQ(m_category, etInvalidPath);
    ASSERT_EQ(m_samples->List->GetCount(), 3);
    const TEntry* first = m_samples->List->GetEntry(0);
    EXPECT_EQ(first->DisplayPath, "[HKEY_CURRENT_USER] \\");
    EXPECT_EQ(first->ValueData, "rundll32.exe C:\\WINNT\\System\\nvinstnt.dll,NvUninstallNT4 nv4_disp.inf");
    // The first sample replaces a path in its value data. The second is set to delete. The third
    // has a single correction and no write access.
    EXPECT_EQ(GetEntrySelectedCorrectionAction(first), caReplace);
    EXPECT_EQ(GetEntryCorrectionText(first, first->SelectedCorrection),
              "rundll32.exe C:\\WINNT\\system32\\NvInstNT.dll,NvUninstallNT4 nv4_disp.inf");
    EXPECT_EQ(GetEntrySelectedCorrectionAction(m_samples->List->GetEntry(1)), caDelete);
    const TEntry* third = m_samples->List->GetEntry(2);
    EXPECT_EQ(GetEntryCorrectionCount(third), 1);
    EXPECT_FALSE(third->HasWriteAccess);
    EXPECT_EQ(m_samples->List->CheckedCount(), 2);
}

TEST_F(ResultEntryDrawTest, ItemHeightFollowsTheLines)
{
    const TEntryItemDelegate* d = EntryDelegate(&m_list);
    ASSERT_TRUE(d);
    // Exact pixel sizes hold only at 96 dpi; the relations below hold at any dpi.
    if (m_list.logicalDpiX() == 96) {
        EXPECT_EQ(d->ItemHeight, 66);
        EXPECT_EQ(d->iEntryLineHeight, 22);
    }
    EXPECT_EQ(m_list.visualItemRect(m_list.item(1)).height(), d->ItemHeight);
    EXPECT_GT(d->iLinkWidthPlain, 0);
    SetEntryItemHeight(services, &m_list, 2);
    // With two lines the height becomes 2 * 22 = 44 at 96 dpi.
    EXPECT_EQ(d->ItemHeight, 2 * d->iEntryLineHeight);
}

// Link captions that measure nothing (no language texts, a font of one pixel) give a usable
// width instead of an error from inside the list's layout.
TEST_F(ResultEntryDrawTest, UnmeasurableLinkCaptionsTakeAFallbackWidth)
{
    // Without a language the link captions have no text to measure.
    RF_SetLang(services, nullptr);
    QFont tiny = m_list.font();
    tiny.setPixelSize(1);
    m_list.setFont(tiny);
    EXPECT_NO_THROW(SetEntryItemHeight(services, &m_list, 3));
    const TEntryItemDelegate* d = EntryDelegate(&m_list);
    ASSERT_TRUE(d);
    EXPECT_GT(d->iLinkWidthPlain, 0);
    EXPECT_GT(d->iLinkWidthUser, 0);
    EXPECT_GT(d->ItemHeight, 0);
}

// Three entries of three lines each: the invalid part of the writable ones in the warning colour
// in the first line, the read-only one in its read-only colours, every link on the third line.
TEST_F(ResultEntryDrawTest, ListDrawsEachEntryInItsColours)
{
    const QImage image = Grab();
    image.save(PictureFolder() + "/result_list_samples.png");
    const TEntryItemDelegate* d = EntryDelegate(&m_list);
    const int lh = d->iEntryLineHeight;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QRect item = m_list.visualItemRect(m_list.item(i));
        // Line bands start 2 pixels below the item top: the first line spans top to top + lh, and
        // the third starts at top + 2 * lh.
        const int top = item.top() + 2;
        const int warning = CountColor(image, Q(TProbeColors::Warning), 0, image.width(), top, top + lh);
        // The first two samples are writable, the third is read-only.
        if (i < 2) {
            EXPECT_GT(warning, 50);
            EXPECT_GT(CountColor(image, Q(TProbeColors::Parameter), 0, image.width(), top, top + lh), 20);
        } else {
            EXPECT_EQ(warning, 0);
            EXPECT_GT(CountColor(image, Q(TProbeColors::ReadOnly), 0, image.width(), top, top + lh), 100);
        }
        // No warning colour on the key and correction lines.
        EXPECT_EQ(CountColor(image, Q(TProbeColors::Warning), 0, image.width(), top + lh, item.bottom()), 0);
        // The link sits at the start of the third line, where its rectangle says.
        const QRect link = GetCorrectionLinkRect(&m_list, i);
        EXPECT_GT(CountColor(image, Q(TProbeColors::Link), link.left(), link.right() + 1, top + 2 * lh, item.bottom()),
                  30);
        EXPECT_EQ(CountColor(image, Q(TProbeColors::Link), 0, image.width(), top, top + 2 * lh), 0);
        EXPECT_EQ(link.top(), item.top() + 2 * lh);
        EXPECT_EQ(link.left(), d->TextOffset + 5);
    }
}

TEST_F(ResultEntryDrawTest, LinkClicksAndTheCorrectionsMenu)
{
    // The menu is built for the selected item.
    m_list.item(1)->setSelected(true);
    TEntry* e = EntryOfItem(&m_list, 1);
    QMenu menu;
    int chosen = -1;
    const QRect link = GetCorrectionLinkRect(&m_list, 1);
    // The hand cursor over the link only.
    SetLinkCursor(&m_list, link.center().x(), link.center().y());
    EXPECT_EQ(m_list.viewport()->cursor().shape(), Qt::PointingHandCursor);
    SetLinkCursor(&m_list, link.right() + 20, link.center().y());
    EXPECT_EQ(m_list.viewport()->cursor().shape(), Qt::ArrowCursor);
    // Right of the link: no menu; inside: the menu.
    EXPECT_FALSE(RegItemClickAt(services, &m_list, &menu, {}, QPoint(link.right() + 20, link.center().y())));
    EXPECT_FALSE(RegItemClickAt(services, &m_list, &menu, {}, QPoint(link.left(), link.center().y()))); // on the border
    ASSERT_TRUE(RegItemClickAt(
        services, &m_list, &menu, [&](QAction* a) { chosen = a->data().toInt(); }, link.center()));
    menu.hide();
    ASSERT_EQ(menu.actions().size(), 4);
    std::vector<int> images;
    for (QAction* a : menu.actions())
        images.push_back(a->property("ImageIndex").toInt());
    EXPECT_EQ(images, (std::vector<int>{0, 3, 4, 6})); // delete is the chosen one
    // Each correction has its picture; the chosen one is marked.
    for (QAction* a : menu.actions()) {
        EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
        // An action is checked exactly when its image index is odd: of 0, 3, 4 and 6 only 3 is,
        // the chosen delete correction.
        EXPECT_EQ(a->isChecked(), a->property("ImageIndex").toInt() % 2 == 1) << a->text().toStdString();
    }

    // Leave as is unchecks the entry, delete checks it again.
    ASSERT_TRUE(PListBoxCorrectionClick(services, ActionFor(menu, caLeave, e), &m_list));
    EXPECT_FALSE(e->Checked);
    EXPECT_EQ(m_list.item(1)->checkState(), Qt::Unchecked);
    ASSERT_TRUE(PListBoxCorrectionClick(services, ActionFor(menu, caDelete, e), &m_list));
    EXPECT_TRUE(e->Checked);
    EXPECT_EQ(m_list.item(1)->checkState(), Qt::Checked);
    // Triggering the third action runs the callback, which stores its data, 2.
    menu.actions().at(2)->trigger();
    EXPECT_EQ(chosen, 2);

    // Nothing selected: no menu.
    m_list.clearSelection();
    EXPECT_FALSE(ShowCorrectionsMenu(services, &m_list, &menu, {}));
    // With nothing selected the click finds no entry to change; value(0) gives a null action if
    // the menu is empty.
    EXPECT_FALSE(PListBoxCorrectionClick(services, menu.actions().value(0), &m_list));
}

// A search match whose chosen correction asks for a text keeps its previous correction when the
// user cancels or gives an empty text.
TEST_F(ResultEntryDrawTest, SearchMatchAsksForItsReplacement)
{
    // The search-match texts supply the correction and error descriptions for the entries built
    // below.
    TEntryTexts texts(services, etSrchMatch);
    auto list = CreateEntriesForType(etSrchMatch, &texts.Corrections, &texts.Errors);
    TEntry* e =
        AddProbeEntry(*list, etSrchMatch, "Software\\A", "Name", "old text", "old", {TErrorType::itInvalidValueData});
    AddEntryCorrection(e, caLeave, TCorrectionTypeDescr::tcsLeaveAsIs);
    AddEntryCorrection(e, caReplace, TCorrectionTypeDescr::tcsReplaceToUserStrUnknown);
    // Correction 0, leave as is, is chosen at the start, so the entry is unchecked.
    SetEntrySelectedCorrection(e, 0);
    m_list.clear();
    AddEntryItem(&m_list, e);
    m_list.item(0)->setSelected(true);
    QMenu menu;
    ASSERT_TRUE(ShowCorrectionsMenu(services, &m_list, &menu, {}));
    // Action 1 is the correction that replaces with a text from the user.
    QAction* replace = menu.actions().at(1);
    {
        // Cancelling the prompt keeps correction 0 and leaves the entry unchecked; the prompt is
        // offered "old", the part to replace.
        TScopedMsgBoxAnswers answers{TMsgBoxAnswer(int(TUsrMsgDlgBtn::mbuCancel))};
        ASSERT_TRUE(PListBoxCorrectionClick(services, replace, &m_list));
        EXPECT_EQ(e->SelectedCorrection, 0);
        EXPECT_FALSE(e->Checked);
        ASSERT_EQ(answers.Requests().size(), 1u);
        EXPECT_EQ(answers.Requests()[0].Value, "old");
    }
    {
        // OK with an empty text is treated like cancel.
        TScopedMsgBoxAnswers answers{TMsgBoxAnswer(int(TUsrMsgDlgBtn::mbuOK), QString())};
        ASSERT_TRUE(PListBoxCorrectionClick(services, replace, &m_list));
        EXPECT_EQ(e->SelectedCorrection, 0);
    }
    {
        // The text "new" takes the place of "old" in "old text", giving "new text", and the entry
        // becomes checked.
        TScopedMsgBoxAnswers answers{TMsgBoxAnswer(int(TUsrMsgDlgBtn::mbuOK), QStringLiteral("new"))};
        ASSERT_TRUE(PListBoxCorrectionClick(services, replace, &m_list));
        EXPECT_EQ(GetEntrySelectedCorrectionAction(e), caReplace);
        EXPECT_EQ(GetEntryCorrectionText(e, e->SelectedCorrection), "new text");
        EXPECT_TRUE(e->Checked);
        EXPECT_EQ(m_list.item(0)->checkState(), Qt::Checked);
    }
}

TEST_F(ResultEntryDrawTest, ColourListPositions)
{
    using enum TEntryColors;
    struct Row
    {
        int index;
        bool ok;
        TEntryColors slot;
    };
    // List positions 0 to 24 map to colour slots, for example 19 to the selected first-correction
    // colour and 24 to the link colour; 25 and -1 are refused.
    for (const Row& r :
         {Row{0, true, ciBkgrndColor}, Row{19, true, ciCorrection1ColorSelected}, Row{20, true, ciCorrection2Color},
          Row{22, true, ciCorrection3Color}, Row{24, true, ciCorrectionColorLink}, Row{25, false, ciBkgrndColor},
          Row{-1, false, ciBkgrndColor}}) {
        TEntryColors slot = ciBkgrndColor;
        EXPECT_EQ(GetColorSlotByListIndex(r.index, slot), r.ok) << r.index;
        // The slot is only compared when the lookup succeeds.
        if (r.ok) {
            EXPECT_EQ(slot, r.slot) << r.index;
        }
    }
}

TEST_F(ResultEntryDrawTest, ListColoursFromTheTable)
{
    // A null table or a null list is ignored.
    ApplyEntryColors(&m_list, nullptr); // nothing happens
    ApplyEntryColors(nullptr, &m_table);
    TEntryColorTable t = m_table;
    // The colour holds red in its low byte: 0x00102030 gives red 0x30, green 0x20 and blue 0x10.
    t[0].Color = 0x00102030;
    ApplyEntryColors(&m_list, &t);
    EXPECT_EQ(m_list.palette().color(QPalette::Base), QColor(0x30, 0x20, 0x10));
    EXPECT_EQ(EntryDelegate(&m_list)->Table, &t);
    // The delegate keeps a pointer to t, which dies at the end of the test while the list lives on
    // in the fixture, so the fixture's table is put back.
    ApplyEntryColors(&m_list, &m_table);
}

// The view's check box and the entry's flag move together, through the list that keeps the count;
// an item's own entry stands in when none is given.
TEST_F(ResultEntryDrawTest, CheckingInTheViewSetsEntryItemAndCount)
{
    TEntries& list = *m_samples->List;
    ASSERT_EQ(list.CheckedCount(), 2);
    struct Row
    {
        int index;
        bool passEntry;
        bool checked;
        int count;
    };
    // Entries 0 and 1 start checked. Unchecking 0 gives 1, unchecking 1 gives 0, checking 2 gives
    // 1, checking 0 gives 2, and checking 0 again stays at 2, so a repeat is not counted twice. A
    // null entry stands for the item's own entry.
    for (const Row& r : {Row{0, false, false, 1}, Row{1, true, false, 0}, Row{2, false, true, 1}, Row{0, true, true, 2},
                         Row{0, true, true, 2}}) {
        TEntry* e = list.GetEntry(r.index);
        SetEntryCheckedInView(&m_list, r.index, r.passEntry ? e : nullptr, r.checked);
        EXPECT_EQ(e->Checked, r.checked) << r.index;
        EXPECT_EQ(m_list.item(r.index)->checkState(), r.checked ? Qt::Checked : Qt::Unchecked) << r.index;
        EXPECT_EQ(list.CheckedCount(), r.count) << r.index;
    }
    SetEntryCheckedInView(&m_list, 99, nullptr, false); // no item, no entry: nothing happens
    EXPECT_EQ(list.CheckedCount(), 2);

    // Ticked exactly when the chosen correction does more than leave the entry.
    for (int i = 0; i < list.GetCount(); ++i) {
        TEntry* e = list.GetEntry(i);
        // Each entry is first set against what its correction calls for, so the sync has something
        // to change.
        SetEntryCheckedInView(&m_list, i, e, GetEntrySelectedCorrectionAction(e) == caLeave);
        SyncEntryCheckToCorrection(&m_list, i, e);
        const TCorrectionAction action = GetEntrySelectedCorrectionAction(e);
        EXPECT_EQ(e->Checked, action != caLeave && action != caNone) << i;
        EXPECT_EQ(m_list.item(i)->checkState() == Qt::Checked, e->Checked) << i;
    }
}
