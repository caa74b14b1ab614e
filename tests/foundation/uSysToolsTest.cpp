/*
 * Tests system helpers against a temporary machine: making and keeping a machine identifier,
 * expanding and listing environment variables, the admin check, and binding functions from shared
 * libraries. GetMachineID takes an optional store made of two lambdas, a reader and a writer, so
 * the tests can watch what is kept and how often it is written. The environment test must run in
 * order: set the host variable, reset, open the machine, and after the checks close the machine,
 * reset again and unset the variable.
 */
#include "foundation/uSysTools.h"

#include "foundation/uUnicodeStringList.h"
#include "platform/uEnvironment.h"
#include "platform/uMachine.h"
#include "support/uTempMachine.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace cvn;
using cvn::test::TTempMachine;

// Every identifier call passes this text; with an empty text no identifier is made at all, as the
// second test shows.
const QString kText = QStringLiteral("CVNTEST");

TEST(SysToolsTest, MachineIdIsRandomKeptAndWellFormed)
{
    // The store is a pair of lambdas: the first returns what is kept, the second keeps a new
    // identifier and counts the writes, so the test can prove that a valid kept identifier is read
    // back and not written again.
    QString kept;
    int writes = 0;
    const TMachineIdStore store{[&] { return kept; },
                                [&](const QString& id) {
                                    kept = id;
                                    ++writes;
                                }};
    QString id;
    GetMachineID(id, kText, store);
    EXPECT_TRUE(IsValidMachineID(id)) << id.toStdString();
    // A new identifier has 12 characters; the validity check also accepts the longer legacy form
    // tried below.
    EXPECT_EQ(id.size(), 12);
    EXPECT_EQ(kept, id);
    EXPECT_EQ(writes, 1);

    QString again;
    GetMachineID(again, kText, store);
    EXPECT_EQ(again, id) << "the kept identifier is used";
    EXPECT_EQ(writes, 1);

    // Identifiers written by older versions (up to 15 digits) stay.
    kept = "0A1B2C3D4E5F678";
    GetMachineID(again, kText, store);
    EXPECT_EQ(again, "0A1B2C3D4E5F678");

    // A damaged one is replaced.
    for (const QString bad : {"", "xyz", "0a1b2c3d4e5f", "0A1B2C3D4E5F6789", "0A1B 2C3D4E5F"}) {
        // Each bad value must be replaced: empty, not hex, lower case, 16 digits (one more than
        // the 15 allowed), and an embedded space. The new identifier is valid and is written back,
        // so `kept` equals it.
        kept = bad;
        GetMachineID(again, kText, store);
        EXPECT_TRUE(IsValidMachineID(again)) << bad.toStdString();
        EXPECT_EQ(kept, again);
    }

    // Two installations get different identifiers; nothing ties them to the disk.
    QSet<QString> seen;
    // Each of the 50 runs starts with an empty store, so a new identifier is made every time; 50
    // distinct results show it is random and not derived from the machine.
    for (int n = 0; n < 50; ++n) {
        QString other, store2;
        // A store built inline here shows the two-lambda form without the write counter.
        GetMachineID(other, kText, {[&] { return store2; }, [&](const QString& v) { store2 = v; }});
        seen.insert(other);
    }
    EXPECT_EQ(seen.size(), 50);

    // Without a store the identifier holds for the run.
    QString run1, run2;
    // Without a store both calls within the same run must return the same identifier.
    GetMachineID(run1, kText);
    GetMachineID(run2, kText);
    EXPECT_EQ(run1, run2);
    EXPECT_TRUE(IsValidMachineID(run1));
}

TEST(SysToolsTest, MachineIdIsMadeForItsTextAndNoneForAnEmptyOne)
{
    QString kept;
    const TMachineIdStore store{[&] { return kept; }, [&](const QString& id) { kept = id; }};
    // The output starts out non-empty to show that an empty text clears it rather than leaving the
    // old value.
    QString id = "stale";
    GetMachineID(id, QString(), store);
    EXPECT_TRUE(id.isEmpty());
    EXPECT_TRUE(kept.isEmpty()) << "nothing is kept without a text";
    // The first call with a text makes and keeps an identifier; the second only reads it back.
    GetMachineID(id, kText, store);
    QString again;
    GetMachineID(again, kText, store);
    EXPECT_TRUE(IsValidMachineID(id));
    EXPECT_EQ(again, id) << "the same machine and the same text give the same identifier";
}

