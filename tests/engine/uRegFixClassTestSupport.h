#pragma once
// Shared pieces of the engine object's tests: a machine whose program folder (drive P:) holds an
// enciphered definitions file, the scan road as a page runs it, and one-line forms of entries.

#include "engine/analyz_reg_common.h"
#include "engine/uEntries.h"
#include "engine/uFilePathCheckW.h"
#include "engine/uRegFixClass.h"
#include "foundation/uCryptedIniFile.h"
#include "foundation/uOSInfo.h"
#include "foundation/uSynchronize.h"
#include "platform/uEnvironment.h"
#include "platform/uMachine.h"
#include "support/uTempMachine.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace cvn::test {

/// Writes `iniText` enciphered with the default key as `folder`/excluded.def.
inline bool WriteDefinitions(const QString& folder, const QString& iniText)
{
    QFile f(folder + QStringLiteral("/excluded.def"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(EncipherBytes(kDefFileKeyDefault, iniText.toUtf8())) >= 0;
}

inline const QString MinimalDefinitions = QStringLiteral("[main]\r\nVersion=7\r\n");

/// What the hooks of one scan saw.
struct TScanOutcome
{
    bool regFinished = false;
    bool dirFinished = false;
    int mutexFound = 0;
    int warnings = 0;
    QStringList errors;
};

/// A small machine with broken entries in three categories (paths, runs, shrdlls), a program
/// folder on drive P: with a definitions file, and an engine on it.
class TEngineMachine
{
public:
    TEngineMachine()
    {
        m.System(R"([Software\\Microsoft\\Windows\\CurrentVersion\\Run] 1700000000
"Good"="C:\\Program Files\\Good\\good.exe"
"Gone"="C:\\Program Files\\Gone\\gone.exe"
[Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs] 1700000000
"C:\\Program Files\\Gone\\shared.dll"=dword:00000001
[Software\\Tool] 1700000000
"Doc"="C:\\Program Files\\Good\\readme.txt"
"Log"="C:\\Program Files\\Good\\missing.log"
)")
            .User(R"([Software\\Tool] 1700000000
"Recent"="C:\\Docs\\gone.txt"
)")
            .File(QStringLiteral("Program Files/Good/good.exe"))
            .File(QStringLiteral("Program Files/Good/readme.txt"), "text")
            .File(QStringLiteral("Archive/gone.exe"))
            .File(QStringLiteral("windows/system32/kernel32.dll"));
        EXPECT_TRUE(program.isValid());
        m.Drive('p', program.path());
    }

    /// Writes the definitions, opens the machine and makes the engine.
    TRegFixClass& Open(const QString& definitions = MinimalDefinitions)
    {
        if (!definitions.isNull()) {
            EXPECT_TRUE(WriteDefinitions(program.path(), definitions));
        }
        m.Open();
        engine = std::make_unique<TRegFixClass>(QStringLiteral("P:\\"), QStringLiteral("excluded.def"),
                                                QByteArray(kDefFileKeyDefault), QStringLiteral("Corvenna"));
        Bind();
        return *engine;
    }

    /// Binds the hooks that record into `outcome`.
    void Bind()
    {
        TRegFixClass& e = *engine;
        e.OnRegScanFinished = [this](TRegFixClass*) { outcome.regFinished = true; };
        e.OnDirScanFinished = [this](TRegFixClass*) { outcome.dirFinished = true; };
        e.OnScanMutexFound = [this](TRegFixClass*) { ++outcome.mutexFound; };
        e.OnErrorMessage = [this](const QString& t) { outcome.errors << t; };
    }

    /// The road of a scan: settings, exclusions, counting, registry pass, then the folder pass
    /// when `folders` and a category of it holds checked entries. False when a wait timed out.
    bool Scan(TEntryTypeSet categories, bool folders = false, bool loadSettings = true)
    {
        TRegFixClass& e = *engine;
        outcome = TScanOutcome();
        e.ScanFor = categories;
        if (loadSettings)
            (void)e.LoadScanSettings(exclusions);
        e.LoadExcludedRegEntriesFromSettings(exclusions);
        e.FillAnalyseKeys();
        e.StartCountReg();
        e.procStartCountDirs();
        if (!e.UseRegThreads && !WaitPumping([&e] { return !e.IsCountRegRunning(); }, 60000))
            return false;
        e.DoScanReg();
        if (!WaitPumping([this] { return outcome.regFinished; }, 60000))
            return false;
        if (folders && e.HasFolderPassEntries()) {
            e.DoScanDirs();
            if (!WaitPumping([this] { return outcome.dirFinished; }, 60000))
                return false;
        }
        return WaitPumping([&e] { return !e.IsCountRegRunning() && !e.IsCountDirsRunning(); }, 60000);
    }

    /// "prefix<TAB>key<TAB>value<TAB>checked" of every entry, sorted.
    QStringList Lines() const
    {
        QStringList out = ListedLines();
        out.sort();
        return out;
    }

    /// The same lines in the order of the engine's lists.
    QStringList ListedLines() const
    {
        QStringList out;
        for (int c = 0; c < EntryTypeCount; ++c)
            if (const TEntries* list = engine->EntryList(TEntryType(c)))
                for (void* p : *list)
                    out << Line(static_cast<const TEntry*>(p));
        return out;
    }

    static QString Line(const TEntry* e)
    {
        return QStringList{CategoryPrefix(e->EntryType), RootKeyToNameW(e->RootKey) + u'\\' + e->KeyPath, e->ValueName,
                           e->Checked ? QStringLiteral("checked") : QStringLiteral("-")}
            .join(u'\t');
    }

    ~TEngineMachine()
    {
        engine.reset();
        ClearUserHives();
    }

    TTempMachine m;
    QTemporaryDir program;
    std::unique_ptr<TRegFixClass> engine;
    /// The user's exclusions storage a scan reads; none when null.
    TNTSettingsStorageW* exclusions = nullptr;
    TScanOutcome outcome;
};

/// Checks every listed entry with its default correction, as "fix --all" does.
inline void CheckEveryEntryAsFixAll(TRegFixClass& e)
{
    for (int c = 0; c < EntryTypeCount; ++c)
        for (void* p : *e.EntryList(TEntryType(c))) {
            auto* entry = static_cast<TEntry*>(p);
            e.SetEntryChecked(entry, true);
            SelectEntryDefaultCorrection(entry);
        }
}

/// A key's header line in a hive file's text, its path escaped as Wine writes it.
inline QString Wine(const QString& path)
{
    QString escaped = path;
    escaped.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    return u'[' + escaped + QStringLiteral("] 1700000000\n");
}

/// A text value's line in a hive file's text (`name` empty: the default value), escaped as Wine writes it.
inline QString Sz(const QString& name, const QString& data)
{
    QString d = data;
    d.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    d.replace(QStringLiteral("\""), QStringLiteral("\\\""));
    return (name.isEmpty() ? QStringLiteral("@") : u'"' + name + u'"') + QStringLiteral("=\"") + d +
           QStringLiteral("\"\n");
}

/// What a fix of every listed entry did.
struct TFixOutcome
{
    TFixRunResult result;
    QStringList failures;
    QStringList takenAlong;
};

/// Checks every entry as "fix --all" does and fixes them with the undo file `undo`: the run's result, the
/// failures told and the keys taken along.
inline TFixOutcome FixAll(TRegFixClass& e, const QString& undo)
{
    CheckEveryEntryAsFixAll(e);
    TFixOutcome o;
    TFixCallbacks callbacks;
    callbacks.EntryFailed = [&o](const TEntry* entry, const QString& why) {
        o.failures << TEngineMachine::Line(entry) + QStringLiteral(": ") + why;
    };
    callbacks.KeyTakenAlong = [&o](HKEY root, const QString& path) {
        o.takenAlong << RootKeyToNameW(root) + u'\\' + path;
    };
    (void)e.FixCheckedEntries(undo, true, o.result, callbacks);
    return o;
}

/// A user's hive file as Wine writes it, holding `keys` (hive text lines).
inline QByteArray UserHiveText(const QString& sid, const QString& keys)
{
    return (QStringLiteral("WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\") + sid +
            QStringLiteral("\n\n#arch=win64\n\n") + keys)
        .toUtf8();
}

/// The page's road with "Scan the registry of all users": the users' hives backed up and loaded, then
/// the scan of `categories` (which unloads them). False when any step failed or a hive stayed loaded.
inline bool ScanAllUsers(TEngineMachine& t, TEntryTypeSet categories)
{
    TRegFixClass& e = *t.engine;
    e.LoadScanUserHives = true;
    const bool loaded =
        e.ReadListHivesToLoad() && e.BackupLoadedHives(QStringLiteral("C:\\hivebackups")) && e.LoadHives();
    const bool scanned = t.Scan(categories);
    return loaded && scanned && !e.HivesLoaded();
}

inline TEntryTypeSet FixtureCategories()
{
    return TEntryTypeSet{TEntryType::etInvalidPath, TEntryType::etRunEntries, TEntryType::etInvalidSharedDLL};
}

} // namespace cvn::test
