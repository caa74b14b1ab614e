/*
 * Checks the shared one-branch analyzer base. Its rule tables are tested as pure functions. A test
 * subclass then replaces the start-key scan with a callback, so each test drives walks, key
 * checks, lookups and reports by hand against planted registry text and compares the findings. The
 * last suite runs each category's analyzer on a copy of the demo machine and requires its findings
 * to equal the manifest's broken rows for that category and to include none of its valid rows.
 */
#include "engine/analyz_reg_onebranch.h"

#include "engine/analyz_reg_onebranchTestKit.h"
#include "engine/uStartup.h"
#include "platform/uMachine.h"
#include "support/uDemoManifest.h"
#include "support/uTempMachine.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

using namespace cvn;

namespace {

// ---------------------------------------------------------------------------------------------
// Rule tables

TEST(OneBranchRules, EmptyCheckSelectsByTable)
{
    // Each row gives, for one check value, whether a key is selected in the four combinations of
    // having subkeys and having values.
    struct TCase
    {
        int check;
        bool none; // no subkeys, no values
        bool subs; // subkeys, no values
        bool vals; // no subkeys, values
        bool both; // subkeys and values
    };
    // Traced from the rows: 1 selects only a key with neither subkeys nor values, 2 any key
    // without subkeys, 3 values without subkeys, 4 any key without values, 6 subkeys without
    // values and 8 only a key with both. 0, 5, 7, 9 and 255 select nothing.
    const TCase cases[] = {
        {0, false, false, false, false}, {1, true, false, false, false},    {2, true, false, true, false},
        {3, false, false, true, false},  {4, true, true, false, false},     {5, false, false, false, false},
        {6, false, true, false, false},  {7, false, false, false, false},   {8, false, false, false, true},
        {9, false, false, false, false}, {255, false, false, false, false},
    };
    for (const TCase& c : cases) {
        // Raw numbers are cast, so values outside the named checks, such as 255, are covered too.
        const auto check = TEmptyCheck(c.check);
        // The arguments are (no subkeys, no values), so (false, true) is the "subkeys, no values"
        // column.
        EXPECT_EQ(EmptyCheckSelects(check, true, true), c.none) << c.check;
        EXPECT_EQ(EmptyCheckSelects(check, false, true), c.subs) << c.check;
        EXPECT_EQ(EmptyCheckSelects(check, true, false), c.vals) << c.check;
        EXPECT_EQ(EmptyCheckSelects(check, false, false), c.both) << c.check;
    }
}

// "muiverb" matches ignoring case. "ExtendedX" falls to vvPath, so names match whole and not by
// prefix.
TEST(OneBranchRules, VerbValues)
{
    using enum TVerbValueRule;
    const std::pair<const char*, TVerbValueRule> cases[] = {
        {"", vvNone},
        {"Extended", vvStringOnly},
        {"CLSID", vvStringOnly},
        {"MultiSelectModel", vvStringOnly},
        {"ProgrammaticAccessOnly", vvStringOnly},
        {"MUIVerb", vvStringThenPath},
        {"muiverb", vvStringThenPath},
        {"Icon", vvPath},
        {"Position", vvPath},
        {"ExtendedX", vvPath},
    };
    for (const auto& [name, rule] : cases)
        EXPECT_EQ(VerbValueRule(QString::fromLatin1(name)), rule) << name;
}

TEST(OneBranchRules, VerbSubKeysAndCommandValues)
{
    EXPECT_EQ(VerbSubKeyRule(QStringLiteral("command")), TVerbSubKeyRule::vsCommand);
    EXPECT_EQ(VerbSubKeyRule(QStringLiteral("DDEEXEC")), TVerbSubKeyRule::vsDdeExec);
    EXPECT_EQ(VerbSubKeyRule(QStringLiteral("DropTarget")), TVerbSubKeyRule::vsDropTarget);
    // "commands" is not "command": unlisted verb subkeys are vsOther.
    EXPECT_EQ(VerbSubKeyRule(QStringLiteral("commands")), TVerbSubKeyRule::vsOther);

    using enum TCommandValueRule;
    // A named value "command" differs from the default value (cvNone). Unlisted names get
    // cvPathOrUnknown.
    const std::pair<const char*, TCommandValueRule> cases[] = {
        {"", cvNone},
        {"command", cvStringThenPath},
        {"IsolatedCommand", cvStringThenPath},
        {"DelegateExecute", cvStringOnly},
        {"MultiSelectModel", cvStringOnly},
        {"Extended", cvPathOrUnknown},
    };
    for (const auto& [name, rule] : cases)
        EXPECT_EQ(CommandValueRule(QString::fromLatin1(name)), rule) << name;
}

TEST(OneBranchRules, DdeAndDefaultIconNames)
{
    // The three known DDE subkeys match in any case.
    for (const char* name : {"Application", "topic", "IFEXEC"})
        EXPECT_TRUE(IsKnownDdeSubKey(QString::fromLatin1(name))) << name;
    EXPECT_FALSE(IsKnownDdeSubKey(QStringLiteral("Server")));

    // Neither the default value nor "noactivatehandler" under ddeexec is checked; every other name
    // is.
    EXPECT_FALSE(IsCheckedDdeValue(QString()));
    EXPECT_FALSE(IsCheckedDdeValue(QStringLiteral("noactivatehandler")));
    EXPECT_TRUE(IsCheckedDdeValue(QStringLiteral("Other")));

    // The default value, "empty" and "full" are the DefaultIcon values that hold icon references,
    // matched whole and in any case.
    EXPECT_TRUE(IsDefaultIconReferenceValue(QString()));
    EXPECT_TRUE(IsDefaultIconReferenceValue(QStringLiteral("empty")));
    EXPECT_TRUE(IsDefaultIconReferenceValue(QStringLiteral("FULL")));
    EXPECT_FALSE(IsDefaultIconReferenceValue(QStringLiteral("Fuller")));
}

TEST(OneBranchRules, IsUpperNameInListComparesWholeNames)
{
    // IsUpperNameInList compares the whole name, ignoring case, with upper-case entries. A prefix
    // or an empty name never matches.
    EXPECT_TRUE(IsUpperNameInList(QStringLiteral("shell"), {"SHELLEX", "SHELL"}));
    EXPECT_FALSE(IsUpperNameInList(QStringLiteral("shel"), {"SHELL"}));
    EXPECT_FALSE(IsUpperNameInList(QString(), {"SHELL"}));

    const QStringList list = {QStringLiteral("DRIVE"), QStringLiteral("Folder")};
    // ListHasName compares exactly: "Folder" matches, and "drive" does not match "DRIVE".
    EXPECT_TRUE(TClassScanRegOneBranch::ListHasName(QStringLiteral("Folder"), list));
    EXPECT_FALSE(TClassScanRegOneBranch::ListHasName(QStringLiteral("drive"), list));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Branch walks and the shared key checks

namespace {

using namespace cvn::test;
using enum TErrorType;

/// A one-branch analyzer whose start-key walk is given by the test.
class TTestBranchAnalyzer : public TClassScanRegOneBranch
{
public:
    TTestBranchAnalyzer() : TClassScanRegOneBranch(TEntryType::etInvalidExt) {}
    // Keeps the base roots and adds every test start with tag 1 and the full search set.
    void AddRoots(bool loadUserHives) override
    {
        TClassScanRegOneBranch::AddRoots(loadUserHives);
        for (const auto& [root, path] : starts)
            AddRootKey(root, path, TSearchInSet::All(), 1);
    }
    // Descending is turned off, so the base never walks the start key itself; all the work happens
    // in onRoot.
    void ScanRoot(HKEY key, const QString& startName, bool& descend) override
    {
        descend = false;
        if (onRoot)
            onRoot(key, startName);
    }

    // Root and path of each start key, added in this order.
    std::vector<std::pair<HKEY, QString>> starts;
    // Called once for each start key that opens. It may be empty.
    std::function<void(HKEY, const QString&)> onRoot;
};

// Broken and valid shell, DDE, drop-target, icon and handler keys below HKLM\Software\T. It also
// holds the one class {Known} that CLSID lookups can find.
const char* const ShellSystem = R"([Software\\T\\Good\\shell] 1700000000
@="open"

[Software\\T\\Good\\shell\\open] 1700000000
"MUIVerb"="@C:\\Program Files\\App\\app.dll,-5"

[Software\\T\\Good\\shell\\open\\command] 1700000000
@="\"C:\\Gone\\never-checked.exe\" \"%1\""
"DelegateExecute"="{x}"

[Software\\T\\Good\\shell\\print\\ddeexec] 1700000000
@="[print(\"%1\")]"
"NoActivateHandler"=""

[Software\\T\\Good\\shell\\print\\ddeexec\\Application] 1700000000
@="app"

[Software\\T\\Good\\shell\\print\\ddeexec\\Topic] 1700000000
@="system"

[Software\\T\\Good\\shell\\print\\command] 1700000000
@="app.exe /p"

[Software\\T\\EmptyShell\\shell] 1700000000
"Stray"="x"

[Software\\T\\NoCommand\\shell\\open] 1700000000
"MUIVerb"=dword:00000001

[Software\\T\\EmptyCommand\\shell\\open\\command] 1700000000

[Software\\T\\Dde\\shell\\open\\ddeexec\\Server] 1700000000

[Software\\T\\Dde\\shell\\open\\ddeexec\\Other] 1700000000
@="x"

[Software\\T\\Dde\\shell\\open\\ddeexec\\Topic] 1700000000
"Named"="x"

[Software\\T\\Drop\\shell\\open\\DropTarget] 1700000000
"CLSID"="{NoSuchClass}"
"Extra"="plain"

[Software\\T\\Icon\\DefaultIcon] 1700000000
@=""

[Software\\T\\Icon2\\DefaultIcon] 1700000000
@="C:\\Program Files\\App\\app.dll,-3"
"Full"="C:\\Gone\\full.ico"
"Other"="plain"

[Software\\T\\Handler\\PersistentHandler] 1700000000
@="{NoSuchClass}"

[Software\\T\\Handler2\\PersistentHandler] 1700000000
@="{Known}"

[Software\\Classes\\CLSID\\{Known}] 1700000000
@="known"
)";

class BranchWalkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The default user gets DefaultOnly.Class for the class-lookup test. The current user gets
        // a key so that HKCU\Software opens. app.dll lets the planted MUIVerb and icon paths
        // exist.
        m_machine.System(QString::fromUtf8(ShellSystem))
            .UserDefault(QStringLiteral("[Software\\\\Classes\\\\DefaultOnly.Class] 1700000000\n@=\"x\"\n"))
            .User(QStringLiteral("[Software\\\\U] 1700000000\n@=\"x\"\n"))
            .File(QStringLiteral("Program Files/App/app.dll"))
            .Open();
        PrepareScanTables();
    }

