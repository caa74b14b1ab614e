/*
 * Checks the trace ring of the process-wide handler that TraceHandler returns, covering the
 * TraceEnter, TraceExit and TraceMsg families, TTraceScope and the switch set by SetTraceEnabled.
 * The TraceTest fixture frees any handler, turns the switch on and creates a new handler, so each
 * test starts with an empty ring at depth zero. Tests read the ring back through GetTraceText,
 * split on CR LF. The expected lines show the format: enter and exit lines are indented by one
 * space plus two per enclosing level, and message lines by two plus two per level. Lines from a
 * thread other than the one that created the handler carry a "[id]: " prefix after the indent.
 */
#include "foundation/uPelloryHandler.h"

#include <gtest/gtest.h>

#include <QList>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace cvn;

namespace {

/// Each test starts with the switch on and a fresh handler, and leaves none behind.
class TraceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Freeing first drops any handler that an earlier test or suite left behind, so no lines
        // or depth carry over into this test.
        FreeTraceHandler();
        SetTraceEnabled(true);
        // The assertion below stops the test here if no handler came up, because H dereferences it
        // without a check.
        InitTraceHandler(0);
        ASSERT_NE(TraceHandler(), nullptr);
    }
    void TearDown() override
    {
        // Turning the switch back on leaves the global state as the next fixture's SetUp expects
        // it.
        FreeTraceHandler();
        SetTraceEnabled(true);
    }
    // Valid only while a handler exists; a test that calls FreeTraceHandler must call
    // InitTraceHandler before using this again.
    static TPelloryHandler& H() { return *TraceHandler(); }
    /// The ring's lines, oldest first, as `GetTraceText` gives them.
    static QList<QByteArray> Lines()
    {
        // Every call rereads the whole ring, so Lines, LineCount and LastLine each see the state
        // at the moment they run.
        QByteArray text = H().GetTraceText();
        // An empty ring gives an empty list rather than a list holding one empty line.
        if (text.isEmpty())
            return {};
        // GetTraceText also ends the last line with CR LF, so dropping those two bytes keeps
        // SplitCrLf from adding an empty final element: "a\r\nb\r\n" becomes "a\r\nb" and then
        // {"a", "b"}.
        text.chop(2);
        return SplitCrLf(text);
    }
    static QList<QByteArray> SplitCrLf(const QByteArray& text)
    {
        QList<QByteArray> lines;
        qsizetype from = 0;
        // from marks the start of the current line. For "x\r\ny" the match at 1 yields "x" and
        // moves from to 3; the next search finds nothing, and the line after the loop adds "y".
        for (qsizetype at = text.indexOf("\r\n"); at >= 0; at = text.indexOf("\r\n", from)) {
            lines << text.mid(from, at - from);
            from = at + 2;
        }
        lines << text.mid(from);
        return lines;
    }
    static std::int32_t LineCount() { return std::int32_t(Lines().size()); }
    // With an empty ring the index is -1, and QList::value returns an empty QByteArray instead of
    // failing.
    static QByteArray LastLine() { return Lines().value(LineCount() - 1); }
};

} // namespace

// Each enter raises the depth and each exit lowers it. FormCreate is written at depth 0 with one
// space, LoadSettings at depth 1 with three, and the message at depth 2 with six. Each exit line
// uses the depth after leaving, so it lines up with its enter line.
TEST_F(TraceTest, NestingIndentsEnterExitAndMessageLines)
{
    std::string_view a, b;
    // TraceEnter stores the routine name in the view, so the matching TraceExit can be given the
    // same name.
    TraceEnter(a, "TCVN_main.FormCreate");
    TraceEnter(b, "TCVN_main.LoadSettings");
    TraceMsg("reading");
    TraceExit(b);
    TraceExit(a);
    const QList<QByteArray> expected = {
        " TCVN_main.FormCreate ->",     "   TCVN_main.LoadSettings ->", "      reading",
        "   TCVN_main.LoadSettings <-", " TCVN_main.FormCreate <-",
    };
    EXPECT_EQ(Lines(), expected);
    EXPECT_EQ(a, "TCVN_main.FormCreate");
    // The raw text joins the lines with CR LF and ends with one more CR LF.
    EXPECT_EQ(H().GetTraceText(), expected.join("\r\n") + "\r\n");
}

