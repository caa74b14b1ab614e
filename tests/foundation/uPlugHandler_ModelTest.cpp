/*
 * Tests the plug-in page model against sample libraries copied into the program folder of a
 * temporary machine. TPlugManager is driven in the order the page uses: RM_CreateHandlers loads
 * the libraries, RM_ShowPluginList builds the categories, and RM_ShowPluginItems builds the group
 * and entry tree of one category. Checks, commands and Apply then act on that tree. The fixture
 * finds groups by title and entries by first line. It reads the sample's own call counters through
 * a second load of the same file, so a test can count how often the manager called each plug-in
 * entry point. The last test covers RM_GetNumberOfPlugins, which counts without a manager.
 */
#include "foundation/uPlugHandler_Model.h"

#include "foundation/Fileman.h"
#include "support/uTempMachine.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace cvn;
using cvn::test::TTempMachine;
using enum TPlugCheckState;

namespace {

/// The number of tree nodes: groups and their entries.
std::int32_t NodeCount(const TPlugManager& m)
{
    // Groups count as nodes too: three groups holding three, two and one entries give 3 + 6 = 9,
    // as the tree test expects.
    std::size_t n = m.Groups().size();
    for (const TPlugGroupNode& g : m.Groups())
        n += g.Entries.size();
    return std::int32_t(n);
}

// The Windows path of the program folder; SetUp maps it to m_host under drive_c.
const QString kProgram = QStringLiteral("C:\\Program Files\\Corvenna");

/// A machine whose program folder (C:\Program Files\Corvenna) holds the samples.
class PlugManagerTest : public ::testing::Test
{
protected:
    // The folder is set to 0755 because the count test shows that with 0777 nothing would be
    // loaded.
    void SetUp() override
    {
        m_machine.Folder(QStringLiteral("Program Files/Corvenna")).Open();
        m_host = m_machine.HostPath(QStringLiteral("drive_c/Program Files/Corvenna"));
        ASSERT_EQ(::chmod(QFile::encodeName(m_host).constData(), 0755), 0);
    }

    // Any earlier copy is removed first, since QFile::copy does not overwrite; this lets a test
    // replace a library, as the count test does with the hostile one.
    void Put(const QString& source, const QString& name)
    {
        QFile::remove(m_host + QLatin1Char('/') + name);
        ASSERT_TRUE(QFile::copy(source, m_host + QLatin1Char('/') + name));
    }
    // CVN_SAMPLE_PLUGIN_DIR and CVN_TEST_PLUGIN_DIR are string macros pasted before the file name.
    void PutSample() { Put(QStringLiteral(CVN_SAMPLE_PLUGIN_DIR "/sample64.dll"), QStringLiteral("sample64.dll")); }
    void PutHostile() { Put(QStringLiteral(CVN_SAMPLE_PLUGIN_DIR "/hostile64.dll"), QStringLiteral("hostile64.dll")); }

    /// The sample's counters, read through a second load of the same file (the same instance).
    std::int32_t Stat(const char* name)
    {
        // The probe modules are loaded on the first read and kept in m_probe, so every later read
        // in the same test goes through them.
        if (m_probe.empty())
            m_probe = LoadPlugModules(m_host, nullptr);
        for (const auto& module : m_probe)
            if (auto fn = reinterpret_cast<int32_t (*)(const char*)>(module->Symbol("SampleStat")))
                return fn(name);
        // -100 is the answer when no probe module exports SampleStat.
        return -100;
    }