    /// Runs `check` on the subkey `name` of HKLM\Software\T and returns the lines found.
    QStringList Check(const QString& name, bool (TClassScanRegOneBranch::*check)(HKEY, const QString&, TBranchResult*))
    {
        TTestBranchAnalyzer a;
        a.starts = {{HKEY_LOCAL_MACHINE, QStringLiteral("Software\\T\\") + name}};
        a.onRoot = [&a, check](HKEY key, const QString&) {
            bool flag = true;
            a.EnumSubKeys(key, flag, [&a, check](HKEY k, const QString& n, bool&) { (a.*check)(k, n, nullptr); });
        };
        std::vector<TFinding> found = RunAnalyzer(a);
        m_last = found;
        return Lines(found);
    }

    TTempMachine m_machine;
    std::vector<TFinding> m_last;
};

// The print verb's ddeexec, with NoActivateHandler and the known Application and Topic subkeys,
// must also pass unreported.
TEST_F(BranchWalkTest, ShellKeysAndVerbs)
{
    const QString t = QStringLiteral("HKEY_LOCAL_MACHINE\\software\\t\\");
    // Verbs with a default verb only; the command line is never examined as a path.
    EXPECT_EQ(Check(QStringLiteral("Good"), &TClassScanRegOneBranch::CheckShellKey), QStringList());
    // A shell key without verbs is empty; a named value under it is unknown.
    EXPECT_EQ(Check(QStringLiteral("EmptyShell"), &TClassScanRegOneBranch::CheckShellKey),
              Sorted({t + "emptyshell\\shell||EmptyKey,InvalidKeyName",
                      t + "emptyshell\\shell|Stray|UnknownValue,InvalidValueName"}));
    // A verb without a command key is empty; MUIVerb of another type is a wrong type.
    EXPECT_EQ(Check(QStringLiteral("NoCommand"), &TClassScanRegOneBranch::CheckShellKey),
              Sorted({t + "nocommand\\shell\\open|MUIVerb|InvalidDataType,InvalidValueName",
                      t + "nocommand\\shell\\open||EmptyKey,InvalidKeyName"}));
    // A command key without values is empty.
    EXPECT_EQ(Check(QStringLiteral("EmptyCommand"), &TClassScanRegOneBranch::CheckShellKey),
              QStringList({t + "emptycommand\\shell\\open\\command||EmptyKey,InvalidKeyName"}));
}