TEST_F(TraceTest, ExitAtDepthZeroStaysAtZero)
{
    std::string_view n;
    // Exits with no matching enter still write their lines, but the depth does not drop below
    // zero, so the next enter is written at one space.
    TraceExit("Orphan");
    TraceExit("Orphan2");
    TraceEnter(n, "Next");
    EXPECT_EQ(Lines(), (QList<QByteArray>{" Orphan <-", " Orphan2 <-", " Next ->"}));
}

TEST_F(TraceTest, ValueVariantsFormTheirTexts)
{
    // n only receives the names from the enter cases; nothing reads it.
    std::string_view n;
    // Each case makes one call and names the line that call must leave last in the ring.
    struct Case
    {
        std::function<void()> call;
        QByteArray line;
    };
    // Enter and exit calls alternate, and the two extra Int64 exits stay at depth zero, so every
    // line has the base indent: one space for enter and exit, two for messages. Strings appear in
    // brackets, booleans as True or False on enter and exit but as TRUE or FALSE in parentheses on
    // messages, numbers in decimal, and wide strings as UTF-8 bytes.
    const std::vector<Case> cases = {
        {[&] { TraceEnterStr(n, "P", "abc"); }, " P: [abc] ->"},
        {[&] { TraceExitStr("P", "x y"); }, " P: [x y] <-"},
        {[&] { TraceEnterStrW(n, "P", QStringLiteral("C:\\Bücher")); }, " P: [C:\\B\xc3\xbc"
                                                                        "cher] ->"},
        {[&] { TraceExitStrW("P", QString()); }, " P: [] <-"},
        {[&] { TraceEnterBool(n, "P", true); }, " P: True ->"},
        {[&] { TraceExitBool("P", false); }, " P: False <-"},
        {[&] { TraceEnterInt(n, "P", -42); }, " P: -42 ->"},
        {[&] { TraceExitInt("P", 7); }, " P: 7 <-"},
        {[&] { TraceExitInt64("P", 5000000000LL); }, " P: 5000000000 <-"},
        {[&] { TraceExitInt64("P", -1); }, " P: -1 <-"},
        {[&] { TraceMsgStr("plain"); }, "  plain"},
        {[&] { TraceMsgW(QStringLiteral("\u00e9t\u00e9")); }, "  \xc3\xa9t\xc3\xa9"},
        {[&] { TraceMsgBool("flag", false); }, "  flag (FALSE)"},
        {[&] { TraceMsgBoolW(QStringLiteral("fl\u00e4g"), true); }, "  fl\xc3\xa4g (TRUE)"},
        {[&] { TraceMsgInt("count", 12); }, "  count (12)"},
    };
    // The UTF-8 literal above is split in two because a hex escape would otherwise swallow the
    // following 'c'. 5000000000 does not fit in 32 bits, so its line shows the 64-bit value is
    // written in full.
    for (const Case& c : cases) {
        c.call();
        EXPECT_EQ(LastLine(), c.line);
    }
}