    /// The group node with the title; fails the test when missing.
    const TPlugGroupNode& Group(const TPlugManager& m, const QString& title)
    {
        // On a miss a non-fatal failure is recorded and a static empty node is returned, so the
        // caller still holds a valid reference.
        for (const auto& g : m.Groups())
            if (g.Title == title)
                return g;
        ADD_FAILURE() << "no group " << qPrintable(title);
        static const TPlugGroupNode none;
        return none;
    }
    // Returns -1 when no group has the title.
    std::int32_t GroupIndex(const TPlugManager& m, const QString& title)
    {
        for (std::size_t i = 0; i < m.Groups().size(); ++i)
            if (m.Groups()[i].Title == title)
                return std::int32_t(i);
        return -1;
    }
    // Matches on the entry's first line and returns -1 on a miss; `group` must be a valid group
    // index.
    std::int32_t EntryIndex(const TPlugManager& m, std::int32_t group, const QString& line0)
    {
        const auto& entries = m.Groups()[std::size_t(group)].Entries;
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].FirstLine() == line0)
                return std::int32_t(i);
        return -1;
    }
    // Misses are reported with EXPECT, so the test goes on and the message names the first line it
    // looked for.
    const TPlugEntryNode& EntryNode(const TPlugManager& m, const QString& group, const QString& line0)
    {
        const std::int32_t g = GroupIndex(m, group);
        EXPECT_GE(g, 0);
        const std::int32_t e = EntryIndex(m, g, line0);
        EXPECT_GE(e, 0) << qPrintable(line0);
        return m.Groups()[std::size_t(g)].Entries[std::size_t(e)];
    }

    /// Loads and shows category 7 of the sample.
    void ShowStartup(TPlugManager& m)
    {
        // The order matters: handlers must exist before the list, and the list before an item can
        // be found. Category identifier 7 is mapped to its list position before its tree is shown.
        m.RM_CreateHandlers(kProgram);
        m.RM_ShowPluginList();
        // An ASSERT inside this helper leaves only the helper, not the calling test.
        const std::int32_t item = m.RM_FindCategoryItem(7);
        ASSERT_GE(item, 0);
        m.RM_ShowPluginItems(item);
    }

    TTempMachine m_machine;
    QString m_host;
    // Modules loaded by Stat, held for the fixture's life.
    std::vector<std::unique_ptr<TPlugModule>> m_probe;
};

} // namespace

// Four libraries: the sample, the hostile one, one whose handlers do not bind and one with no
// handlers.
TEST_F(PlugManagerTest, HandlersMergeIntoCategoriesInIdentifierOrder)
{
    PutSample();
    PutHostile();
    Put(QStringLiteral(CVN_TEST_PLUGIN_DIR "/partial64.dll"), QStringLiteral("partial64.dll"));
    Put(QStringLiteral(CVN_TEST_PLUGIN_DIR "/plain64.dll"), QStringLiteral("plain64.dll"));
    TPlugManager m;
    m.RM_CreateHandlers(kProgram);

    // The reports here come in file-name order (hostile, partial, plain, sample), so index 2 is
    // plain64.dll and index 3 is sample64.dll.
    ASSERT_EQ(m.FileReports().size(), 4u);
    EXPECT_EQ(m.FileReports()[0].FileName, QStringLiteral("hostile64.dll"));
    EXPECT_EQ(m.FileReports()[3].Verdict, TPlugFileVerdict::pfLoaded);     // sample64.dll
    EXPECT_EQ(m.FileReports()[2].Verdict, TPlugFileVerdict::pfNoHandlers); // plain64.dll

    m.RM_ShowPluginList();
    struct Item
    {
        std::uint16_t id;
        const char* title;
        std::size_t handlers;
    };
    // Categories are sorted by identifier. 100, 101 and 102 share a title but stay separate
    // categories, because they are merged by identifier and not by title.
    const Item expected[] = {
        {3, "Browser helpers", 1}, {7, "Startup programs", 2}, {100, "Hostile", 21},
        {101, "Hostile", 22},      {102, "Hostile", 21}, // 102 moves the buffer pointer and claims more
    };
    ASSERT_EQ(m.Categories().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.Categories()[i].CategoryID, expected[i].id);
        EXPECT_EQ(m.Categories()[i].Title, QString::fromLatin1(expected[i].title));
        EXPECT_EQ(m.Categories()[i].Handlers.size(), expected[i].handlers);
    }
    // Equal identifiers keep the load order: handler 1 of the sample before handler 3.
    EXPECT_EQ(m.Categories()[1].Handlers[0]->iHandlerIndex, 1);
    EXPECT_EQ(m.Categories()[1].Handlers[1]->iHandlerIndex, 3);
    // Showing the list selects the first category, Browser helpers, and builds its tree of two
    // groups.
    EXPECT_EQ(m.SelectedCategory(), 0);
    EXPECT_EQ(m.Groups().size(), 2u); // Browser helpers is shown first
}