// Server has no values and is reported as empty. Other has a value and is reported as unknown.
TEST_F(BranchWalkTest, DdeExecAndDropTarget)
{
    const QString t = QStringLiteral("HKEY_LOCAL_MACHINE\\software\\t\\");
    // An empty unknown subkey is reported once, as empty; a non-empty one once, as unknown; a known
    // one must hold values and no named ones.
    EXPECT_EQ(Check(QStringLiteral("Dde"), &TClassScanRegOneBranch::CheckShellKey),
              QStringList({t + "dde\\shell\\open\\ddeexec\\Other||UnknownKey,InvalidKeyName",
                           t + "dde\\shell\\open\\ddeexec\\Server||EmptyKey,InvalidKeyName",
                           t + "dde\\shell\\open\\ddeexec\\Topic|Named|UnknownValue,InvalidValueName"}));
    // The drop target's CLSID must name a known class, and any other value name is unknown.
    EXPECT_EQ(Check(QStringLiteral("Drop"), &TClassScanRegOneBranch::CheckShellKey),
              QStringList({t + "drop\\shell\\open\\DropTarget|CLSID|InvalidReferenceCLSID,UnusedValue,InvalidValueData",
                           t + "drop\\shell\\open\\DropTarget|Extra|UnknownValue,InvalidValueName"}));
}

