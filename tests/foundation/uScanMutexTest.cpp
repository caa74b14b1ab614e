// The scan mutexes: taken as one step, refused while another process holds either of them, and
// gone after the pass. The other processes are the driver (cvn-dev mutex ...) started here.

#include "foundation/uScanMutex.h"

#include "foundation/twocopies.h"
#include "platform/uMachine.h"
#include "support/uTempMachine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace cvn;
using cvn::test::TTempMachine;

namespace {

const QString kLocal = QString::fromUtf16(kScanMutexName);
const QString kGlobal = QString::fromUtf16(kScanMutexGlobalName);

/// True when either scan mutex exists (in this process or another).
bool ScanMutexExists()
{
    return DoesMutexExistW(kGlobal) || DoesMutexExistW(kLocal);
}

/// The driver, built before this test program.
QString DriverPath()
{
    return QStringLiteral(CVN_DEV_PROGRAM);
}

/// A driver process started with `args` and the machine; its first line is read.
class TDriver
{
public:
    TDriver(const QString& machine, const QStringList& args)
    {
        m_process.setProgram(DriverPath());
        m_process.setArguments(QStringList{args.first(), args.at(1), QStringLiteral("--machine"), machine} +
                               args.mid(2));
        m_process.start();
    }
    ~TDriver()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    TDriver(const TDriver&) = delete;
    TDriver& operator=(const TDriver&) = delete;

    /// The first line the driver printed; empty when it printed none within 30 s.
    QString FirstLine()
    {
        while (!m_process.canReadLine() && m_process.waitForReadyRead(30000)) {
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    /// Closes the driver's input (it lets its mutexes go and ends); its exit code.
    int End()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000))
            return -1;
        return m_process.exitCode();
    }

private:
    QProcess m_process;
};

class ScanMutexTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo::exists(DriverPath())) << "no driver at " << DriverPath().toStdString();
        m.Open();
    }

    /// What a second process sees of a mutex.
    QString SeenFromOutside(const QString& name)
    {
        TDriver d(m.Path(), {QStringLiteral("mutex"), QStringLiteral("exists"), name});
        const QString line = d.FirstLine();
        d.End();
        return line;
    }

    TTempMachine m;
};

} // namespace

TEST_F(ScanMutexTest, APassHoldsBothAndLeavesNone)
{
    TMutexHandle local = 0;
    TMutexHandle global = 0;
    ASSERT_EQ(AcquireScanMutexes(local, global), TScanMutexResult::smAcquired);
    EXPECT_NE(local, 0);
    EXPECT_NE(global, 0);
    EXPECT_TRUE(DoesMutexExistW(kLocal));
    EXPECT_TRUE(DoesMutexExistW(kGlobal));
    EXPECT_EQ(SeenFromOutside(kGlobal), "yes");

    // A second pass in this process is refused as well, and holds nothing.
    TMutexHandle local2 = 0;
    TMutexHandle global2 = 0;
    EXPECT_EQ(AcquireScanMutexes(local2, global2), TScanMutexResult::smBusy);
    EXPECT_EQ(local2, 0);
    EXPECT_EQ(global2, 0);

    ReleaseScanMutexes(local, global);
    EXPECT_EQ(local, 0);
    EXPECT_EQ(global, 0);
    EXPECT_FALSE(ScanMutexExists());
    EXPECT_EQ(SeenFromOutside(kLocal), "no");
    EXPECT_EQ(SeenFromOutside(kGlobal), "no");
    ReleaseScanMutexes(local, global); // nothing held: nothing happens

    {
        TScanMutexLock lock;
        EXPECT_EQ(lock.Result(), TScanMutexResult::smAcquired);
        EXPECT_TRUE(ScanMutexExists());
    }
    EXPECT_FALSE(ScanMutexExists());
}

TEST_F(ScanMutexTest, RefusedWhileAnotherProcessHoldsEither)
{
    for (const QString& name : {kGlobal, kLocal}) {
        TDriver other(m.Path(), {QStringLiteral("mutex"), QStringLiteral("hold"), name});
        ASSERT_EQ(other.FirstLine(), "held") << name.toStdString();
        EXPECT_TRUE(ScanMutexExists());
        TMutexHandle local = 0;
        TMutexHandle global = 0;
        EXPECT_EQ(AcquireScanMutexes(local, global), TScanMutexResult::smBusy) << name.toStdString();
        EXPECT_EQ(local, 0);
        EXPECT_EQ(global, 0);
        EXPECT_EQ(TScanMutexLock().Result(), TScanMutexResult::smBusy);
        // The refused attempt leaves nothing of its own behind.
        if (name == kLocal) {
            EXPECT_FALSE(DoesMutexExistW(kGlobal));
        }

        ASSERT_EQ(other.End(), 0);
        EXPECT_FALSE(ScanMutexExists()) << "the other process's mutex ends with it";
        ASSERT_EQ(AcquireScanMutexes(local, global), TScanMutexResult::smAcquired);
        ReleaseScanMutexes(local, global);
    }
}

TEST_F(ScanMutexTest, OfPassesStartedTogetherExactlyOneRuns)
{
    std::vector<std::unique_ptr<TDriver>> passes;
    for (int i = 0; i < 6; ++i)
        passes.push_back(
            std::make_unique<TDriver>(m.Path(), QStringList{QStringLiteral("mutex"), QStringLiteral("scan")}));
    int acquired = 0;
    int busy = 0;
    for (auto& p : passes) {
        const QString line = p->FirstLine();
        acquired += line == QLatin1String("acquired");
        busy += line == QLatin1String("busy");
    }
    EXPECT_EQ(acquired, 1);
    EXPECT_EQ(busy, 5);
    EXPECT_TRUE(ScanMutexExists());
    passes.clear();
    EXPECT_FALSE(ScanMutexExists());
}
