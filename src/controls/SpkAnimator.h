#pragma once
// TSpkAnimator moves one bound (left, top, width or height) of a widget from a start to an end
// value over a duration, linearly or with quadratic easing. The animation runs on a timer of the
// GUI thread: RunAnimation starts it and returns at once, the event loop keeps running, a second
// request while one runs is refused, and every animation ends: its last step lands exactly on the
// end value after Duration milliseconds, then OnFinishAnimation fires (the animator still counts as
// busy inside the handler).

#include "controls/uCanvas.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>

namespace cvn {

inline constexpr int abLeft = 0;
inline constexpr int abTop = 1;
inline constexpr int abWidth = 2;
inline constexpr int abHeight = 3;

/// Sets one bound of a widget. Width and height of a widget that a layout manages are fixed, so
/// the layout keeps them; other widgets are resized. Other bound values do nothing.
void SetControlBound(QWidget* control, int bound, int value);

struct TAnimationSettings
{
    /// Milliseconds.
    int Duration = 500;
    /// abLeft, abTop, abWidth or abHeight.
    int AnimatedBound = abWidth;
    bool Easing = true;
    /// 0 accelerating, any other value decelerating.
    int EasingKind = 0;
    QPointer<QWidget> Control;
};

/// One running animation: its settings, start and end, and the value of each step.
class TAnimateThread
{
public:
    TAnimateThread(const TAnimationSettings& settings, int startValue, int endValue);
    /// The value at `percent` (0..99) of the duration.
    int ValueAt(int percent) const;
    /// Sets the control's bound to Value; nothing without a control.
    void ApplyValue() const;

    TAnimationSettings Settings;
    int StartValue;
    int EndValue;
    double Coef = 0;
    double Delta = 0;
    int Value;
};

class TSpkAnimator : public QObject
{
    Q_OBJECT
public:
    explicit TSpkAnimator(QObject* parent = nullptr);
    ~TSpkAnimator() override;

    /// False, doing nothing, while an animation runs. Otherwise starts one and returns true; a
    /// duration of 0 or less ends it at once (OnFinishAnimation fires before the return).
    bool RunAnimation(int startValue, int endValue);
    bool IsIdle() const { return !m_running; }

    TAnimationSettings Settings;
    TNotifyEvent OnFinishAnimation;

    /// Milliseconds between steps.
    static constexpr int StepInterval = 10;

private:
    void Step();
    void Finish();

    std::unique_ptr<TAnimateThread> m_running;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

} // namespace cvn
