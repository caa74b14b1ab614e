/*
 * Tests TSpkAnimator and TSpkExpandPanel. For the animator, it checks the eased values and that a
 * run returns at once, then steps on the event loop's timer and refuses a second run until idle.
 * It also checks that a run ends when its widget dies or its handler deletes it. For the panel, it
 * clicks, drags and hovers the strip, and checks the collapsed and expanded sizes. It also checks
 * the order of hiding children and firing OnCollapsed or OnExpanded, and that requests made during
 * an animation are dropped. Expectations after WaitUntil rely on the timer having run in between.
 */
#include "controls/SpkExpandPanel.h"

#include "uControlsTestUtil.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace cvn;
using namespace cvn::test;
using enum TExpandState;

namespace {

// Fixture: a panel of w x h inside a 400 x 300 host, with one label child whose visibility the
// tests read to see when children are hidden or shown again.
struct TPanel
{
    QWidget host;
    TSpkExpandPanel* panel;
    QLabel* child;
    int collapsed = 0;
    int expanded = 0;

    // The host is shown last, so the panel already has its geometry, alignment, child and handlers
    // when the first show and layout happen.
    TPanel(TAlign align, int w, int h)
    {
        host.resize(400, 300);
        panel = new TSpkExpandPanel(&host);
        panel->setGeometry(0, 0, w, h);
        panel->SetAlign(align);
        child = new QLabel(QStringLiteral("child"), panel);
        // Each handler only counts its calls, so tests can check both that an event fired and that
        // it fired once or not yet.
        panel->OnCollapsed = [this](QObject*) { ++collapsed; };
        panel->OnExpanded = [this](QObject*) { ++expanded; };
        host.show();
    }
    // Coordinates are in the panel's own space, not the host's.
    void Click(QPoint p) { QTest::mouseClick(panel, Qt::LeftButton, {}, p); }
};

} // namespace

TEST(SpkAnimator, ValuesFollowTheEasing)
{
    TAnimationSettings s;
    s.Easing = true;
    s.EasingKind = 0;
    // Halfway, kind 0 gives 25 and kind 1 gives 75, so the two kinds bend the curve to opposite
    // sides of the straight line.
    EXPECT_EQ(TAnimateThread(s, 0, 100).ValueAt(50), 25);
    s.EasingKind = 1;
    EXPECT_EQ(TAnimateThread(s, 0, 100).ValueAt(50), 75);
    // At time 0 the value is the start value, even when the end value is lower.
    EXPECT_EQ(TAnimateThread(s, 200, 9).ValueAt(0), 200);
    s.Easing = false;
    EXPECT_EQ(TAnimateThread(s, 0, 100).ValueAt(50), 50);
    // Without easing the value is linear in both directions: from 100 to 0, time 99 gives 1.
    EXPECT_EQ(TAnimateThread(s, 100, 0).ValueAt(99), 1);
}

TEST(SpkAnimator, RunsOnTheTimerRefusesASecondRunAndAlwaysLandsOnTheEnd)
{
    QWidget w;
    w.resize(200, 50);
    TSpkAnimator animator;
    animator.Settings.Control = &w;
    animator.Settings.Duration = 80;
    int finished = 0;
    bool idleInHandler = true;
    animator.OnFinishAnimation = [&](QObject*) {
        ++finished;
        idleInHandler = animator.IsIdle();
    };
    // 200 and 37 are the start and end widths that the animation applies to Settings.Control.
    ASSERT_TRUE(animator.RunAnimation(200, 37));
    // The call returned at once: the animation runs on while the event loop turns.
    EXPECT_FALSE(animator.IsIdle());
    EXPECT_EQ(finished, 0);
    // The second run is refused while the first is still going; the width checked below shows it
    // was not applied.
    EXPECT_FALSE(animator.RunAnimation(10, 20));
    ASSERT_TRUE(WaitUntil([&] { return animator.IsIdle(); }));
    EXPECT_EQ(finished, 1);
    // The handler runs before the animator counts as idle, so code in it cannot yet start a new
    // run.
    EXPECT_FALSE(idleInHandler); // still busy inside the handler
    EXPECT_EQ(w.width(), 37);
    // A duration of 0 ends at once.
    animator.Settings.Duration = 0;
    // With a zero duration, the run finishes and fires its handler inside this call, with no event
    // loop in between.
    ASSERT_TRUE(animator.RunAnimation(37, 120));
    EXPECT_TRUE(animator.IsIdle());
    EXPECT_EQ(w.width(), 120);
    EXPECT_EQ(finished, 2);
}