TEST_F(BranchWalkTest, DefaultIconAndPersistentHandler)
{
    const QString t = QStringLiteral("HKEY_LOCAL_MACHINE\\software\\t\\");
    // An empty default icon is an invalid path, and its finding shows empty text.
    EXPECT_EQ(Check(QStringLiteral("Icon"), &TClassScanRegOneBranch::CheckDefaultIconKey),
              QStringList({t + "icon\\DefaultIcon||InvalidValueData,InvalidFilePath"}));
    ASSERT_EQ(m_last.size(), 1u);
    EXPECT_TRUE(m_last[0].shown.isEmpty());
    // app.dll exists, so the default value passes. The missing path in "Full" is reported, and
    // "Other" is not an icon reference value.
    EXPECT_EQ(Check(QStringLiteral("Icon2"), &TClassScanRegOneBranch::CheckDefaultIconKey),
              QStringList({t + "icon2\\DefaultIcon|Full|InvalidValueData,InvalidFilePath",
                           t + "icon2\\DefaultIcon|Other|UnknownValue,InvalidValueName"}));
    EXPECT_EQ(Check(QStringLiteral("Handler"), &TClassScanRegOneBranch::CheckPersistentHandlerKey),
              QStringList({t + "handler\\PersistentHandler||InvalidReferenceCLSID,UnusedValue,InvalidValueData"}));
    // {Known} exists in the machine classes, so this handler yields nothing.
    EXPECT_EQ(Check(QStringLiteral("Handler2"), &TClassScanRegOneBranch::CheckPersistentHandlerKey), QStringList());
}

// The subkey callback returns false on the first subkey, which stops the enumeration. The key then
// counts as having no subkeys, so ecNoSubKeys reports Good as empty even though Good has a shell
// subkey.
TEST_F(BranchWalkTest, RuleStoppingTheSubKeysCountsAsNoSubKeys)
{
    TTestBranchAnalyzer a;
    a.starts = {{HKEY_LOCAL_MACHINE, QStringLiteral("Software\\T")}};
    int seen = 0;
    TBranchResult result;
    a.onRoot = [&](HKEY key, const QString&) {
        a.WalkSubBranch(
            key, QStringLiteral("Good"),
            [&](HKEY, const QString&, const TBranchCallbacks&) {
                ++seen;
                return false;
            },
            nullptr, TEmptyCheck::ecNoSubKeys, &result);
    };
    EXPECT_EQ(Lines(RunAnalyzer(a)), QStringList({"HKEY_LOCAL_MACHINE\\software\\t\\Good||EmptyKey,InvalidKeyName"}));
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(result.bFound);
    EXPECT_TRUE(result.bEmpty); // no values, and the subkeys count as none
}

