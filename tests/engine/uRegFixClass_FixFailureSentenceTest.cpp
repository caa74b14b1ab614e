// The reasons a fix gives for an entry it left as it was, as the page and the saved file tell them: a
// sentence that names the key (with its root, spelt as listed) or the value, and why; never a routine's
// name, never a doubled backslash.
#include "engine/uRegFixClass.h"

#include "engine/uEntries.h"
#include "platform/uWinReg.h"

#include <gtest/gtest.h>

namespace cvn::test {
namespace {

TEST(FixFailureSentence, TellsWhichKeyOrValueWasNotChangedAndWhy)
{
    TEntry value;
    value.RootKey = HKEY_LOCAL_MACHINE;
    value.KeyPath = QStringLiteral("Software\\App Paths\\aup.exe");
    value.ValueName = QStringLiteral("Path");
    value.ValueData = QStringLiteral("C:\\GoneFolder");
    TEntry key;
    key.RootKey = HKEY_CURRENT_USER;
    key.KeyPath = QStringLiteral("Software\\Oldware");
    const QString aup = QStringLiteral("\"HKEY_LOCAL_MACHINE\\Software\\App Paths\\aup.exe\"");
    struct TCase
    {
        const TEntry* entry;
        QString why;
        QString sentence;
    };
    const TCase cases[] = {
        {&value,
         QStringLiteral("RegDeleteKey: the key \"software\\app paths\\aup.exe\" is not deleted: the exclusion "
                        "\"HKEY_LOCAL_MACHINE\\software\\app paths\\aup.exe\\sub\\\\keep\\\" covers what it holds"),
         QStringLiteral("The key ") + aup +
             QStringLiteral(" was not deleted: the exclusion of the value \"keep\" of the key "
                            "\"HKEY_LOCAL_MACHINE\\software\\app paths\\aup.exe\\sub\" covers what it holds.")},
        {&value, QStringLiteral("RegDeleteValue: key value deletion failed: \"Software\\App Paths\\aup.exe | Path\""),
         QStringLiteral("The value \"Path\" of the key ") + aup + QStringLiteral(" could not be deleted.")},
        {&value, QStringLiteral("RegDeleteKey: can't open key \"Software\\App Paths\\aup.exe\""),
         QStringLiteral("The key ") + aup + QStringLiteral(" could not be opened for writing.")},
        {&value,
         QStringLiteral("RegReplaceValue: value \"Path\" exists already in key \"Software\\App Paths\\aup.exe\""),
         QStringLiteral("The value \"Path\" was not renamed, because the key ") + aup +
             QStringLiteral(" holds a value of that name already.")},
        {&value, QStringLiteral("RegReplaceDataStr: value \"Software\\App Paths\\aup.exe | \" cannot be read"),
         QStringLiteral("The default value of the key ") + aup + QStringLiteral(" could not be read.")},
        // A reason about the entry itself, and one about another key: the entry comes first.
        {&value, QStringLiteral("its change was not found done"),
         QStringLiteral("The value \"Path\" of the key ") + aup +
             QStringLiteral(" was not changed: its change was "
                            "not found done.")},
        {&key, QStringLiteral("TakeAlongEmptied: key deletion failed: \"Software\\Classes\\XaFile\""),
         QStringLiteral("The key \"HKEY_CURRENT_USER\\Software\\Oldware\" was not changed: the key "
                        "\"Software\\Classes\\XaFile\" could not be deleted.")},
        {&key, QStringLiteral("the value changed since the scan\n"),
         QStringLiteral("The key \"HKEY_CURRENT_USER\\Software\\Oldware\" was not changed: the value changed since "
                        "the scan.")},
        // A name holding "%" and digits is copied as it stands.
        {&value, QStringLiteral("RegDeleteValue: key value deletion failed: \"Software\\App Paths\\aup.exe | %2%k\""),
         QStringLiteral("The value \"%2%k\" of the key ") + aup + QStringLiteral(" could not be deleted.")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.why.toStdString());
        const QString said = FixFailureSentence(c.entry, c.why);
        EXPECT_EQ(said, c.sentence);
        EXPECT_FALSE(said.contains(QStringLiteral("\\\\"))) << said.toStdString();
        for (const char* routine : {"RegDelete", "RegReplace", "TakeAlong"})
            EXPECT_FALSE(said.contains(QLatin1String(routine))) << said.toStdString();
    }
}

} // namespace
} // namespace cvn::test