TEST(SpkAnimator, AWidgetThatDiesMidwayEndsTheAnimationQuietly)
{
    auto w = std::make_unique<QWidget>();
    TSpkAnimator animator;
    animator.Settings.Control = w.get();
    animator.Settings.Duration = 50;
    int finished = 0;
    animator.OnFinishAnimation = [&](QObject*) { ++finished; };
    ASSERT_TRUE(animator.RunAnimation(10, 100));
    // The widget goes away while the run is pending; the test expects the run still to become idle
    // and fire its handler once.
    w.reset();
    ASSERT_TRUE(WaitUntil([&] { return animator.IsIdle(); }));
    EXPECT_EQ(finished, 1);
}

TEST(SpkAnimator, AHandlerMayDeleteTheAnimator)
{
    QWidget w;
    auto* animator = new TSpkAnimator;
    animator->Settings.Control = &w;
    animator->Settings.Duration = 20;
    bool deleted = false;
    animator->OnFinishAnimation = [&deleted](QObject* sender) {
        // The closure goes with the animator: nothing of it is touched after the delete.
        deleted = true;
        // sender is the animator itself; the test needs only that the width reached 50 and nothing
        // crashed afterwards.
        delete sender;
    };
    ASSERT_TRUE(animator->RunAnimation(0, 50));
    ASSERT_TRUE(WaitUntil([&] { return deleted; }));
    EXPECT_EQ(w.width(), 50);
}

TEST(SpkExpandPanel, ClickOnTheStripCollapsesAndExpands)
{
    TPanel t(TAlign::alLeft, 200, 120);
    // For an alLeft panel the expected strip side is 2; the clicks below land 5 pixels inside the
    // right edge.
    EXPECT_EQ(t.panel->StripSide(), 2);
    t.Click(QPoint(200 - 5, 60));
    EXPECT_EQ(t.panel->ExpandState(), esCollapsed);
    EXPECT_EQ(t.panel->width(), 9);
    // Collapsing stores the width it had, 200, in ExpandSize, and expanding restores that width.
    EXPECT_EQ(t.panel->ExpandSize, 200);
    EXPECT_EQ(t.collapsed, 1);
    EXPECT_TRUE(t.child->isHidden());
    t.Click(QPoint(9 - 5, 60));
    EXPECT_EQ(t.panel->ExpandState(), esExpanded);
    EXPECT_EQ(t.panel->width(), 200);
    EXPECT_EQ(t.expanded, 1);
    EXPECT_FALSE(t.child->isHidden());
    // A click off the strip does nothing.
    t.Click(QPoint(100, 60));
    EXPECT_EQ(t.panel->ExpandState(), esExpanded);
}

TEST(SpkExpandPanel, StripHitTestPerSide)
{
    struct TCase
    {
        TAlign align;
        QPoint in;
        QPoint out;
    };
    // Each case gives one point inside the strip and one just outside it, for a 200 x 100 panel.
    // alClient has no strip, so even its first point must miss.
    const TCase cases[] = {{TAlign::alRight, {2, 2}, {7, 50}},
                           {TAlign::alBottom, {100, 6}, {100, 7}},
                           {TAlign::alLeft, {200 - 3, 100 - 3}, {200 - 2, 50}},
                           {TAlign::alTop, {2, 100 - 7}, {1, 100 - 7}},
                           {TAlign::alClient, {2, 2}, {100, 50}}};
    for (const TCase& c : cases) {
        TSpkExpandPanel p;
        p.resize(200, 100);
        p.SetAlign(c.align);
        EXPECT_EQ(p.HitStrip(c.in.x(), c.in.y()), c.align != TAlign::alClient) << int(c.align);
        EXPECT_FALSE(p.HitStrip(c.out.x(), c.out.y())) << int(c.align);
        // A point left of the widget is never a hit, whatever the alignment.
        EXPECT_FALSE(p.HitStrip(-1, 3));
    }
}