TEST_F(PlugManagerTest, TheTreeShowsGroupsWithEntriesSortedWithTheirStates)
{
    PutSample();
    TPlugManager m;
    ShowStartup(m);
    // A group with no entries gets no node.
    ASSERT_EQ(m.Groups().size(), 3u); // "Empty group" is left out
    EXPECT_EQ(m.Groups()[0].Title, QStringLiteral("Run at logon"));
    EXPECT_EQ(m.Groups()[1].Title, QStringLiteral("Services"));
    EXPECT_EQ(m.Groups()[2].Title, QStringLiteral("Scheduled"));
    EXPECT_EQ(m.Groups()[2].Data.Handler->iHandlerIndex, 3);

    struct Case
    {
        const char* group;
        std::int32_t position;
        const char* line0;
        TPlugCheckState state;
        bool valid;
    };
    // Within a group, entries sort with case ignored: "alpha helper" comes before "Mail notifier".
    const Case cases[] = {
        {"Run at logon", 0, "alpha helper", csUnchecked, true},
        {"Run at logon", 1, "Mail notifier", csCheckedDisabled, true},
        {"Run at logon", 2, "Zeta updater", csChecked, true},
        {"Services", 0, "Missing tool", csUnchecked, false},
        {"Services", 1, "Print spooler", csChecked, true},
        {"Scheduled", 0, "Nightly cleanup", csChecked, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line0);
        const std::int32_t g = GroupIndex(m, QString::fromLatin1(c.group));
        ASSERT_GE(g, 0);
        EXPECT_EQ(EntryIndex(m, g, QString::fromLatin1(c.line0)), c.position);
        const TPlugEntryNode& e = EntryNode(m, QString::fromLatin1(c.group), QString::fromLatin1(c.line0));
        EXPECT_EQ(e.State, c.state);
        EXPECT_EQ(e.Valid, c.valid);
        // Data.Group keeps the plug-in's own group index, not the tree's. Services is tree group 1
        // but the plug-in's group 2, and Scheduled, from handler 3, is that handler's group 0.
        EXPECT_EQ(e.Data.Group, g == 2 ? 0 : g == 1 ? 2 : 0); // the plug-in's own group index
    }
    const TPlugEntryNode& zeta = EntryNode(m, QStringLiteral("Run at logon"), QStringLiteral("Zeta updater"));
    ASSERT_EQ(zeta.Lines.size(), 4);
    // The caption keeps the trailing spaces exactly as the plug-in gave them.
    EXPECT_EQ(zeta.Caption, QStringLiteral("C:\\Program Files\\Zeta\\update.exe /quiet         "));
    EXPECT_EQ(zeta.Lines[3], QStringLiteral("Reloaded 0 times"));
    EXPECT_TRUE(EntryNode(m, QStringLiteral("Run at logon"), QStringLiteral("Mail notifier")).ReadOnly);
    EXPECT_EQ(GroupCheckState(m.Groups()[0]), csMixed);
    EXPECT_EQ(GroupCheckState(m.Groups()[2]), csChecked);
    EXPECT_EQ(NodeCount(m), 3 + 6);

    // Every showing scans again: Initialize and StartScan once per handler of the category.
    const std::int32_t scans = Stat("StartScan");
    m.RM_RefreshPluginItems();
    EXPECT_EQ(Stat("StartScan"), scans + 2);
    EXPECT_EQ(Stat("Initialize"), Stat("StartScan"));
}