// A recursive walk with no callbacks and ecNever opens keys without reporting. WalkSubBranch on a
// missing key returns false and reports nothing, even with ecEmpty.
TEST_F(BranchWalkTest, WalkKeepsTheCurrentKeyAndCountsKeys)
{
    TTestBranchAnalyzer a;
    a.starts = {{HKEY_LOCAL_MACHINE, QStringLiteral("Software\\T")}};
    QStringList opened;
    QString pathAfter;
    int levelAfter = -2;
    bool missingOpened = true;
    a.onRoot = [&](HKEY key, const QString&) {
        a.WalkBranchRecursive(key, QStringLiteral("Good"), nullptr, nullptr, TEmptyCheck::ecNever);
        missingOpened = a.WalkSubBranch(key, QStringLiteral("Missing"), nullptr, nullptr, TEmptyCheck::ecEmpty);
        pathAfter = a.wsRegPath;
        levelAfter = a.iCurrentLevel;
    };
    // The third argument is called for every key the analyzer opens and records the current path.
    EXPECT_TRUE(RunAnalyzer(a, false, [&opened](TClassScanReg* w) { opened << w->wsRegPath; }).empty());
    EXPECT_FALSE(missingOpened);
    EXPECT_EQ(pathAfter, QStringLiteral("software\\t"));
    EXPECT_EQ(levelAfter, 0);
    // The start key, then every key of the subtree depth first.
    const QStringList expected = {"software\\t",
                                  "software\\t\\Good",
                                  "software\\t\\Good\\shell",
                                  "software\\t\\Good\\shell\\open",
                                  "software\\t\\Good\\shell\\open\\command",
                                  "software\\t\\Good\\shell\\print",
                                  "software\\t\\Good\\shell\\print\\command",
                                  "software\\t\\Good\\shell\\print\\ddeexec",
                                  "software\\t\\Good\\shell\\print\\ddeexec\\Application",
                                  "software\\t\\Good\\shell\\print\\ddeexec\\Topic"};
    EXPECT_EQ(opened, expected);
    // Every opened key, the start key included, is counted once.
    EXPECT_EQ(a.iKeysScanned.load(), expected.size());
}

// The value "Full" is excluded, so it is skipped while "Other" is still reported. The result flags
// both that the key was found and that it holds an exclusion.
TEST_F(BranchWalkTest, ExcludedValuesAndKeysAreNotChecked)
{
    TTestBranchAnalyzer a;
    a.starts = {{HKEY_LOCAL_MACHINE, QStringLiteral("Software\\T\\Icon2")}};
    TListRegEntries excluded;
    // Given through the classes view and the start key's own path: both must apply.
    excluded.AddEntry(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\T\\Icon2\\DefaultIcon"), QStringLiteral("Full"),
                      TSearchInSet::All(), false);
    excluded.AddEntry(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\T\\Dde\\shell\\open\\ddeexec\\Server"), QString(),
                      TSearchInSet::All(), false);
    ASSERT_TRUE(a.AddExcludedKeys(&excluded));
    TBranchResult icon;
    a.onRoot = [&](HKEY key, const QString&) {
        bool flag = true;
        a.EnumSubKeys(key, flag, [&](HKEY k, const QString& n, bool&) { a.CheckDefaultIconKey(k, n, &icon); });
    };
    EXPECT_EQ(Lines(RunAnalyzer(a)),
              QStringList({"HKEY_LOCAL_MACHINE\\software\\t\\icon2\\DefaultIcon|Other|UnknownValue,InvalidValueName"}));
    EXPECT_TRUE(icon.bExcludedKey);
    EXPECT_TRUE(icon.bFound);

    // An excluded subkey is neither walked nor reported; the key still has subkeys.
    TTestBranchAnalyzer b;
    b.starts = {{HKEY_LOCAL_MACHINE, QStringLiteral("Software\\T\\Dde\\shell\\open")}};
    ASSERT_TRUE(b.AddExcludedKeys(&excluded));
    b.onRoot = [&](HKEY key, const QString&) {
        bool flag = true;
        b.EnumSubKeys(key, flag, [&](HKEY k, const QString& n, bool&) {
            b.WalkSubBranch(k, n, b.UnknownSubKeyCallback(), nullptr, TEmptyCheck::ecNoSubKeys);
        });
    };
    EXPECT_EQ(
        Lines(RunAnalyzer(b)),
        QStringList({"HKEY_LOCAL_MACHINE\\software\\t\\dde\\shell\\open\\ddeexec\\Other||UnknownKey,InvalidKeyName",
                     "HKEY_LOCAL_MACHINE\\software\\t\\dde\\shell\\open\\ddeexec\\Topic||UnknownKey,InvalidKeyName"}));
}