TEST(SpkExpandPanel, CollapsedSizeComesFromTheConstraintsAndTheArrowStrip)
{
    {
        TPanel t(TAlign::alTop, 300, 150);
        t.panel->Constraints.MinHeight = 20;
        t.panel->SetDrawArrow(true);
        t.panel->SetExpandState(esCollapsed);
        // 35 is MinHeight 20 plus the arrow strip.
        EXPECT_EQ(t.panel->height(), 35);
        EXPECT_EQ(t.collapsed, 1);
        // The same state again re-applies the size and fires again.
        t.panel->SetExpandState(esCollapsed);
        EXPECT_EQ(t.collapsed, 2);
        t.panel->ExpandSize = 150;
        t.panel->SetExpandState(esExpanded);
        EXPECT_EQ(t.panel->height(), 150);
        EXPECT_EQ(t.expanded, 1);
    }
    {
        TScopedDpi dpi(144);
        TPanel t(TAlign::alTop, 300, 150);
        t.panel->Constraints.MinHeight = 20;
        t.panel->SetDrawArrow(true);
        t.panel->SetExpandState(esCollapsed);
        // At 144 dpi the strip's 15 scales by 1.5 to 22.5, expected as 23, while the MinHeight
        // constraint is added unscaled.
        EXPECT_EQ(t.panel->height(), 20 + 23); // 15 at 96 dpi
    }
}

TEST(SpkExpandPanel, AnimationRunsOnTheTimerAndIgnoresRequestsMeanwhile)
{
    TPanel t(TAlign::alRight, 200, 120);
    t.panel->Animate = true;
    t.panel->AnimationTime = 120;
    t.panel->ExpandSize = 200;
    // With Animate on, the collapse runs on the timer, so right after this call only the child
    // hiding has happened.
    t.panel->SetExpandState(esCollapsed);
    // Children go before the collapse starts; the event waits for its end.
    EXPECT_TRUE(t.child->isHidden());
    // OnCollapsed waits for the end of the animation.
    EXPECT_EQ(t.collapsed, 0);
    EXPECT_FALSE(t.panel->Animator().IsIdle());
    // A second request and a click while it runs change nothing.
    t.panel->SetExpandState(esExpanded);
    EXPECT_EQ(t.panel->ExpandState(), esCollapsed);
    t.Click(QPoint(4, 60));
    ASSERT_TRUE(WaitUntil([&] { return t.panel->Animator().IsIdle(); }));
    // Animated, the collapse ends at width 0, unlike the 9 of the unanimated click collapse above.
    EXPECT_EQ(t.panel->width(), 0);
    EXPECT_EQ(t.collapsed, 1);
    EXPECT_EQ(t.expanded, 0);
    EXPECT_EQ(t.panel->ExpandState(), esCollapsed);
    // Expanding: the children come back at the end, then the event.
    t.panel->SetExpandState(esExpanded);
    // While expanding, children stay hidden until the animation ends, then the panel shows them
    // and fires OnExpanded.
    EXPECT_TRUE(t.child->isHidden());
    ASSERT_TRUE(WaitUntil([&] { return t.expanded == 1; }));
    EXPECT_EQ(t.panel->width(), 200);
    EXPECT_FALSE(t.child->isHidden());
}