// Five kinds of change are made before one Apply: a real switch on, a switch off whose command
// asks for a refresh, a switch on for an invalid entry, an entry toggled back to its plug-in
// state, and a read-only entry.
TEST_F(PlugManagerTest, ApplyRunsTheCommandOfEachChangedEntryOnceAndRebuildsOnce)
{
    PutSample();
    TPlugManager m;
    ShowStartup(m);
    const std::int32_t run = GroupIndex(m, QStringLiteral("Run at logon"));
    const std::int32_t services = GroupIndex(m, QStringLiteral("Services"));
    // Each call returns true when the indices name a node, whether or not anything changed.
    EXPECT_TRUE(m.OnManualChangeCheckNode(run, EntryIndex(m, run, QStringLiteral("alpha helper")), true));
    // Print spooler's OFF command asks for a refresh: Apply still runs the rest of its work.
    EXPECT_TRUE(m.OnManualChangeCheckNode(services, EntryIndex(m, services, QStringLiteral("Print spooler")), false));
    EXPECT_TRUE(m.OnManualChangeCheckNode(services, EntryIndex(m, services, QStringLiteral("Missing tool")), true));
    // Toggled twice: changed, but its check agrees with the plug-in.
    const std::int32_t zeta = EntryIndex(m, run, QStringLiteral("Zeta updater"));
    EXPECT_TRUE(m.OnManualChangeCheckNode(run, zeta, false));
    EXPECT_TRUE(m.OnManualChangeCheckNode(run, zeta, true));
    // Read-only: nothing changes, nothing is marked.
    const std::int32_t mail = EntryIndex(m, run, QStringLiteral("Mail notifier"));
    EXPECT_TRUE(m.OnManualChangeCheckNode(run, mail, false));
    EXPECT_EQ(m.Groups()[std::size_t(run)].Entries[std::size_t(mail)].State, csCheckedDisabled);
    EXPECT_FALSE(m.Groups()[std::size_t(run)].Entries[std::size_t(mail)].Data.Changed);
    // Entry 99 is out of range, so the call returns false.
    EXPECT_FALSE(m.OnManualChangeCheckNode(run, 99, true));
    EXPECT_TRUE(m.ChangesPending());

    const std::int32_t before = Stat("Commands");
    const std::int32_t scans = Stat("StartScan");
    const TPlugApplyResult result = m.RM_ApplyClick();
    // Three commands run (alpha, spooler, missing tool); Zeta is marked changed but its check
    // agrees with the plug-in, so no command runs for it.
    EXPECT_EQ(result.CommandsRun, 3);
    EXPECT_EQ(result.CommandsFailed, 0);
    EXPECT_EQ(Stat("Commands"), before + 3);
    // The spooler's refresh request does not cause a second rebuild: StartScan rises by 2, one
    // scan per handler.
    EXPECT_EQ(Stat("StartScan"), scans + 2); // one rebuild of both handlers
    EXPECT_FALSE(m.ChangesPending());
    EXPECT_EQ(EntryNode(m, QStringLiteral("Run at logon"), QStringLiteral("alpha helper")).State, csChecked);
    EXPECT_EQ(EntryNode(m, QStringLiteral("Services"), QStringLiteral("Print spooler")).State, csUnchecked);
    EXPECT_EQ(EntryNode(m, QStringLiteral("Services"), QStringLiteral("Missing tool")).State, csChecked);
    EXPECT_EQ(EntryNode(m, QStringLiteral("Run at logon"), QStringLiteral("Zeta updater")).State, csChecked);
}

// An entry index of -1 addresses the whole group.
TEST_F(PlugManagerTest, AGroupClickMarksEverySwitchableEntryOfIt)
{
    PutSample();
    TPlugManager m;
    ShowStartup(m);
    const std::int32_t run = GroupIndex(m, QStringLiteral("Run at logon"));
    EXPECT_TRUE(m.OnManualChangeCheckNode(run, -1, false));
    const auto& entries = m.Groups()[std::size_t(run)].Entries;
    // A group click marks every switchable entry, even one whose state does not move. Apply then
    // runs only Zeta's command, the one entry whose check differs from the plug-in.
    EXPECT_TRUE(entries[0].Data.Changed);  // alpha helper, unchecked before and after
    EXPECT_FALSE(entries[1].Data.Changed); // Mail notifier, read-only
    EXPECT_EQ(entries[1].State, csCheckedDisabled);
    EXPECT_TRUE(entries[2].Data.Changed); // Zeta updater
    EXPECT_EQ(entries[2].State, csUnchecked);
    EXPECT_EQ(m.RM_ApplyClick().CommandsRun, 1);
    EXPECT_EQ(EntryNode(m, QStringLiteral("Run at logon"), QStringLiteral("Zeta updater")).State, csUnchecked);
}

