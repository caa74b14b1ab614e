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

// Returns an empty string when the file cannot be opened, so a missing export fails the later text
// checks instead of stopping the test. The bytes are taken as UTF-16 code units by halving the
// size, and an odd last byte is dropped.
QString ReadUtf16(const QString& hostPath)
{
    QFile f(hostPath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    // Taken as it stands, byte-order mark included (little-endian on this host).
    return QString(reinterpret_cast<const QChar*>(b.constData()), b.size() / 2);
}

// Each test gets a freshly opened machine whose engine has fixed caption, correction and
// description texts, scanned for run entries only, so its one finding is the run entry "Gone".
class RegFixExport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        e = &t.Open();
        // A caption is "Cat" plus the category's number; the run entries' section therefore reads
        // " *** Cat9 ***".
        e->OnGroupCategoryCaption = [](QString& s, TEntryType c) { s = QStringLiteral("Cat%1").arg(int(c)); };
        // Only the simple deletion gets a text with a "%s" slot, which the value name fills
        // ("Delete Gone"). Every other kind reads "K" plus its number, such as "K2".
        e->OnGetCorrectionText = [](QString& s, TCorrectionTypeDescr k) {
            s = k == TCorrectionTypeDescr::tcsDeleteSimpl ? QStringLiteral("Delete %s")
                                                          : QStringLiteral("K%1").arg(int(k));
        };
        // Only a missing file path gets a description; its two slots take the value name and the
        // data, giving "Missing: Gone = C:\Program Files\Gone\gone.exe". Every other error has an
        // empty text.
        e->OnGetErrorDescription = [](QString& s, TEntryType, TErrorType k) {
            s = k == TErrorType::itInvalidFilePath ? QStringLiteral("Missing: %s = %s") : QString();
        };
        // The fills run after the hooks are set, so the captions and texts they store come from
        // the hooks above.
        e->FillGroupCaptions();
        e->FillCorrectionStrings();
        e->procFillInvalidEntriesErrorDescriptions();
        ASSERT_TRUE(t.Scan(TEntryTypeSet{etRunEntries}));
    }

    // The flags are the status filter. The file is written inside the machine as C:\export.txt and
    // read back from the host folder of drive C; a failed save is recorded without stopping the
    // test, and the read then finds nothing or an older file.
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
    // The file breaks lines with CR LF, so splitting on it gives one list item per line.
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 16);
    // The byte-order mark comes first because ReadUtf16 keeps it.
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
    // Three CR LF pairs close the file.
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n\r\n\r\n")));
}

TEST_F(RegFixExport, StatusFlagsChooseEntriesAndKeepTheirPositions)
{
    // The invalid-path category is added, so its three hand-made entries get a section of their
    // own.
    e->ScanFor = TEntryTypeSet{etInvalidPath, etRunEntries};
    TEntries& list = *e->EntryList(etInvalidPath);
    for (auto status : {TEntryCheckStatus::csFound, TEntryCheckStatus::csNeedCheck, TEntryCheckStatus::csCheckFailed}) {
        TEntry* entry = list.AddNewEntry();
        entry->EntryType = etInvalidPath;
        // With found, need check and check failed as statuses 0, 1 and 3, the keys are S0, S1 and
        // S3.
        InitEntry(entry, HKEY_CURRENT_USER, QString(), QStringLiteral("Software\\S%1").arg(int(status)), QString(),
                  QString(), QString(), QString(), QString(), ieRootKey | ieKeyPath);
        entry->CheckStatus = status;
    }
    // Each bit chooses the status of its position: 0b1010 sets bits 1 and 3, so need check and
    // check failed are saved and S0 (found) is not.
    const QString text = Export(0b1010);
    EXPECT_TRUE(text.contains(QStringLiteral("\r\nStatus: need check; check failed; \r\n")));
    // The header counts the entries saved under it.
    EXPECT_TRUE(text.contains(QStringLiteral(
        " *** Cat0 ***  Total found entries: 2\r\n\r\n1     Key: \"[HKEY_CURRENT_USER] \\Software\\S1\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("\r\n2     Key: \"[HKEY_CURRENT_USER] \\Software\\S3\"")));
    EXPECT_FALSE(text.contains(QStringLiteral("S0\""))) << "an entry whose status is not asked for is left out";
    EXPECT_FALSE(text.contains(QStringLiteral("Cat9"))) << "a category without chosen entries has no section";
    // One separator line means the header block is written once, however many sections follow.
    EXPECT_EQ(text.count(QString(47, u'=')), 1);
    // Bits that name no state choose nothing: the file says "any" and holds every entry.
    const QString any = Export(0xF0);
    EXPECT_TRUE(any.contains(QStringLiteral("\r\nStatus: any; \r\n")));
    EXPECT_TRUE(any.contains(QStringLiteral("S0\"")) && any.contains(QStringLiteral("S1\"")) &&
                any.contains(QStringLiteral("S3\"")));
    EXPECT_TRUE(any.contains(QStringLiteral(" *** Cat0 ***  Total found entries: 3\r\n")));
    EXPECT_TRUE(any.contains(QStringLiteral(" *** Cat9 ***  Total found entries: 1\r\n")));
    // A selection no entry is in: the states line and no section.
    QString none;
    // Bit 2 is check OK, which no entry has: the result is false and holds only the states line.
    EXPECT_FALSE(e->SaveEntriesToStringW(0b0100, none));
    EXPECT_EQ(none, QStringLiteral("Status: check OK; \r\n"));
}

