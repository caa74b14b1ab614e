/*
 * Checks the plugin loader, which judges every candidate library in a folder, gives each a report
 * with a verdict and a reason, and loads only those it accepts. For each check the fixture makes a
 * fresh program folder with mode 0755. Put copies a library in with a chosen mode, and Load runs
 * LoadPlugModules, optionally keeping the modules. Refusals come from the owner and write
 * permissions of the folder or the file, from links and from non-regular files. A library without
 * the GetHandlersCount export counts as having no handlers. PlugFolderStamp and
 * AcceptablePlugFiles summarise only the files the loader would accept.
 */
#include "platform/uPlugLoader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace cvn;

namespace {

// Folders of sample libraries that the build passes in as macros.
const QString kSamples = QStringLiteral(CVN_SAMPLE_PLUGIN_DIR);
const QString kTestPlugins = QStringLiteral(CVN_TEST_PLUGIN_DIR);

/// A 0755 folder of its own inside a temporary folder.
class PlugLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        m_folder = m_tmp.path() + QStringLiteral("/program");
        ASSERT_TRUE(QDir().mkpath(m_folder));
        // The mode is set explicitly because mkpath goes by the umask, and the loader refuses a
        // folder that others can write.
        ASSERT_EQ(::chmod(QFile::encodeName(m_folder).constData(), 0755), 0);
    }

    QString Put(const QString& source, const QString& name, mode_t mode = 0644)
    {
        const QString target = m_folder + QLatin1Char('/') + name;
        // QFile::copy does not overwrite an existing file, so the old one is removed first; this
        // lets a check replace a file under the same name.
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(source, target)) << qPrintable(source);
        // The default 0644 lets only the owner write, which the loader accepts; other modes are
        // passed to provoke refusals.
        EXPECT_EQ(::chmod(QFile::encodeName(target).constData(), mode), 0);
        return target;
    }

    std::vector<TPlugFileReport> Load(std::vector<std::unique_ptr<TPlugModule>>* kept = nullptr)
    {
        std::vector<TPlugFileReport> reports;
        auto modules = LoadPlugModules(m_folder, &reports);
        // Without a target vector the modules are discarded when Load returns, and only the
        // reports come back.
        if (kept)
            *kept = std::move(modules);
        return reports;
    }

    const TPlugFileReport* Find(const std::vector<TPlugFileReport>& reports, const QString& name)
    {
        // Returns a pointer into the given vector, valid only while that vector lives, or null
        // when no report has the name.
        for (const auto& r : reports)
            if (r.FileName == name)
                return &r;
        return nullptr;
    }

    QTemporaryDir m_tmp;
    QString m_folder;
};

} // namespace

TEST_F(PlugLoaderTest, JudgesEveryMatchingFileAndLoadsOnlySafeLibraries)
{
    const QString sample = kSamples + QStringLiteral("/sample64.dll");
    Put(sample, QStringLiteral("good64.dll"));
    // A name in capitals must be judged like its lowercase form.
    Put(sample, QStringLiteral("UPPER64.DLL"));
    Put(sample, QStringLiteral("worldwritable64.dll"), 0646);
    Put(sample, QStringLiteral("groupwritable64.dll"), 0664);
    // A name of the 32-bit form, which the loader must not judge at all.
    Put(sample, QStringLiteral("other32.dll"));
    // A library that loads but does not export GetHandlersCount.
    Put(kTestPlugins + QStringLiteral("/plain64.dll"), QStringLiteral("plain64.dll"));
    QFile text(m_folder + QStringLiteral("/text64.dll"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // It starts with MZ like an image but cannot be loaded as a library.
    text.write("MZ this is no library");
    text.close();
    // A symbolic link to an acceptable file, refused whatever its target.
    ASSERT_TRUE(QFile::link(m_folder + QStringLiteral("/good64.dll"), m_folder + QStringLiteral("/link64.dll")));
    // A named pipe with a matching name, refused as not a regular file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_folder + QStringLiteral("/pipe64.dll")).constData(), 0644), 0);
    // A folder with a matching name gets no report at all, unlike the pipe.
    ASSERT_TRUE(QDir(m_folder).mkdir(QStringLiteral("folder64.dll")));

    std::vector<std::unique_ptr<TPlugModule>> modules;
    const auto reports = Load(&modules);

    struct Case
    {
        const char* name;
        TPlugFileVerdict verdict;
        const char* reason;
    };
    const Case cases[] = {
        {"good64.dll", TPlugFileVerdict::pfLoaded, ""},
        {"UPPER64.DLL", TPlugFileVerdict::pfLoaded, ""},
        {"worldwritable64.dll", TPlugFileVerdict::pfRefused, "writable by others"},
        {"groupwritable64.dll", TPlugFileVerdict::pfRefused, "writable by its group"},
        {"plain64.dll", TPlugFileVerdict::pfNoHandlers, "GetHandlersCount"},
        {"text64.dll", TPlugFileVerdict::pfNotLoadable, "cannot be loaded"},
        {"link64.dll", TPlugFileVerdict::pfRefused, "symbolic link"},
        {"pipe64.dll", TPlugFileVerdict::pfRefused, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TPlugFileReport* r = Find(reports, QString::fromLatin1(c.name));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->Verdict, c.verdict);
        // Each reason is checked only for a key phrase, so the wording around it may change.
        EXPECT_TRUE(r->Reason.contains(QLatin1String(c.reason))) << qPrintable(r->Reason);
    }
    EXPECT_EQ(Find(reports, QStringLiteral("other32.dll")), nullptr);
    EXPECT_EQ(Find(reports, QStringLiteral("folder64.dll")), nullptr);
    // Exactly the eight listed files have reports, so nothing else was judged.
    EXPECT_EQ(reports.size(), std::size(cases));

    // Only the two accepted copies were loaded, in the order the expected paths give.
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[0]->HostPath(), m_folder + QStringLiteral("/good64.dll"));
    EXPECT_EQ(modules[1]->HostPath(), m_folder + QStringLiteral("/UPPER64.DLL"));
    // Symbol finds an export by name and gives null for a name the library lacks.
    EXPECT_NE(modules[0]->Symbol("GetHandlersCount"), nullptr);
    EXPECT_EQ(modules[0]->Symbol("NoSuchExport"), nullptr);
}

TEST_F(PlugLoaderTest, AFolderOthersCanWriteRefusesEveryFile)
{
    Put(kSamples + QStringLiteral("/sample64.dll"), QStringLiteral("sample64.dll"));
    Put(kSamples + QStringLiteral("/hostile64.dll"), QStringLiteral("hostile64.dll"));
    // World-writable, group-writable, and world-writable with the sticky bit: all three must
    // refuse every file.
    for (mode_t mode : {mode_t(0777), mode_t(0775), mode_t(01777)}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(QFile::encodeName(m_folder).constData(), mode), 0);
        std::vector<std::unique_ptr<TPlugModule>> modules;
        const auto reports = Load(&modules);
        EXPECT_TRUE(modules.empty());
        ASSERT_EQ(reports.size(), 2u);
        for (const auto& r : reports) {
            EXPECT_EQ(r.Verdict, TPlugFileVerdict::pfRefused);
            // Every reason begins with the folder's fault, so no per-file check decides these
            // verdicts.
            EXPECT_TRUE(r.Reason.startsWith(QLatin1String("the folder is writable"))) << qPrintable(r.Reason);
        }
        // A refused folder also has an empty stamp and no acceptable files.
        EXPECT_TRUE(PlugFolderStamp(m_folder).isEmpty());
        EXPECT_TRUE(AcceptablePlugFiles(m_folder).isEmpty());
    }
    // Returns the folder to the fixture's mode.
    ASSERT_EQ(::chmod(QFile::encodeName(m_folder).constData(), 0755), 0);
}

