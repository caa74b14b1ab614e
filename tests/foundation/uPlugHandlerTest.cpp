/*
 * Checks TPlugHandler, which binds a plug-in's exported entry points through a TPlugModule and
 * wraps calls to them. TFakeModule answers Symbol from a name map. The map first points every
 * entry point in the table at FkUnused, then points the ones under test at extern "C" recorders.
 * Those recorders read their answers from gScript and write what they saw into gRec, and the
 * fixture's SetUp resets both. Tests cover the two-call text transfer, which entry points Load
 * requires, defaults for missing optional ones, count caps and null texts. The last two tests load
 * a sample library from disk with LoadPlugModules and check the limits of icon copying.
 */
#include "foundation/uPlugHandler.h"

#include "platform/uPlugLoader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

using namespace cvn;

namespace {

// ---- a recording stand-in for a plug-in library -------------------------------------------------

/// How the stand-in's "GetCategoryTitle" answers the two calls of a transfer.
struct TTitleScript
{
    // Length reported by the sizing call, which is the one made with a null buffer.
    std::uint16_t FirstLength = 0;
    std::u16string Written; ///< copied in the second call (at most what fits)
    // Length written back after the copying call.
    std::uint16_t SecondLength = 0;
    // When set, the copying call also clears the caller's buffer pointer.
    bool MoveBuffer = false;
};

// What the recorders observed; all counts start at zero for each test.
struct TRecord
{
    int Calls = 0;
    // Calls that arrived with a null buffer, which marks the sizing call.
    int FirstBufferNull = 0;
    // The length the handler offered in the copying call.
    std::uint16_t SecondCallLength = 0;
    int Finalize = 0;
    int SetBackupDir = 0;
    int Initialize = 0;
    std::int32_t LastHandler = 0;
    // "unset" tells an untouched field apart from one set to an empty string. FkSetBackupDir
    // writes its folder here too.
    std::u16string LangFile = u"unset";
    std::u16string ProgName = u"unset";
    // Set when any text pointer arrives null.
    bool NullText = false;
    std::int32_t Count = 0; ///< what every count entry point returns
};

// These are globals because the extern "C" recorders are plain functions and cannot capture state.
TTitleScript gScript;
TRecord gRec;

// Reads char16_t units up to the first NUL. A null pointer is recorded and read as "(null)".
std::u16string Text(const CvnPlugChar* p)
{
    if (!p) {
        gRec.NullText = true;
        return u"(null)";
    }
    return std::u16string(reinterpret_cast<const char16_t*>(p));
}

extern "C" {
void FkTitle(int32_t h, CvnPlugChar** buffer, uint16_t* length)
{
    gRec.LastHandler = h;
    ++gRec.Calls;
    // A null buffer marks the sizing call, which reports FirstLength and copies nothing.
    if (!*buffer) {
        ++gRec.FirstBufferNull;
        *length = gScript.FirstLength;
        return;
    }
    gRec.SecondCallLength = *length;
    // Copies at most *length units, then writes a NUL at index fits, so the handler must offer
    // room for *length + 1 units. For "Hello" with length 5, units 0 to 4 get the text and unit 5
    // the NUL.
    const std::size_t fits = std::min<std::size_t>(gScript.Written.size(), *length);
    std::memcpy(*buffer, gScript.Written.data(), fits * 2);
    (*buffer)[fits] = 0;
    *length = gScript.SecondLength;
    // Clears the caller's pointer after the copy.
    if (gScript.MoveBuffer)
        *buffer = nullptr;
}
CvnPlugBool FkInitialize(int32_t h, uintptr_t)
{
    gRec.LastHandler = h;
    ++gRec.Initialize;
    return 1;
}
void FkFinalize(int32_t)
{
    ++gRec.Finalize;
}
CvnPlugBool FkSetLang(int32_t, const CvnPlugChar* file, const CvnPlugChar* name)
{
    gRec.LangFile = Text(file);
    gRec.ProgName = Text(name);
    return 0;
}
void FkSetBackupDir(int32_t, const CvnPlugChar* folder)
{
    ++gRec.SetBackupDir;
    gRec.LangFile = Text(folder);
}
// Derived from the handler number: handler 3 answers 43.
uint16_t FkCategory(int32_t h)
{
    return uint16_t(40 + h);
}
// Every count entry point returns the same scripted value, whatever its arguments.
int32_t FkCount0(int32_t)
{
    return gRec.Count;
}
int32_t FkCount1(int32_t, int32_t)
{
    return gRec.Count;
}
int32_t FkCount2(int32_t, int32_t, int32_t)
{
    return gRec.Count;
}
// Fixed command ids 3 and 4, reported as found.
CvnPlugBool FkOnOff(int32_t, int32_t, int32_t, int32_t* on, int32_t* off)
{
    *on = 3;
    *off = 4;
    return 1;
}
void FkUnused(int32_t) {}
}

/// Every entry point bound to a recording function (the unused ones to FkUnused).
class TFakeModule : public TPlugModule
{
public:
    TFakeModule()
    {
        // Binding every table name first means Load finds all entry points unless a test removes
        // one.
        for (std::size_t i = 0; i < kPlugEntryPointCount; ++i)
            m_symbols[PlugEntryPointName(TPlugEntryPoint(i))] = reinterpret_cast<void*>(&FkUnused);
        auto set = [this](const char* name, auto fn) { m_symbols[name] = reinterpret_cast<void*>(fn); };
        set("GetCategoryTitle", &FkTitle);
        set("Initialize", &FkInitialize);
        set("Finalize", &FkFinalize);
        set("SetLangStrings", &FkSetLang);
        set("SetBackupDir", &FkSetBackupDir);
        set("GetCategoryID", &FkCategory);
        set("GetGroupsCount", &FkCount0);
        set("GetEntriesCount", &FkCount1);
        set("GetEntryDescLinesCount", &FkCount2);
        set("GetEntryCommandsCount", &FkCount2);
        set("GetEntryCommandID_ONOFF", &FkOnOff);
        set("GetEntryCommandID_RegEdit", &FkCount2);
    }
    // After removal Symbol returns nullptr for the name, like a library without that export.
    void Remove(const char* name) { m_symbols.erase(name); }
    void* Symbol(const char* name) const override
    {
        const auto it = m_symbols.find(name);
        return it == m_symbols.end() ? nullptr : it->second;
    }
    // A fixed path; no file is opened.
    QString HostPath() const override { return QStringLiteral("/opt/plugins/fake64.dll"); }

private:
    std::map<std::string, void*> m_symbols;
};

class PlugHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gScript = {};
        gRec = {};
    }
    TFakeModule m_module;
};

} // namespace