TEST_F(BranchWalkTest, ClassLookupsFollowTheWalkedRoot)
{
    // Each pass records, per start root, whether {Known} is found, whether DefaultOnly.Class
    // exists, and whether an empty class name and an empty CLSID are found ("+" means yes).
    for (const bool userHives : {false, true}) {
        SCOPED_TRACE(userHives ? "with the users' hives" : "without the users' hives");
        // The hives are cleared before and after each pass, so hives loaded with userHives true
        // cannot reach the other pass.
        ClearUserHives();
        TTestBranchAnalyzer a;
        a.starts = {{HKEY_LOCAL_MACHINE, QStringLiteral("Software\\T")},
                    {HKEY_USERS, QStringLiteral(".DEFAULT\\Software")},
                    {HKEY_CURRENT_USER, QStringLiteral("Software")}};
        QStringList seen;
        a.onRoot = [&](HKEY, const QString&) {
            seen << a.wsRegRootKey + QLatin1Char(':') + (a.CLSIDKeyMissing(QStringLiteral("{Known}")) ? "-" : "+") +
                        (a.ClassKeyExists(QStringLiteral("DefaultOnly.Class")) ? "+" : "-") +
                        (a.ClassKeyExists(QString()) ? "+" : "-") + (a.CLSIDKeyMissing(QString()) ? "-" : "+");
        };
        EXPECT_TRUE(RunAnalyzer(a, userHives).empty());
        ClearUserHives();
        // Below HKEY_LOCAL_MACHINE the classes root counts, and with the users' hives every loaded
        // user's classes (a machine key serves them all); the default user's classes are seen from
        // the default user's keys and no other user's; an empty name is never a class.
        EXPECT_EQ(seen, QStringList({userHives ? "HKEY_LOCAL_MACHINE:++--" : "HKEY_LOCAL_MACHINE:+---",
                                     "HKEY_USERS:++--", "HKEY_CURRENT_USER:+---"}));
    }
}

// Each report names a subkey of the current start key. The finding shows the subkey's name and has
// write access only if the subkey exists.
TEST_F(BranchWalkTest, SubKeyReportsNameTheSubKey)
{
    struct TCase
    {
        void (TClassScanRegOneBranch::*report)(const QString&);
        const char* subKey;
        const char* line;
        bool write; // the subkey's own write access: none for a key that is not there
    };
    const TCase cases[] = {
        {&TClassScanRegOneBranch::ReportEmptySubKey, "Good",
         "HKEY_LOCAL_MACHINE\\software\\t\\Good||EmptyKey,InvalidKeyName", true},
        {&TClassScanRegOneBranch::ReportUnknownSubKey, "Good",
         "HKEY_LOCAL_MACHINE\\software\\t\\Good||UnknownKey,InvalidKeyName", true},
        {&TClassScanRegOneBranch::ReportEmptySubKey, "Missing",
         "HKEY_LOCAL_MACHINE\\software\\t\\Missing||EmptyKey,InvalidKeyName", false},
    };
    for (const TCase& c : cases) {
        TTestBranchAnalyzer a;
        a.starts = {{HKEY_LOCAL_MACHINE, QStringLiteral("Software\\T")}};
        QString pathAfter;
        a.onRoot = [&](HKEY, const QString&) {
            (a.*c.report)(QString::fromLatin1(c.subKey));
            pathAfter = a.wsRegPath;
        };
        const std::vector<TFinding> found = RunAnalyzer(a);
        ASSERT_EQ(found.size(), 1u) << c.line;
        EXPECT_EQ(found[0].Line(), QString::fromLatin1(c.line));
        EXPECT_EQ(found[0].shown, QString::fromLatin1(c.subKey)) << "the display text is the subkey's name";
        EXPECT_EQ(found[0].write, c.write) << c.line;
        EXPECT_EQ(pathAfter, QStringLiteral("software\\t")) << "the current key is the start key again";
    }
}