TEST_F(PlugManagerTest, CommandsAreListedRunAndRefreshTheTree)
{
    PutSample();
    TPlugManager m;
    ShowStartup(m);
    const std::int32_t run = GroupIndex(m, QStringLiteral("Run at logon"));
    const std::int32_t zeta = EntryIndex(m, run, QStringLiteral("Zeta updater"));

    // The entry's list has four commands: one the plug-in hides is left out. "Switch on" is
    // disabled because Zeta is already checked.
    const auto commands = m.RM_CreateCommandList(run, zeta);
    ASSERT_EQ(commands.size(), 4u); // the fifth is hidden
    EXPECT_EQ(commands[0].Caption, QStringLiteral("Switch on"));
    EXPECT_FALSE(commands[0].Enabled);
    EXPECT_EQ(commands[1].Caption, QStringLiteral("Switch off"));
    EXPECT_TRUE(commands[1].Enabled);
    EXPECT_EQ(commands[3].Id, 4);
    EXPECT_EQ(commands[3].ImageIndex, 3);
    // (run, -1) gives the group's commands; (-1, -1) gives the category's, one per handler.
    EXPECT_EQ(m.RM_CreateCommandList(run, -1).size(), 1u);
    const auto category = m.RM_CreateCommandList(-1, -1);
    ASSERT_EQ(category.size(), 2u); // one per handler of the category
    EXPECT_EQ(category[0].Caption, QStringLiteral("Reload all"));

    // Command 3 reloads the list: it asks for a refresh, so the tree is rebuilt and Zeta's fourth
    // line shows the new count of 1.
    const TPlugCommandResult reload = m.RM_ExecuteEntryCommand(run, zeta, 3);
    EXPECT_TRUE(reload.Ran);
    EXPECT_TRUE(reload.Success);
    EXPECT_TRUE(reload.Refresh);
    EXPECT_EQ(reload.Caption, QStringLiteral("Reload list"));
    EXPECT_EQ(EntryNode(m, QStringLiteral("Run at logon"), QStringLiteral("Zeta updater")).Lines[3],
              QStringLiteral("Reloaded 1 times"));

    // A double click runs the entry's default command, here one that needs no refresh.
    const TPlugCommandResult editor = m.RM_TreeDblClick(run, zeta);
    EXPECT_TRUE(editor.Success);
    EXPECT_FALSE(editor.Refresh);
    EXPECT_EQ(editor.Caption, QStringLiteral("Show in editor"));
    // There is no group 7 in this tree, so nothing runs.
    EXPECT_FALSE(m.RM_ExecuteEntryCommand(7, 0, 1).Ran);
}

