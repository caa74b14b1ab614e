// The text export of the found entries: the layout of the file, the status filter, categories
// without entries, and a file that cannot be written.

#include "uRegFixClassTestSupport.h"

#include "engine/uEntriesGroups.h"
#include "platform/uWinFiles.h"

#include <QFile>

using namespace cvn;
using namespace cvn::test;
using enum TEntryType;

namespace {

QString ReadUtf16(const QString& hostPath)
{
    QFile f(hostPath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    // Taken as it stands, byte-order mark included (little-endian on this host).
    return QString(reinterpret_cast<const QChar*>(b.constData()), b.size() / 2);
}

class RegFixExport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        e = &t.Open();
        e->OnGroupCategoryCaption = [](QString& s, TEntryType c) { s = QStringLiteral("Cat%1").arg(int(c)); };
        e->OnGetCorrectionText = [](QString& s, TCorrectionTypeDescr k) {
            s = k == TCorrectionTypeDescr::tcsDeleteSimpl ? QStringLiteral("Delete %s")
                                                          : QStringLiteral("K%1").arg(int(k));
        };
        e->OnGetErrorDescription = [](QString& s, TEntryType, TErrorType k) {
            s = k == TErrorType::itInvalidFilePath ? QStringLiteral("Missing: %s = %s") : QString();
        };
        e->FillGroupCaptions();
        e->FillCorrectionStrings();
        e->procFillInvalidEntriesErrorDescriptions();
        ASSERT_TRUE(t.Scan(TEntryTypeSet{etRunEntries}));
    }

    QString Export(std::uint8_t flags)
    {
        EXPECT_TRUE(e->SaveEntriesToTextFile(flags, QStringLiteral("C:\\export.txt"), QStringLiteral("Header")));
        return ReadUtf16(t.m.HostPath(QStringLiteral("drive_c/export.txt")));
    }

    TEngineMachine t;
    TRegFixClass* e = nullptr;
};

TEST_F(RegFixExport, LayoutOfTheFile)
{
    const QString text = Export(0);
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 16);
    EXPECT_EQ(lines[0], QChar(0xFEFF) + QStringLiteral("Header"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("List of entries. Saved: ")));
    EXPECT_EQ(lines[2], QStringLiteral("Status: any; "));
    EXPECT_EQ(lines[3], QString(47, u'='));
    EXPECT_EQ(lines[4], QStringLiteral(" *** Cat9 ***  Total found entries: 1"));
    EXPECT_EQ(lines[5], QString());
    EXPECT_EQ(lines[6], QStringLiteral(
                            "0     Key: \"[HKEY_LOCAL_MACHINE] \\software\\microsoft\\windows\\currentversion\\run\""));
    EXPECT_EQ(lines[7], QStringLiteral("Missing: Gone = C:\\Program Files\\Gone\\gone.exe"));
    EXPECT_EQ(lines[8], QStringLiteral("Invalid value: C:\\Program Files\\Gone\\gone.exe"));
    EXPECT_EQ(lines[9], QStringLiteral("Correction: \"Delete Gone\""));
    EXPECT_EQ(lines[10], QStringLiteral("Status: found"));
    EXPECT_EQ(lines[11], QStringLiteral("Risk Level is: Safe"));
    EXPECT_EQ(lines[12], QStringLiteral("Correction: [0] \"K2\""));
    EXPECT_EQ(lines[13], QStringLiteral("Correction: [1] \"Delete Gone\""));
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n\r\n\r\n")));
}

TEST_F(RegFixExport, StatusFlagsChooseEntriesAndKeepTheirPositions)
{
    e->ScanFor = TEntryTypeSet{etInvalidPath, etRunEntries};
    TEntries& list = *e->EntryList(etInvalidPath);
    for (auto status : {TEntryCheckStatus::csFound, TEntryCheckStatus::csNeedCheck, TEntryCheckStatus::csCheckFailed}) {
        TEntry* entry = list.AddNewEntry();
        entry->EntryType = etInvalidPath;
        InitEntry(entry, HKEY_CURRENT_USER, QString(), QStringLiteral("Software\\S%1").arg(int(status)), QString(),
                  QString(), QString(), QString(), QString(), ieRootKey | ieKeyPath);
        entry->CheckStatus = status;
    }
    const QString text = Export(0b1010);
    EXPECT_TRUE(text.contains(QStringLiteral("\r\nStatus: need check; check failed; \r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral(
        " *** Cat0 ***  Total found entries: 3\r\n\r\n1     Key: \"[HKEY_CURRENT_USER] \\Software\\S1\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("\r\n2     Key: \"[HKEY_CURRENT_USER] \\Software\\S3\"")));
    EXPECT_FALSE(text.contains(QStringLiteral("S0\""))) << "an entry whose status is not asked for is left out";
    EXPECT_TRUE(text.contains(QStringLiteral(" *** Cat9 ***  Total found entries: 1\r\n\r\n\r\n")))
        << "a category without chosen entries still has its lines";
    // Bits that name no state choose nothing: the file says "any" and holds every entry.
    const QString any = Export(0xF0);
    EXPECT_TRUE(any.contains(QStringLiteral("\r\nStatus: any; \r\n")));
    EXPECT_TRUE(any.contains(QStringLiteral("S0\"")) && any.contains(QStringLiteral("S1\"")) &&
                any.contains(QStringLiteral("S3\"")));
}

TEST_F(RegFixExport, WithoutCategoriesOnlyTheHeaderAndDate)
{
    e->ScanFor.Clear();
    const QString text = Export(0);
    EXPECT_EQ(text.count(QStringLiteral("\r\n")), 2);
    QString body;
    EXPECT_FALSE(e->SaveEntriesToStringW(0, body));
}

TEST_F(RegFixExport, AFileThatCannotBeWrittenIsFalseAndLeavesTheOldOne)
{
    t.m.Folder(QStringLiteral("ro"));
    ASSERT_TRUE(e->SaveEntriesToTextFile(0, QStringLiteral("C:\\ro\\old.txt"), QStringLiteral("Old")));
    QFile::setPermissions(t.m.HostPath(QStringLiteral("drive_c/ro/old.txt")), QFile::ReadOwner);
    EXPECT_FALSE(e->SaveEntriesToTextFile(0, QStringLiteral("C:\\ro\\old.txt"), QStringLiteral("New")));
    EXPECT_TRUE(ReadUtf16(t.m.HostPath(QStringLiteral("drive_c/ro/old.txt")))
                    .startsWith(QChar(0xFEFF) + QStringLiteral("Old")));
    EXPECT_FALSE(e->SaveEntriesToTextFile(0, QStringLiteral("C:\\missing\\x.txt"), QStringLiteral("New")));
}

} // namespace