TEST_F(TraceTest, SwitchOffRecordsNothingButEnterStillSavesTheName)
{
    // Turning the switch off writes the disabled marker as the ring's last line. before includes
    // it, so the final count shows nothing was added after the marker.
    SetTraceEnabled(false);
    const std::int32_t before = LineCount();
    EXPECT_EQ(Lines().value(before - 1), "  <-------- Log trace is disabled -------->");

    std::string_view saved;
    // Plain TraceEnter stores the name even while off, so a matching TraceExit still has a name to
    // pass.
    TraceEnter(saved, "TPage.Show");
    EXPECT_EQ(saved, "TPage.Show");
    std::string_view savedStr = "untouched";
    TraceEnterStrW(savedStr, "TPage.Load", QStringLiteral("v"));
    EXPECT_EQ(savedStr, "untouched") << "the value variants set the name only while tracing is on";
    TraceEnterStr(savedStr, "TPage.Load", "v");
    TraceEnterBool(savedStr, "TPage.Load", true);
    EXPECT_EQ(savedStr, "untouched");
    TraceExitBool(saved, true);
    TraceMsgBoolW(QStringLiteral("nothing"), false);
    TraceMsg("nothing");
    TraceExit(saved);
    EXPECT_EQ(LineCount(), before);

    // Turning the switch back on writes the enabled marker at message indent for depth zero.
    SetTraceEnabled(true);
    EXPECT_EQ(LastLine(), "  <-------- Log trace is enabled -------->");
}

TEST_F(TraceTest, SwitchMarkersAreRecordedOnlyOnChange)
{
    // A fresh handler starts with recording on, so setting it on again writes nothing. The two
    // offs that follow write a single disabled marker.
    H().SetbLogTrace(true);
    EXPECT_EQ(LineCount(), 0);
    H().SetbLogTrace(false);
    H().SetbLogTrace(false);
    EXPECT_EQ(Lines(), (QList<QByteArray>{"  <-------- Log trace is disabled -------->"}));
    // Recording is already off at this point, so the check after this call shows only that it
    // stays off.
    H().SetbSaveCodeTraceOnException(false);
    EXPECT_FALSE(H().bLogTrace());
    // Switching recording back on this way also writes the enabled marker, which the last check
    // finds.
    H().SetbSaveCodeTraceOnException(true);
    EXPECT_TRUE(H().bLogTrace()) << "keeping the trace for the dump switches recording on";
    EXPECT_EQ(Lines().last(), "  <-------- Log trace is enabled -------->");
}

TEST_F(TraceTest, InitWithTheSwitchOffStartsWithRecordingOff)
{
    // The handler from SetUp is freed so that the new one is created while the switch is off.
    FreeTraceHandler();
    SetTraceEnabled(false);
    InitTraceHandler(0);
    EXPECT_FALSE(H().bLogTrace());
    EXPECT_FALSE(H().bSaveCodeTraceOnException());
    TraceMsg("x");
    // The ring still starts with the disabled marker, while the message sent with recording off is
    // absent.
    EXPECT_EQ(Lines(), (QList<QByteArray>{"  <-------- Log trace is disabled -------->"}));
}

TEST_F(TraceTest, RingKeepsTheLastLines)
{
    // Writing 501 messages into a 500-line ring pushes out the first one, so the oldest kept line
    // is number 2.
    EXPECT_EQ(H().iMaxTraceLines(), 500);
    for (int i = 1; i <= 501; ++i)
        TraceMsgInt("line", i);
    EXPECT_EQ(LineCount(), 500);
    EXPECT_EQ(Lines().value(0), "  line (2)");
    EXPECT_EQ(Lines().value(499), "  line (501)");

    // Lowering the limit trims the ring at once to its newest lines. A limit of 0 keeps not even
    // the line just written.
    H().SetiMaxTraceLines(3);
    EXPECT_EQ(Lines(), (QList<QByteArray>{"  line (499)", "  line (500)", "  line (501)"}));
    H().SetiMaxTraceLines(0);
    TraceMsg("gone");
    EXPECT_EQ(LineCount(), 0);
}

