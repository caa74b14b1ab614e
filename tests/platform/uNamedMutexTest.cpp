/*
 * Tests named mutexes kept on the host for the current machine. CreateNamedMutexW returns a
 * nonzero handle and reports through its flag whether the name was already held, NamedMutexExistsW
 * tells whether any handle to a name is still open, and ReleaseNamedMutex and CloseNamedMutex act
 * on one handle. Names live under the machine's runtime folder, which must be private to the user.
 * The tests cover naming rules, separation between machines, a creation race, visibility across
 * processes, and programs started by the process not keeping mutexes alive.
 */
#include "platform/uNamedMutex.h"

#include "platform/uProcess.h"
#include "platform/uRuntimeFolder.h"
#include "support/uTempMachine.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace cvn;
using cvn::test::TTempMachine;

TEST(NamedMutexTest, ExistsWhileAHandleIsOpen)
{
    TTempMachine m;
    m.Open();
    const QString name = QStringLiteral("Corvenna");
    EXPECT_FALSE(NamedMutexExistsW(name));

    // The flag starts true so that false afterwards shows the call wrote it.
    bool existed = true;
    const TMutexHandle first = CreateNamedMutexW(name, &existed);
    ASSERT_NE(first, 0);
    EXPECT_FALSE(existed);
    EXPECT_TRUE(NamedMutexExistsW(name));

    const TMutexHandle second = CreateNamedMutexW(name, &existed);
    ASSERT_NE(second, 0);
    EXPECT_TRUE(existed);

    EXPECT_TRUE(ReleaseNamedMutex(first));
    EXPECT_TRUE(CloseNamedMutex(first));
    EXPECT_TRUE(NamedMutexExistsW(name)) << "other handles keep it";
    EXPECT_TRUE(CloseNamedMutex(second));
    EXPECT_FALSE(NamedMutexExistsW(name)) << "the last handle ends it";
    EXPECT_FALSE(CloseNamedMutex(second)) << "a closed handle is no handle";
    EXPECT_FALSE(ReleaseNamedMutex(second));
    // An empty name gives no handle.
    EXPECT_EQ(CreateNamedMutexW(QString()), 0);
}

TEST(NamedMutexTest, NamesAreKeptApart)
{
    TTempMachine m;
    m.Open();
    const TMutexHandle h = CreateNamedMutexW(QStringLiteral("Registry_fix_is_running"));
    ASSERT_NE(h, 0);
    EXPECT_TRUE(NamedMutexExistsW(QStringLiteral("Local\\Registry_fix_is_running"))) << "Local\\ is the plain name";
    EXPECT_FALSE(NamedMutexExistsW(QStringLiteral("Global\\Registry_fix_is_running")));
    EXPECT_FALSE(NamedMutexExistsW(QStringLiteral("registry_fix_is_running"))) << "names keep their case";
    EXPECT_FALSE(NamedMutexExistsW(QStringLiteral("Registry_fix_is_running/..")));
    const TMutexHandle g = CreateNamedMutexW(QStringLiteral("Global\\Registry_fix_is_running"));
    EXPECT_TRUE(NamedMutexExistsW(QStringLiteral("Global\\Registry_fix_is_running")));
    CloseNamedMutex(h);
    CloseNamedMutex(g);
    // A very long name still works (it becomes a digest on the host).
    const QString longName(600, QLatin1Char('x'));
    const TMutexHandle l = CreateNamedMutexW(longName);
    EXPECT_NE(l, 0);
    EXPECT_TRUE(NamedMutexExistsW(longName));
    // A name one character shorter does not match, so the shortened form still tells 600 from 599
    // characters apart.
    EXPECT_FALSE(NamedMutexExistsW(QString(599, QLatin1Char('x'))));
    CloseNamedMutex(l);
}

TEST(NamedMutexTest, OneNamespacePerMachine)
{
    TTempMachine a;
    a.Open();
    const TMutexHandle h = CreateNamedMutexW(QStringLiteral("Corvenna"));
    ASSERT_NE(h, 0);
    {
        TTempMachine b;
        b.Open();
        EXPECT_FALSE(NamedMutexExistsW(QStringLiteral("Corvenna")));
    }
    // Destroying b left no machine current, so a is opened again before checking its namespace.
    a.Open();
    EXPECT_TRUE(NamedMutexExistsW(QStringLiteral("Corvenna")));
    CloseNamedMutex(h);
}