TEST_F(PlugHandlerTest, TextTransferReadsOnlyWhatBothCallsAllow)
{
    struct Case
    {
        const char* name;
        TTitleScript script;
        std::u16string expected;
        int calls;
    };
    // 65535 units is the largest length a uint16_t can carry.
    const std::u16string full(65535, u'x');
    // Empty text: the sizing call reports 0 and no copying call follows. A length that grows after
    // sizing still yields only the sized text. A second length of 2 cuts "Hello" to "He". An inner
    // NUL ends the title. A cleared pointer still yields the whole text.
    const Case cases[] = {
        {"empty text: one call", {0, u"", 0, false}, u"", 1},
        {"plain text", {5, u"Hello", 5, false}, u"Hello", 2},
        {"length grows after sizing", {3, u"abc", 65535, false}, u"abc", 2},
        {"length shrinks", {5, u"Hello", 2, false}, u"He", 2},
        {"NUL inside", {5, std::u16string(u"ab\0cd", 5), 5, false}, u"ab", 2},
        {"buffer pointer moved", {4, u"Test", 4, true}, u"Test", 2},
        {"longest text", {65535, full, 65535, false}, full, 2},
    };
    TPlugHandler h;
    // Handler number 2 is passed to every entry point, as LastHandler shows.
    ASSERT_TRUE(h.Load(&m_module, 2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gScript = c.script;
        // Resetting the record for each case keeps counts from earlier cases out of the checks.
        gRec = {};
        const QString title = h.GetCategoryTitle();
        EXPECT_EQ(title.toStdU16String(), c.expected);
        EXPECT_EQ(gRec.Calls, c.calls);
        EXPECT_EQ(gRec.FirstBufferNull, 1);
        EXPECT_EQ(gRec.LastHandler, 2);
        // The second call gets the first call's length and room for it and a NUL.
        if (c.calls == 2) {
            EXPECT_EQ(gRec.SecondCallLength, c.script.FirstLength);
        }
    }
}

TEST_F(PlugHandlerTest, LoadNeedsEveryRequiredEntryPoint)
{
    struct Case
    {
        const char* missing;
        bool binds;
    };
    // Without any of the first four, Load fails; the last four are optional.
    const Case cases[] = {
        {"SetURL", false},
        {"StopScan", false},
        {"ClearEntries", false},
        {"GetCategoryIconPlugIndex", false},
        {"SetBackupDir", true},
        {"GetEntryCommandID_ONOFF", true},
        {"sProcIsCommandID_s", true},
        {"GetEntryCommandID_Edit", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        TFakeModule module;
        module.Remove(c.missing);
        gRec = {};
        {
            TPlugHandler h;
            EXPECT_EQ(h.Load(&module, 1), c.binds);
            // The handler number is stored even when binding fails, while hDLL and wsDLLFileName
            // are set only on success.
            EXPECT_EQ(h.iHandlerIndex, 1);
            EXPECT_EQ(h.hDLL, c.binds ? &module : nullptr);
            EXPECT_EQ(h.wsDLLFileName.isEmpty(), !c.binds);
        }
        // A handler that did not bind still says goodbye once.
        EXPECT_EQ(gRec.Finalize, 1);
    }
    // The table marks 25 entry points as required.
    int requiredCount = 0;
    for (std::size_t i = 0; i < kPlugEntryPointCount; ++i)
        requiredCount += PlugEntryPointRequired(TPlugEntryPoint(i)) ? 1 : 0;
    EXPECT_EQ(requiredCount, 25);
}

TEST_F(PlugHandlerTest, NoModuleOrNumberBelowOneChangesNothingAndCallsNothing)
{
    {
        TPlugHandler h;
        // A null module or a number below 1 makes Load fail before it stores anything: the number
        // stays -1 and hDLL stays null.
        EXPECT_FALSE(h.Load(nullptr, 1));
        EXPECT_FALSE(h.Load(&m_module, 0));
        EXPECT_EQ(h.iHandlerIndex, -1);
        EXPECT_EQ(h.hDLL, nullptr);
        // An unbound handler gives the defaults: category 0, group count -1, an empty title and a
        // false Initialize, and SetBackupDir is ignored.
        EXPECT_EQ(h.GetCategoryID(), 0);
        EXPECT_EQ(h.GetGroupsCount(), -1);
        EXPECT_TRUE(h.GetCategoryTitle().isEmpty());
        EXPECT_FALSE(h.Initialize(0));
        h.SetBackupDir(QStringLiteral("C:\\b"));
    }
    // No recorder ran, not even Finalize when the handler was destroyed.
    EXPECT_EQ(gRec.Calls + gRec.Finalize + gRec.Initialize + gRec.SetBackupDir, 0);
}

TEST_F(PlugHandlerTest, MissingOptionalEntryPointsGiveTheDefaults)
{
    for (const char* name : {"GetEntryCommandID_ONOFF", "GetEntryCommandID_RegEdit", "SetBackupDir"})
        m_module.Remove(name);
    TPlugHandler h;
    ASSERT_TRUE(h.Load(&m_module, 1));
    std::int32_t on = 7;
    std::int32_t off = 7;
    // Without the entry point the call returns false and sets both ids to -1, overwriting the
    // caller's 7s.
    EXPECT_FALSE(h.GetEntryCommandID_ONOFF(0, 0, on, off));
    EXPECT_EQ(on, -1);
    EXPECT_EQ(off, -1);
    // A call that reached a recorder would return 9, so -1 shows the call went nowhere.
    gRec.Count = 9;
    EXPECT_EQ(h.GetEntryCommandID_RegEdit(0, 0), -1);
    h.SetBackupDir(QStringLiteral("C:\\Backups"));
    EXPECT_EQ(gRec.SetBackupDir, 0);
}

TEST_F(PlugHandlerTest, CountsAreCappedAndTextsInAreNeverNull)
{
    TPlugHandler h;
    ASSERT_TRUE(h.Load(&m_module, 3));
    struct Case
    {
        std::int32_t reported, groups, entries, lines, commands;
    };
    // Reported counts above each limit are cut to the matching CVN_PLUG_MAX_ value, while zero and
    // negative counts pass through unchanged.
    const Case cases[] = {
        {2000000000, CVN_PLUG_MAX_GROUPS, CVN_PLUG_MAX_ENTRIES, CVN_PLUG_MAX_LINES, CVN_PLUG_MAX_COMMANDS},
        {0, 0, 0, 0, 0},
        {-5, -5, -5, -5, -5},
        {3, 3, 3, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported);
        gRec.Count = c.reported;
        EXPECT_EQ(h.GetGroupsCount(), c.groups);
        EXPECT_EQ(h.GetEntriesCount(0), c.entries);
        EXPECT_EQ(h.GetEntryDescLinesCount(0, 0), c.lines);
        EXPECT_EQ(h.GetEntryCommandsCount(0, 0), c.commands);
    }

    // Null QStrings reach the plug-in as empty strings, never as null pointers. The false result
    // is FkSetLang's 0.
    EXPECT_FALSE(h.SetLangStrings(QString(), QString()));
    EXPECT_FALSE(gRec.NullText);
    EXPECT_EQ(gRec.LangFile, u"");
    EXPECT_EQ(gRec.ProgName, u"");
    h.SetBackupDir(QString());
    EXPECT_FALSE(gRec.NullText);
    EXPECT_EQ(gRec.SetBackupDir, 1);
    EXPECT_TRUE(h.SetLangStrings(QStringLiteral("C:\\x.rmlan"), QStringLiteral("corvenna")) == false);
    EXPECT_EQ(gRec.LangFile, u"C:\\x.rmlan");
    EXPECT_EQ(gRec.ProgName, u"corvenna");
    // 40 plus handler number 3.
    EXPECT_EQ(h.GetCategoryID(), 43);
}

TEST(PlugHandlerSampleTest, TwoHandlersOfOneLibraryShareItsExports)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // Copied alone into a temporary folder, so LoadPlugModules finds exactly one library there.
    ASSERT_TRUE(QFile::copy(QStringLiteral(CVN_SAMPLE_PLUGIN_DIR "/sample64.dll"), tmp.path() + "/sample64.dll"));
    auto modules = LoadPlugModules(tmp.path(), nullptr);
    ASSERT_EQ(modules.size(), 1u);
    // stat reads a named counter kept by the sample library, and reset clears the counters before
    // the handlers run.
    auto stat = reinterpret_cast<int32_t (*)(const char*)>(modules[0]->Symbol("SampleStat"));
    auto reset = reinterpret_cast<void (*)()>(modules[0]->Symbol("SampleReset"));
    ASSERT_TRUE(stat && reset);
    reset();
    {
        TPlugHandler one;
        TPlugHandler two;
        ASSERT_TRUE(one.Load(modules[0].get(), 1));
        ASSERT_TRUE(two.Load(modules[0].get(), 2));
        // Without a machine, the file name is the host path.
        EXPECT_EQ(one.wsDLLFileName, tmp.path() + "/sample64.dll"); // no machine: the host path
        // Two handlers on one module get different answers, chosen by their handler numbers.
        EXPECT_EQ(one.GetCategoryID(), 7);
        EXPECT_EQ(two.GetCategoryID(), 3);
        EXPECT_EQ(one.GetCategoryTitle(), QStringLiteral("Startup programs"));
        EXPECT_EQ(two.GetCategoryTitle(), QStringLiteral("Browser helpers"));
        // Four text calls: two titles, each read with a sizing call and a copying call.
        EXPECT_EQ(stat("TextCalls"), 4);
        bool enabled = false;
        EXPECT_EQ(one.GetEntryCommandID_Caption(0, 0, 2, enabled), QStringLiteral("Switch off"));
        EXPECT_TRUE(enabled); // "Zeta updater" is on
        std::int32_t on = 0;
        std::int32_t off = 0;
        EXPECT_TRUE(one.GetEntryCommandID_ONOFF(0, 0, on, off));
        EXPECT_EQ(on, 1);
        EXPECT_EQ(off, 2);
        // CopyPlugIcon copies the icon out of the handle: 2 pixels wide, 4 pixels in all.
        const TPlugIconImage icon = CopyPlugIcon(one.GetEntryIcon(0, 0));
        EXPECT_EQ(icon.Width, 2);
        EXPECT_EQ(icon.Pixels.size(), 4u);
    }
    // Destroying each of the two handlers calls Finalize once.
    EXPECT_EQ(stat("Finalize"), 2);
}

TEST(PlugHandlerSampleTest, IconsOutsideTheLimitsAreNotCopied)
{
    const std::uint32_t pixels[4] = {1, 2, 3, 4};
    // Zero width, zero height, a width of 257, a height of 100000 and null pixels each give a null
    // copy, as does handle 0.
    const CvnPlugIcon cases[] = {
        {0, 1, pixels}, {1, 0, pixels}, {257, 1, pixels}, {1, 100000, pixels}, {1, 1, nullptr}};
    for (const CvnPlugIcon& icon : cases)
        EXPECT_TRUE(CopyPlugIcon(reinterpret_cast<CvnPlugIconHandle>(&icon)).IsNull());
    EXPECT_TRUE(CopyPlugIcon(0).IsNull());
    // 2 × 2 needs four pixels, which the array supplies.
    const CvnPlugIcon good{2, 2, pixels};
    EXPECT_EQ(CopyPlugIcon(reinterpret_cast<CvnPlugIconHandle>(&good)).Pixels,
              (std::vector<std::uint32_t>{1, 2, 3, 4}));
}