TEST_F(RegFixExport, WithoutCategoriesOnlyTheHeaderAndDate)
{
    e->ScanFor.Clear();
    const QString text = Export(0);
    // With no category chosen, the file holds just the header line and the date line, each ended
    // by CR LF.
    EXPECT_EQ(text.count(QStringLiteral("\r\n")), 2);
    QString body;
    EXPECT_FALSE(e->SaveEntriesToStringW(0, body));
}

TEST_F(RegFixExport, AFileThatCannotBeWrittenIsFalseAndLeavesTheOldOne)
{
    t.m.Folder(QStringLiteral("ro"));
    ASSERT_TRUE(e->SaveEntriesToTextFile(0, QStringLiteral("C:\\ro\\old.txt"), QStringLiteral("Old")));
    // The file is made readable by its owner only, so the next save of the same path cannot write
    // it.
    QFile::setPermissions(t.m.HostPath(QStringLiteral("drive_c/ro/old.txt")), QFile::ReadOwner);
    EXPECT_FALSE(e->SaveEntriesToTextFile(0, QStringLiteral("C:\\ro\\old.txt"), QStringLiteral("New")));
    EXPECT_TRUE(ReadUtf16(t.m.HostPath(QStringLiteral("drive_c/ro/old.txt")))
                    .startsWith(QChar(0xFEFF) + QStringLiteral("Old")));
    // A folder that does not exist also makes the save false.
    EXPECT_FALSE(e->SaveEntriesToTextFile(0, QStringLiteral("C:\\missing\\x.txt"), QStringLiteral("New")));
}