TEST_F(PlugManagerTest, PluginsGetAbsolutePathsAndNoUncreatableBackupFolder)
{
    // Only german.rmlan exists in the program folder. "blocker" is a file at the root of C:, so no
    // folder can be made under it.
    m_machine.File(QStringLiteral("Program Files/Corvenna/german.rmlan"), "x");
    m_machine.File(QStringLiteral("blocker"), "a file");
    struct LangCase
    {
        const char* file;
        const char* expected;
    };
    const LangCase langCases[] = {
        {"german.lan", "C:\\Program Files\\Corvenna\\german.rmlan"},
        {"french.lan", "C:\\Program Files\\Corvenna\\english.rmlan"},
        {"", "C:\\Program Files\\Corvenna\\english.rmlan"},
    };
    for (const LangCase& c : langCases)
        EXPECT_EQ(TPlugManager::PlugLangFile(kProgram + "\\", QString::fromLatin1(c.file)),
                  QString::fromLatin1(c.expected));

    PutSample();
    TPlugManager m;
    m.RM_CreateHandlers(kProgram);
    m.RM_SetLangSettings(TPlugManager::PlugLangFile(kProgram, QStringLiteral("french.lan")), QStringLiteral("cvn"));
    // The sample counts one SetLangStrings call per handler, three here.
    EXPECT_EQ(Stat("SetLangStrings"), 3);

    struct BackupCase
    {
        const char* folder;
        const char* reason;
    };
    // Refused folders: empty, relative, under a file, and ones whose names Windows reserves for
    // devices. The reason text tells the caller which rule failed.
    const BackupCase refused[] = {
        {"", "no backup folder"},
        {"Backups\\Plugins", "not a full path"},
        {"C:\\blocker\\Plugins", "cannot be created"},
        {"C:\\q5\\NUL\\Plugins", "Nothing was made, as the folder C:\\q5\\NUL\\Plugins is no folder Windows can "
                                 "hold: the name \"NUL\" is that of the device NUL"},
        {"C:\\LPT\xc2\xb9", "the device LPT\xc2\xb9"},
    };
    for (const BackupCase& c : refused) {
        SCOPED_TRACE(c.folder);
        QString why;
        EXPECT_FALSE(m.RM_SetPluginsBackupDir(QString::fromUtf8(c.folder), &why));
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.reason))) << qPrintable(why);
    }
    // A refused folder never reaches the plug-ins, and no folder on its path is created.
    EXPECT_EQ(Stat("SetBackupDir"), 0);
    EXPECT_FALSE(FolderExistsW(QStringLiteral("C:\\q5"))) << "no folder on the way of a refused one is made";

    QString why;
    // Trailing backslashes are trimmed before the folder is made and passed on, as the settings
    // line below shows.
    ASSERT_TRUE(m.RM_SetPluginsBackupDir(QStringLiteral("C:\\Backups\\Plugins\\\\"), &why)) << qPrintable(why);
    EXPECT_TRUE(FolderExistsW(QStringLiteral("C:\\Backups\\Plugins")));
    EXPECT_EQ(Stat("SetBackupDir"), 3);

    // Showing the list again reselects Browser helpers, whose settings entry echoes what the
    // plug-in received, including the english fallback for french.lan.
    m.RM_ShowPluginList(); // Browser helpers: the settings entry shows what the plug-in received
    const TPlugEntryNode& settings =
        EntryNode(m, QStringLiteral("Plug-in settings"), QStringLiteral("Settings received"));
    ASSERT_EQ(settings.Lines.size(), 4);
    EXPECT_EQ(settings.Lines[1], QStringLiteral("Language file: C:\\Program Files\\Corvenna\\english.rmlan"));
    EXPECT_EQ(settings.Lines[2], QStringLiteral("Program: cvn"));
    EXPECT_EQ(settings.Lines[3], QStringLiteral("Backup folder: C:\\Backups\\Plugins"));
    EXPECT_FALSE(settings.Switchable);
}