TEST(SysToolsTest, EnvironmentOfTheMachine)
{
    // The host's SystemRoot differs from the machine's, so the expansion below proves the
    // machine's value is used and not the host's.
    qputenv("SystemRoot", "Z:\\host");
    // Reset before the machine opens and again after it closes, so that no environment carries
    // over from or into other tests.
    ResetMachineEnvironment();
    TTempMachine m;
    // This registry text adds MyVar to the machine's Session Manager environment key.
    m.System(R"reg([System\\CurrentControlSet\\Control\\Session Manager\\Environment] 1700000000
"MyVar"="mine"
)reg")
        .Open();
    EXPECT_EQ(ExpandEnvStrW("%SystemRoot%\\system32"), "C:\\windows\\system32");
    // The embedded NUL ends the input, so "tail" never reaches the expansion.
    EXPECT_EQ(ExpandEnvStrW(QStringLiteral("%MYVAR%") + QChar(u'\0') + QStringLiteral("tail")), "mine")
        << "the text ends at its first NUL";
    EXPECT_EQ(ExpandEnvStrW(""), "");
    EXPECT_EQ(ExpandEnvStrW("plain text"), "plain text");
    // Name lookup ignores case: "myvar" finds MyVar.
    EXPECT_EQ(GetEnvVarW("myvar"), "mine");
    EXPECT_EQ(GetEnvVarW("NotSet"), "");

    TWStrList names;
    // The stale entry must be gone afterwards, which shows the list is replaced rather than
    // appended to.
    names.Add("stale");
    GetEnvVarNames(&names);
    EXPECT_EQ(names.IndexOfText("stale"), -1);
    EXPECT_GE(names.IndexOfText("MyVar"), 0);
    EXPECT_GE(names.IndexOfText("SystemRoot"), 0);
    // Names starting with '=' must not appear in the list.
    for (int i = 0; i < names.GetCount(); ++i)
        EXPECT_FALSE(names.Strings(i).startsWith('=')) << "no hidden per-drive entries";
    // A null list must be accepted without effect.
    GetEnvVarNames(static_cast<TWStrList*>(nullptr));

    // InitSysTools sets the UserIsAdmin global, which must agree with a direct check.
    InitSysTools();
    EXPECT_EQ(UserIsAdmin, CheckUserIsAdmin());
    // Teardown order: close the machine, reset the environment, then drop the host variable, so
    // later tests start clean.
    TMachine::Close();
    ResetMachineEnvironment();
    qunsetenv("SystemRoot");
}

TEST(SysToolsTest, LoadLibFuncBindsAndFreesWhatItLoaded)
{
    // A function that is there: the library is loaded into the handle and the function bound.
    TLibHandle lib = nullptr;
    void* proc = nullptr;
    // libm's cos is bound and called through a double(double) pointer; cos(0) = 1 proves the right
    // symbol was bound.
    ASSERT_TRUE(LoadLibFunc(QStringLiteral("libm.so.6"), lib, "cos", proc));
    ASSERT_NE(lib, nullptr);
    ASSERT_NE(proc, nullptr);
    EXPECT_DOUBLE_EQ(reinterpret_cast<double (*)(double)>(proc)(0.0), 1.0);

    // A handle the caller brought is looked in and kept when the function is missing.
    const TLibHandle kept = lib;
    // With a non-null handle the library name is not used; the handle is searched, and on a miss
    // the handle stays while proc is cleared.
    EXPECT_FALSE(LoadLibFunc(QStringLiteral("ignored, the handle is given"), lib, "NoSuchFunctionAnywhere", proc));
    EXPECT_EQ(lib, kept);
    EXPECT_EQ(proc, nullptr);
    // FreeLib releases the handle and sets it to null, so a second call sees null and does
    // nothing.
    FreeLib(lib);
    EXPECT_EQ(lib, nullptr);
    FreeLib(lib); // nothing for a null handle

    // A library this call loaded for a missing function is freed again; a missing library binds nothing.
    struct TCase
    {
        const char* lib;
        const char* proc;
    };
    // Four failures: an existing library without the function, a missing library, an empty library
    // name, and an empty function name.
    for (const TCase& c : {TCase{"libm.so.6", "NoSuchFunctionAnywhere"}, TCase{"libNoSuchLibraryAnywhere.so", "cos"},
                           TCase{"", "cos"}, TCase{"libm.so.6", ""}}) {
        lib = nullptr;
        // proc is preset to a non-null sentinel so that clearing it on failure can be seen; lib
        // starts null, so any library this call loaded must be freed and lib left null.
        proc = reinterpret_cast<void*>(1);
        EXPECT_FALSE(LoadLibFunc(QString::fromLatin1(c.lib), lib, c.proc, proc)) << c.lib << " " << c.proc;
        EXPECT_EQ(lib, nullptr) << c.lib << " " << c.proc;
        EXPECT_EQ(proc, nullptr) << c.lib << " " << c.proc;
    }
}