TEST_F(PlugLoaderTest, FilesOfOtherUsersAreRefused)
{
    // Giving a file to another user needs root, so other runs skip.
    if (::getuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    const QString file = Put(kSamples + QStringLiteral("/sample64.dll"), QStringLiteral("foreign64.dll"));
    // 4242 is simply a user and group id other than the one running the check.
    ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 4242, 4242), 0);
    auto reports = Load();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Verdict, TPlugFileVerdict::pfRefused);
    EXPECT_TRUE(reports[0].Reason.contains(QLatin1String("owned by another user"))) << qPrintable(reports[0].Reason);

    ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 0, 0), 0);
    // With the file owned by root again, only the folder's owner differs, and that refusal is the
    // one reported.
    ASSERT_EQ(::chown(QFile::encodeName(m_folder).constData(), 4242, 4242), 0);
    reports = Load();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].Reason.startsWith(QLatin1String("the folder is owned by another user")));
}

TEST_F(PlugLoaderTest, TheStampFollowsTheAcceptableFilesOnly)
{
    EXPECT_TRUE(PlugFolderStamp(m_folder).isEmpty());
    const QString good = Put(kSamples + QStringLiteral("/sample64.dll"), QStringLiteral("sample64.dll"));
    const QString first = PlugFolderStamp(m_folder);
    EXPECT_FALSE(first.isEmpty());
    // Repeated calls on an unchanged folder give the same stamp.
    EXPECT_EQ(PlugFolderStamp(m_folder), first);
    EXPECT_EQ(AcceptablePlugFiles(m_folder), QStringList{QStringLiteral("sample64.dll")});

    // A refused file changes nothing; an accepted one does.
    Put(kSamples + QStringLiteral("/hostile64.dll"), QStringLiteral("bad64.dll"), 0666);
    EXPECT_EQ(PlugFolderStamp(m_folder), first);
    Put(kSamples + QStringLiteral("/hostile64.dll"), QStringLiteral("second64.dll"));
    const QString second = PlugFolderStamp(m_folder);
    EXPECT_NE(second, first);

    // Replacing a file by another of the same name changes the stamp.
    Put(kSamples + QStringLiteral("/hostile64.dll"), QStringLiteral("sample64.dll"));
    EXPECT_NE(PlugFolderStamp(m_folder), second);
    QFile::remove(good);
    QFile::remove(m_folder + QStringLiteral("/second64.dll"));
    // bad64.dll is still there but refused, so the stamp is empty again.
    EXPECT_TRUE(PlugFolderStamp(m_folder).isEmpty());
}

TEST_F(PlugLoaderTest, AMissingFolderLoadsNothing)
{
    std::vector<TPlugFileReport> reports;
    // A missing folder gives no modules and no reports.
    EXPECT_TRUE(LoadPlugModules(m_folder + QStringLiteral("/none"), &reports).empty());
    EXPECT_TRUE(reports.empty());
    // An empty path is accepted, and so is a null reports pointer.
    EXPECT_TRUE(LoadPlugModules(QString(), nullptr).empty());
}