TEST(SpkExpandPanel, APanelDestroyedWhileItAnimatesLeavesNothingRunning)
{
    auto host = std::make_unique<QWidget>();
    auto* panel = new TSpkExpandPanel(host.get());
    panel->SetAlign(TAlign::alLeft);
    panel->resize(200, 100);
    panel->Animate = true;
    panel->AnimationTime = 200;
    int events = 0;
    panel->OnCollapsed = [&](QObject*) { ++events; };
    host->show();
    panel->SetExpandState(esCollapsed);
    ASSERT_FALSE(panel->Animator().IsIdle());
    // Destroying the host destroys the panel in the middle of its animation.
    host.reset();
    QElapsedTimer clock;
    clock.start();
    // The events are pumped for longer than AnimationTime, so any leftover timer would have had
    // time to fire OnCollapsed.
    while (clock.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(events, 0);
}

TEST(SpkExpandPanel, AnimatedPanelInALayoutKeepsItsAnimatedWidth)
{
    QWidget host;
    auto* layout = new QHBoxLayout(&host);
    auto* panel = new TSpkExpandPanel;
    layout->addWidget(panel);
    layout->addWidget(new QLabel(QStringLiteral("rest")));
    panel->SetAlign(TAlign::alLeft);
    panel->ExpandSize = 150;
    panel->Animate = true;
    panel->AnimationTime = 60;
    host.resize(400, 200);
    host.show();
    // Inside a QHBoxLayout, the expected widths show that the layout does not override the width
    // the animation sets.
    panel->SetExpandState(esCollapsed);
    ASSERT_TRUE(WaitUntil([&] { return panel->Animator().IsIdle(); }));
    QApplication::processEvents();
    EXPECT_EQ(panel->width(), 0);
    panel->SetExpandState(esExpanded);
    ASSERT_TRUE(WaitUntil([&] { return panel->Animator().IsIdle(); }));
    QApplication::processEvents();
    EXPECT_EQ(panel->width(), 150);
}

TEST(SpkExpandPanel, DragOnTheStripResizesWithinTheConstraints)
{
    TPanel t(TAlign::alLeft, 200, 120);
    t.panel->SetDrawArrow(true);
    t.panel->Constraints.MinWidth = 120;
    const QPoint strip(200 - 5, 60);
    QTest::mousePress(t.panel, Qt::LeftButton, {}, strip);
    // The press state is 1 after the press and 2 once the pointer has moved enough to count as a
    // drag.
    EXPECT_EQ(t.panel->PressState(), 1);
    QTest::mouseMove(t.panel, strip - QPoint(30, 0));
    QTest::mouseMove(t.panel, strip - QPoint(40, 0));
    EXPECT_EQ(t.panel->PressState(), 2);
    // After moving 40 pixels left the width is 190, not 160, so the resize is measured from where
    // the drag took over, not from the press point.
    EXPECT_EQ(t.panel->width(), 190); // the drag follows the pointer from where it started
    QTest::mouseMove(t.panel, QPoint(20, 60));
    EXPECT_EQ(t.panel->width(), 120); // stops at MinWidth
    QTest::mouseRelease(t.panel, Qt::LeftButton, {}, QPoint(120 - 5, 60));
    EXPECT_EQ(t.panel->PressState(), 0);
    // Releasing after a drag leaves the expand state alone, and no event fires.
    EXPECT_EQ(t.panel->ExpandState(), esExpanded); // a drag does not toggle
    EXPECT_EQ(t.collapsed, 0);
}

TEST(SpkExpandPanel, WithoutTheArrowThePressStillTogglesOnRelease)
{
    TPanel t(TAlign::alLeft, 200, 120);
    const QPoint strip(200 - 5, 60);
    QTest::mousePress(t.panel, Qt::LeftButton, {}, strip);
    QTest::mouseMove(t.panel, strip - QPoint(0, 10));
    // A move of 10 pixels along the strip does not become a drag here, so the release still acts
    // as a click and collapses the panel.
    QTest::mouseRelease(t.panel, Qt::LeftButton, {}, strip - QPoint(0, 10));
    EXPECT_EQ(t.panel->ExpandState(), esCollapsed);
    EXPECT_EQ(t.panel->width(), 9);
}

TEST(SpkExpandPanel, HotStripIsPaintedHighlighted)
{
    TPanel t(TAlign::alLeft, 200, 120);
    t.panel->SetDrawArrow(true);
    QImage image = Grab(t.panel);
    // (194, 20) lies in the strip; before the pointer is over it, the strip is drawn in clBtnFace.
    EXPECT_EQ(PixelAt(image, 200 - 6, 20), ColorToRGB(clBtnFace));
    QTest::mouseMove(t.panel, QPoint(200 - 5, 60));
    EXPECT_TRUE(t.panel->Hot());
    image = Grab(t.panel);
    // The same pixel turns clHighlight once a mouse move over the strip makes Hot() true.
    EXPECT_EQ(PixelAt(image, 200 - 6, 20), ColorToRGB(clHighlight));
}