TEST(NamedMutexTest, RuntimeFolderIsPrivate)
{
    TTempMachine m;
    m.Open();
    const QString folder = MachineRuntimeFolder();
    ASSERT_FALSE(folder.isEmpty());
    // Both the user's runtime folder and the machine folder inside it are checked.
    for (const QString& f : {UserRuntimeFolder(), folder}) {
        struct stat st
        {
        };
        // lstat does not follow links, so a symlink in place of the folder fails the S_ISDIR
        // check.
        ASSERT_EQ(::lstat(QFile::encodeName(f).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // Mode 0700 means only the owner may read, write or enter the folder.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << f.toStdString();
        EXPECT_EQ(st.st_uid, ::getuid());
    }
}

// Of many creators that start at once, exactly one finds that the mutex did not exist.
TEST(NamedMutexTest, CreateAndTestIsOneStep)
{
    TTempMachine m;
    m.Open();
    constexpr int kThreads = 16;
    std::atomic<int> creators{0};
    std::atomic<bool> go{false};
    std::vector<TMutexHandle> handles(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // Every thread spins until go is set, so all 16 create calls start as close together
            // as possible.
            while (!go.load()) {
            }
            bool existed = true;
            // Each thread writes only its own slot, so the vector needs no lock.
            handles[std::size_t(i)] = CreateNamedMutexW(QStringLiteral("race"), &existed);
            if (handles[std::size_t(i)] && !existed)
                ++creators;
        });
    go = true;
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(creators.load(), 1);
    for (TMutexHandle h : handles) {
        EXPECT_NE(h, 0);
        CloseNamedMutex(h);
    }
    // Once all 16 handles are closed, the name no longer exists.
    EXPECT_FALSE(NamedMutexExistsW(QStringLiteral("race")));
}

// Another process's mutex is seen, and it ends with that process, however it ends.
TEST(NamedMutexTest, SeenAcrossProcessesAndDropsWithTheProcess)
{
    TTempMachine m;
    m.Open();
    (void)MachineRuntimeFolder(); // made before the fork, so the child only opens files
    // The child writes one byte to the pipe after creating its mutex, and the parent blocks on
    // reading it, so the checks below start only once the child holds the handle.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const TMutexHandle h = CreateNamedMutexW(QStringLiteral("Global\\Corvenna"));
        // '1' reports a handle and '0' a failed create; the child then waits in pause while
        // holding it.
        const char c = h ? '1' : '0';
        (void)::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, '1');
    EXPECT_TRUE(NamedMutexExistsW(QStringLiteral("Global\\Corvenna")));
    bool existed = false;
    // Creating the same name in the parent reports that it already existed.
    const TMutexHandle mine = CreateNamedMutexW(QStringLiteral("Global\\Corvenna"), &existed);
    EXPECT_TRUE(existed);
    CloseNamedMutex(mine);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_FALSE(NamedMutexExistsW(QStringLiteral("Global\\Corvenna")));
    ::close(ready[0]);
    ::close(ready[1]);
}

// A program the process starts must not keep the process's mutexes alive.
TEST(NamedMutexTest, StartedProgramsDoNotInheritMutexes)
{
    TTempMachine m;
    m.Open();
    TMutexHandle h = CreateNamedMutexW(QStringLiteral("Corvenna"));
    ASSERT_NE(h, 0);
    THostProcessHost host;
    DWORD error = 0;
    TProcessRequest request;
    request.Program = QStringLiteral("/bin/sleep");
    request.Arguments << QStringLiteral("5");
    const TProcessId id = host.Start(request, error);
    ASSERT_NE(id, 0) << error;
    CloseNamedMutex(h);
    // The child drops its copy of the descriptor at exec, which may finish a moment after the
    // start returned; it must be gone long before the child itself ends.
    bool gone = false;
    // Up to 200 polls of 5 ms, about a second, well short of the five seconds the child sleeps.
    for (int i = 0; i < 200 && !gone; ++i) {
        gone = !NamedMutexExistsW(QStringLiteral("Corvenna"));
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(gone);
    // A wait of 0 that times out shows the child still runs, so the mutex went away at exec and
    // not at the child's exit.
    EXPECT_EQ(host.Wait(id, 0), TWaitResult::wrTimeout) << "the child still runs";
    // The process record is released once the checks are done.
    host.Release(id);
}