TEST_F(PlugManagerTest, TheHostilePluginIsBoundedEverywhere)
{
    PutHostile();
    TPlugManager m;
    m.RM_CreateHandlers(kProgram);
    QString why;
    // The hostile library exports no SetBackupDir, yet the folder is accepted.
    EXPECT_TRUE(m.RM_SetPluginsBackupDir(QStringLiteral("C:\\Backups"), &why)); // no SetBackupDir: nothing called
    m.RM_SetLangSettings(QStringLiteral("C:\\x.rmlan"), QString());
    m.RM_ShowPluginList();
    ASSERT_EQ(m.Categories().size(), 3u);

    // Only category 101 yields a tree. For 100 and 102 the scan gives no groups, or a negative
    // count, and the tree stays empty.
    for (std::int32_t item = 0; item < 3; ++item) {
        SCOPED_TRACE(item);
        m.RM_ShowPluginItems(item);
        if (m.Categories()[std::size_t(item)].CategoryID != 101) {
            EXPECT_TRUE(m.Groups().empty()); // no groups, or a negative count
            continue;
        }
        // The tree is cut at the per-scan entry limit, and TreeCut reports it. Every group, entry,
        // line count and line length is held to its cap.
        EXPECT_TRUE(m.TreeCut());
        EXPECT_LE(NodeCount(m) - std::int32_t(m.Groups().size()), CVN_PLUG_MAX_ENTRIES_PER_SCAN);
        ASSERT_GE(m.Groups().size(), 2u);
        EXPECT_EQ(m.Groups()[0].Title, QStringLiteral("Group"));
        EXPECT_EQ(m.Groups()[1].Title, QString(65535, QLatin1Char('x')));
        for (const auto& group : m.Groups()) {
            EXPECT_LE(group.Entries.size(), std::size_t(CVN_PLUG_MAX_ENTRIES));
            for (const auto& entry : group.Entries) {
                EXPECT_LE(entry.Lines.size(), CVN_PLUG_MAX_LINES);
                for (const QString& line : entry.Lines)
                    EXPECT_LE(line.size(), 5);
                // Without ON/OFF entry points no entry is switchable, so all show as
                // checked-disabled.
                EXPECT_FALSE(entry.Switchable); // no ON/OFF entry point
                EXPECT_EQ(entry.State, csCheckedDisabled);
            }
        }
        const auto commands = m.RM_CreateCommandList(0, 0);
        // The command list is held to CVN_PLUG_MAX_COMMANDS. The caption and enabled flag come
        // from the plug-in's second call, whose length was 1.
        EXPECT_EQ(commands.size(), std::size_t(CVN_PLUG_MAX_COMMANDS));
        EXPECT_EQ(commands[0].Caption, QStringLiteral("F")); // the second call's length, 1
        EXPECT_FALSE(commands[0].Enabled);                   // the second call's answer

        // A command that fails still asks for a refresh, and the tree is read again.
        const TPlugCommandResult failed = m.RM_ExecuteEntryCommand(0, 0, 1);
        EXPECT_TRUE(failed.Ran);
        EXPECT_FALSE(failed.Success);
        EXPECT_TRUE(failed.Refresh);
        EXPECT_FALSE(m.Groups().empty()); // read again
        EXPECT_FALSE(m.RM_ExecuteEntryCommand(0, 0, 2).Refresh);
        // Nothing is switchable, so a group click marks nothing and Apply runs no command.
        EXPECT_TRUE(m.OnManualChangeCheckNode(0, -1, false));
        EXPECT_FALSE(m.ChangesPending());
        EXPECT_EQ(m.RM_ApplyClick().CommandsRun, 0);
        EXPECT_FALSE(m.RM_TreeDblClick(0, 0).Ran);
    }
}

// RM_GetNumberOfPlugins counts distinct category identifiers without keeping anything loaded.
TEST_F(PlugManagerTest, TheHomeCountIsTheSameBeforeAndAfterThePageLoadedThePluginsAndFollowsTheFiles)
{
    EXPECT_EQ(RM_GetNumberOfPlugins(kProgram), 0);
    PutSample();
    PutHostile();
    Put(QStringLiteral(CVN_TEST_PLUGIN_DIR "/partial64.dll"), QStringLiteral("partial64.dll"));
    Put(QStringLiteral(CVN_TEST_PLUGIN_DIR "/plain64.dll"), QStringLiteral("plain64.dll"));
    // Never loaded by the page: the distinct identifiers 3, 7 and 100 to 102 all the same (the
    // partial library's handlers count although they do not bind).
    EXPECT_EQ(RM_GetNumberOfPlugins(kProgram), 5);
    {
        // A manager loads and unloads in this scope; the count after it must match the one before.
        TPlugManager m;
        m.RM_CreateHandlers(kProgram);
    }
    // Loaded by the page: the same count.
    EXPECT_EQ(RM_GetNumberOfPlugins(kProgram), 5);
    EXPECT_EQ(RM_GetNumberOfPlugins(kProgram + "\\"), 5);
    // Replacing a library means the new file is counted again, with the same result.
    PutHostile(); // replaced: counted again
    EXPECT_EQ(RM_GetNumberOfPlugins(kProgram), 5);
    // With the folder at 0777 nothing would be loaded, so the count is 0; a missing folder also
    // gives 0.
    ASSERT_EQ(::chmod(QFile::encodeName(m_host).constData(), 0777), 0);
    EXPECT_EQ(RM_GetNumberOfPlugins(kProgram), 0); // nothing would be loaded
    ASSERT_EQ(::chmod(QFile::encodeName(m_host).constData(), 0755), 0);
    EXPECT_EQ(RM_GetNumberOfPlugins(QStringLiteral("C:\\Missing")), 0);
}