// Stop inside the value callback ends the walk after one value. A later ReportIfNotOpened on a
// missing key then reports nothing.
TEST_F(BranchWalkTest, StopEndsTheWalkWithoutFurtherReports)
{
    TTestBranchAnalyzer a;
    a.starts = {{HKEY_LOCAL_MACHINE, QStringLiteral("Software\\T")}};
    int values = 0;
    a.onRoot = [&](HKEY key, const QString&) {
        a.WalkBranchRecursive(
            key, QStringLiteral("Dde"), nullptr,
            [&](HKEY, const QString&, const TBranchCallbacks&) {
                ++values;
                a.Stop();
                return true;
            },
            TEmptyCheck::ecEmpty);
        a.ReportIfNotOpened(QStringLiteral("Missing"), false);
    };
    EXPECT_TRUE(RunAnalyzer(a).empty());
    EXPECT_EQ(values, 1);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The demo machine's manifest

namespace {

using namespace cvn::test;

/// The manifest's rows of a category as "key<TAB>value", broken or valid.
QStringList ManifestRows(const QString& kind, const QString& category)
{
    QStringList rows;
    QFile f(TMachine::DemoMachineFolder() + QStringLiteral("/../MANIFEST.tsv"));
    if (!f.open(QIODevice::ReadOnly))
        return rows;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList cols = lines[i].split(QLatin1Char('\t'));
        if (cols.size() >= 4 && cols[0] == kind && cols[1] == category)
            rows << cols[2] + QLatin1Char('\t') + cols[3];
    }
    rows.sort();
    return rows;
}

// Each run works on a copy of the demo machine in a temporary folder. TearDown releases the
// startup before m_dir, which is declared later and so destroyed first.
class OneBranchDemoTest : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        const QString copy = m_dir.path() + QStringLiteral("/machine");
        ASSERT_NO_FATAL_FAILURE(test::CopyDemoMachine(copy));
        m_startup = test::OpenMachineFolder(copy);
        PrepareScanTables();
    }
    void TearDown() override { m_startup.reset(); }

    std::unique_ptr<TStartup> m_startup;

    QTemporaryDir m_dir;
};

TEST_P(OneBranchDemoTest, FindsExactlyTheBrokenRows)
{
    const QString prefix = QString::fromLatin1(GetParam());
    TEntryType category;
    // The prefix maps to a category, and the category's analyzer must derive from the one-branch
    // base.
    ASSERT_TRUE(CategoryFromPrefix(prefix, category));
    auto walker = NewCategoryAnalyzer(std::uint8_t(category));
    auto* analyzer = dynamic_cast<TClassScanRegOneBranch*>(walker.get());
    ASSERT_NE(analyzer, nullptr);
    QStringList found;
    for (const TFinding& f : RunAnalyzer(*analyzer)) {
        // The manifest names the default value "@" and leaves the value empty for a key finding.
        QString value = f.name;
        // Key findings carry itInvalidKeyName. A value finding with an empty name is the default
        // value, written "@" as in the manifest.
        if (value.isEmpty() && !f.errors.Has(TErrorType::itInvalidKeyName))
            value = QStringLiteral("@");
        found << f.key + QLatin1Char('\t') + value;
    }
    // Scan errors would mean the walk could not read part of the machine, so there must be none.
    EXPECT_TRUE(analyzer->ScanErrors.isEmpty()) << analyzer->ScanErrors.join(' ').toStdString();
    found.sort();
    // The start keys' part of a path is as the analyzer added it, the rest as the registry has it.
    QStringList broken;
    // Each manifest row is rewritten so its start part matches the analyzer's start keys.
    for (const QString& row : ManifestRows(QStringLiteral("broken"), prefix))
        broken << AsWalkedFrom(analyzer->KeysToScan, row);
    broken.sort();
    EXPECT_FALSE(broken.isEmpty());
    EXPECT_EQ(found, broken);
    // Valid rows are searched ignoring case, so a different spelling still counts as found.
    for (const QString& valid : ManifestRows(QStringLiteral("valid"), prefix))
        EXPECT_FALSE(found.contains(AsWalkedFrom(analyzer->KeysToScan, valid), Qt::CaseInsensitive))
            << "valid row found: " << valid.toStdString();
}

// Runs once for each of the four category prefixes, and each instance is named after its prefix.
INSTANTIATE_TEST_SUITE_P(Categories, OneBranchDemoTest, ::testing::Values("actvxcom", "ext", "uninst", "typelib"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