// The value line is worded as the result list draws it: a name in front of data that had none (the
// given name of the default value for an unnamed one), no " = " after a name without data, a colon
// after a title that has no place for the name.
TEST(ValueLineParts, ShapedAsTheListDrawsThem)
{
    TEntry named;
    named.ValueName = QStringLiteral("Path");
    TEntry unnamed;
    struct TCase
    {
        const TEntry* entry;
        TErrorDescriptionRec in;
        QString line;
    };
    auto rec = [](const char* prefix, const char* name, const char* middle, const char* value, const char* suffix) {
        TErrorDescriptionRec d;
        d.Prefix = QString::fromUtf8(prefix);
        d.NamePart = QString::fromUtf8(name);
        d.Middle = QString::fromUtf8(middle);
        d.ValuePart = QString::fromUtf8(value);
        d.Suffix = QString::fromUtf8(suffix);
        return d;
    };
    // A suffix of " =" without a name gets the name moved in front of the data ("Path", or "(Std)"
    // for an unnamed value). A title without a slot for the name gets a colon before it. A null
    // entry leaves the parts as given.
    const TCase cases[] = {
        {&named, rec("Missing file: ", "", "", "C:\\x.exe", " ="), QStringLiteral("Missing file: Path = C:\\x.exe")},
        {&unnamed, rec("Missing file: ", "", "", "C:\\x.exe", "="), QStringLiteral("Missing file: (Std) = C:\\x.exe")},
        {&named, rec("Bad name: ", "Path", " = ", "", ""), QStringLiteral("Bad name: Path")},
        {&unnamed, rec("Empty default value", "(Std)", "", "", ""), QStringLiteral("Empty default value: (Std)")},
        {&named, rec("Empty value:", "Path", "", "", ""), QStringLiteral("Empty value: Path")},
        {&named, rec("Missing: ", "Path", " = ", "C:\\x.exe", ""), QStringLiteral("Missing: Path = C:\\x.exe")},
        {nullptr, rec("Missing file: ", "", "", "C:\\x.exe", " ="), QStringLiteral("Missing file: C:\\x.exe =")},
    };
    for (const TCase& c : cases) {
        const TErrorDescriptionRec d = ShapeValueLineParts(c.in, c.entry, QStringLiteral("(Std)"));
        // The five parts are joined in the order the line shows them.
        EXPECT_EQ(d.Prefix + d.NamePart + d.Middle + d.ValuePart + d.Suffix, c.line);
    }
}

// The export words: the default value's name in the value line, and each entry's reason, on one
// line under its label after the check state; an entry without a reason has no such line.
TEST_F(RegFixExport, WordsGiveTheDefaultNameAndEachReason)
{
    TEntries& list = *e->EntryList(etRunEntries);
    ASSERT_EQ(list.GetCount(), 1);
    TEntry* gone = static_cast<TEntry*>(*list.begin());
    // A description that shows the data of an unnamed value without a place for its name.
    gone->ValueName.clear();
    gone->Description = {};
    gone->Description.Title = QStringLiteral("Missing file: %s =");
    gone->Description.Prefix = QStringLiteral("Missing file: ");
    gone->Description.ValuePart = gone->ValueData;
    gone->Description.Suffix = QStringLiteral(" =");
    gone->Description.Filled = true;
    TEntryExportWords words;
    words.DefaultName = QStringLiteral("(Std)");
    words.ReasonLabel = QStringLiteral("Why: ");
    words.ReasonOf = [gone](const TEntry* entry) {
        // The reason has a leading blank and both CR LF and LF breaks; the export trims it and
        // joins its lines with single spaces.
        return entry == gone ? QStringLiteral(" the key was busy\r\nand stayed\n") : QString();
    };
    QString text;
    ASSERT_TRUE(e->EntryToStringW(gone, text, words));
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 7);
    EXPECT_EQ(lines[1], QStringLiteral("Missing file: (Std) = C:\\Program Files\\Gone\\gone.exe"));
    EXPECT_EQ(lines[4], QStringLiteral("Status: found"));
    EXPECT_EQ(lines[5], QStringLiteral("Why: the key was busy and stayed"));
    EXPECT_EQ(lines[6], QStringLiteral("Risk Level is: Safe"));

    // The same words reach the file; the default words name no reason.
    ASSERT_TRUE(e->SaveEntriesToTextFile(0, QStringLiteral("C:\\words.txt"), QStringLiteral("H"), words));
    EXPECT_TRUE(ReadUtf16(t.m.HostPath(QStringLiteral("drive_c/words.txt")))
                    .contains(QStringLiteral("\r\nStatus: found\r\nWhy: the key was busy and stayed\r\nRisk")));
    // A reason made only of blanks and breaks is empty after trimming, so no label line is
    // written.
    words.ReasonOf = [](const TEntry*) { return QStringLiteral(" \n "); };
    QString blank;
    ASSERT_TRUE(e->EntryToStringW(gone, blank, words));
    EXPECT_FALSE(blank.contains(QStringLiteral("Why:"))) << "a reason of blanks is no reason";
    QString plain;
    // Without words no reason line appears at all, either under the given label or under a default
    // one.
    ASSERT_TRUE(e->EntryToStringW(gone, plain));
    EXPECT_FALSE(plain.contains(QStringLiteral("Why:")) || plain.contains(QStringLiteral("Reason:")));
}

} // namespace