TEST_F(TraceTest, OtherThreadsStartAtTheCreatorDepthAndCarryTheirId)
{
    std::string_view n;
    // Main raises the depth to 1 before the worker starts.
    TraceEnter(n, "Main");
    std::uint32_t workerId = 0;
    // The worker's enter line is written at three spaces, which is the creator's current depth,
    // and its message at six; the prefix follows the indent.
    std::thread worker([&] {
        workerId = CurrentTraceThreadId();
        std::string_view w;
        TraceEnter(w, "Worker.Run");
        TraceMsg("busy");
        TraceExit(w);
    });
    // Joining before TraceExit fixes the order of the lines, so the whole list can be compared
    // exactly.
    worker.join();
    TraceExit(n);
    const QByteArray prefix = '[' + QByteArray::number(workerId) + "]: ";
    // Lines from the main thread carry no prefix because that thread created the handler in SetUp.
    EXPECT_NE(workerId, CurrentTraceThreadId()) << "the main thread made the handler";
    EXPECT_EQ(Lines(), (QList<QByteArray>{" Main ->", "   " + prefix + "Worker.Run ->", "      " + prefix + "busy",
                                          "   " + prefix + "Worker.Run <-", " Main <-"}));
}

TEST_F(TraceTest, ExceptionSkipsTheExitLineOfTheScope)
{
    // TTraceScope writes the enter line when it is built and the exit line when it is destroyed on
    // a normal return. Leaving Outer through the throw writes no exit line.
    try {
        TTraceScope outer("Outer");
        {
            TTraceScope inner("Inner");
        }
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(Lines(), (QList<QByteArray>{" Outer ->", "   Inner ->", "   Inner <-"}));
    std::string_view n;
    // The depth raised by Outer was never lowered, so After is written at depth 1.
    TraceEnter(n, "After");
    EXPECT_EQ(LastLine(), "   After ->") << "the depth stays raised by the left routine";
}

TEST_F(TraceTest, ScopeTracesEveryReturn)
{
    // Both return paths destroy the scope normally, so each call writes its exit line.
    const auto routine = [](int way) {
        TTraceScope trace("TPage.ButtonClick");
        if (way == 0)
            return 0;
        TraceMsg("second way");
        return 1;
    };
    EXPECT_EQ(routine(0), 0);
    EXPECT_EQ(routine(1), 1);
    EXPECT_EQ(Lines(), (QList<QByteArray>{" TPage.ButtonClick ->", " TPage.ButtonClick <-", " TPage.ButtonClick ->",
                                          "    second way", " TPage.ButtonClick <-"}));
}

TEST_F(TraceTest, ScopeRecordsNothingWhileTheTraceIsOff)
{
    // Scopes built while the switch is off write nothing on either path and leave the depth at
    // zero, as the After line at one space shows.
    SetTraceEnabled(false);
    const std::int32_t before = LineCount();
    {
        TTraceScope outer("TPage.Outer");
        TTraceScope inner("TPage.Inner");
    }
    try {
        TTraceScope thrown("TPage.Thrown");
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(LineCount(), before);
    SetTraceEnabled(true);
    std::string_view n;
    TraceEnter(n, "After");
    EXPECT_EQ(LastLine(), " After ->") << "no depth was left raised while the trace was off";
}

TEST_F(TraceTest, ScopeEnteredWhileOffRecordsItsExitOnceSwitchedOn)
{
    SetTraceEnabled(false);
    {
        // This scope is built while the switch is off. Its exit is still written once the switch
        // is on, at one space, right after the enabled marker.
        TTraceScope trace("TCVN_main.FormShortCut");
        SetTraceEnabled(true);
    }
    EXPECT_EQ(Lines().mid(Lines().size() - 2),
              (QList<QByteArray>{"  <-------- Log trace is enabled -------->", " TCVN_main.FormShortCut <-"}));
    SetTraceEnabled(false);
    // Even with the switch on again, leaving through an exception writes no exit line, so the
    // marker stays last.
    try {
        TTraceScope trace("TPage.Thrown");
        SetTraceEnabled(true);
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(LastLine(), "  <-------- Log trace is enabled -------->") << "an exception skips the exit line";
}

TEST_F(TraceTest, ScopeEnteredOnAndLeftOffRecordsNoExit)
{
    {
        // Turning the switch off inside the scope writes the disabled marker at depth 1 (four
        // spaces) and suppresses the exit line.
        TTraceScope trace("TPage.Switch");
        SetTraceEnabled(false);
    }
    EXPECT_EQ(Lines(), (QList<QByteArray>{" TPage.Switch ->", "    <-------- Log trace is disabled -------->"}));
}

TEST_F(TraceTest, ScopeInADestructorDuringUnwindingStillTracesItsExit)
{
    // A routine that runs while another exception is on its way (a destructor) returns normally:
    // its exit line belongs in the ring.
    struct TCleanup
    {
        ~TCleanup() { TTraceScope trace("TPage.Cleanup"); }
    };
    try {
        // The throw below destroys cleanup, so its destructor runs while the exception is in
        // flight.
        TCleanup cleanup;
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(Lines(), (QList<QByteArray>{" TPage.Cleanup ->", " TPage.Cleanup <-"}));
}

TEST_F(TraceTest, ManyThreadsTracingAtOnceKeepBalancedDepths)
{
    // The limit of -1 must lift the 500-line cap, since the test expects all 8 × 400 × 5 = 16000
    // lines to stay.
    H().SetiMaxTraceLines(-1);
    constexpr int kThreads = 8;
    constexpr int kRounds = 400;
    std::vector<std::thread> threads;
    // Each thread stores its own id before waiting; the main thread reads the ids only after join.
    std::vector<std::uint32_t> ids(kThreads);
    // The go flag holds every thread until all have started, so their rounds overlap as much as
    // possible.
    std::atomic<bool> go{false};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ids[std::size_t(t)] = CurrentTraceThreadId();
            while (!go.load())
                std::this_thread::yield();
            for (int r = 0; r < kRounds; ++r) {
                std::string_view a, b;
                TraceEnter(a, "A");
                TraceEnterInt(b, "B", r);
                TraceMsg("m");
                TraceExit(b);
                TraceExit(a);
            }
        });
    }
    go = true;
    for (auto& th : threads)
        th.join();
    // Each round writes five lines: A enter, B enter with the round number, the message, B exit
    // and A exit.
    ASSERT_EQ(LineCount(), kThreads * kRounds * 5);
    // Every thread's lines, taken alone, nest properly: A at one space, B at three, the message at
    // six. A lost depth update or a torn list would shift them.
    for (std::uint32_t id : ids) {
        const QByteArray prefix = '[' + QByteArray::number(id) + "]: ";
        int seen = 0;
        for (const QByteArray& line : Lines()) {
            // No worker created the handler, so every line has a prefix, and the prefix alone
            // picks out this thread's lines.
            if (!line.contains(prefix))
                continue;
            ++seen;
            const QByteArray rest = line.mid(line.indexOf(prefix) + prefix.size());
            // The prefix follows the leading spaces, so its position is the indent.
            const qsizetype indent = line.indexOf(prefix);
            if (rest.startsWith("A "))
                EXPECT_EQ(indent, 1) << line.constData();
            else if (rest.startsWith("B"))
                EXPECT_EQ(indent, 3) << line.constData();
            else
                EXPECT_EQ(indent, 6) << line.constData();
        }
        // Each thread contributes 400 × 5 = 2000 lines.
        EXPECT_EQ(seen, kRounds * 5);
    }
}

TEST_F(TraceTest, FreeingTheHandlerWhileThreadsTraceIsSafe)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each worker keeps entering and leaving while the main thread frees and recreates the
        // handler fifty times.
        threads.emplace_back([&] {
            while (!stop.load()) {
                std::string_view n;
                TraceEnter(n, "Loop");
                TraceExit(n);
            }
        });
    }
    for (int i = 0; i < 50; ++i) {
        FreeTraceHandler();
        InitTraceHandler(0);
    }
    // After the last free the handler stays gone and trace calls write nothing. The test passes if
    // the workers finish and no handler is left.
    FreeTraceHandler();
    TraceMsg("without a handler nothing happens");
    stop = true;
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(TraceHandler(), nullptr);
}
