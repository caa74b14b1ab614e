/*
 * Moves one widget bound from a start value to an end value on a 10 ms GUI-thread timer.
 * RunAnimation builds a TAnimateThread that holds a copy of the settings, applies the start value
 * and starts the timer. Each Step turns the elapsed time into a percentage, asks ValueAt for the
 * value and passes it to SetControlBound only when the value changed. Finish applies the exact end
 * value, calls OnFinishAnimation and only then drops the running animation, so IsIdle is still
 * false inside the handler.
 */
#include "controls/SpkAnimator.h"

#include <QLayout>

#include <algorithm>
#include <cmath>

namespace cvn {

namespace {

// True only when the parent's layout lists the widget itself; a widget that merely has a parent,
// and is not in its layout, counts as unmanaged.
bool ManagedByLayout(const QWidget* control)
{
    const QWidget* parent = control->parentWidget();
    return parent && parent->layout() && parent->layout()->indexOf(const_cast<QWidget*>(control)) >= 0;
}

} // namespace

void SetControlBound(QWidget* control, int bound, int value)
{
    if (!control)
        return;
    switch (bound) {
    case abLeft:
        control->move(value, control->y());
        break;
    case abTop:
        control->move(control->x(), value);
        break;
    case abWidth:
        // A layout would undo a plain resize on its next pass, but it respects a fixed size.
        // Negative values become 0.
        if (ManagedByLayout(control))
            control->setFixedWidth(std::max(0, value));
        else
            control->resize(std::max(0, value), control->height());
        break;
    case abHeight:
        if (ManagedByLayout(control))
            control->setFixedHeight(std::max(0, value));
        else
            control->resize(control->width(), std::max(0, value));
        break;
    default:
        break;
    }
}

// --- TAnimateThread -----------------------------------------------------------------------------

TAnimateThread::TAnimateThread(const TAnimationSettings& settings, int startValue, int endValue)
    : Settings(settings), StartValue(startValue), EndValue(endValue), Value(startValue)
{
    if (Settings.Easing) {
        Delta = double(EndValue) - double(StartValue);
        Coef = Delta / 10000.0;
    }
}

// Accelerating gives Start + percent² × Delta / 10000; decelerating mirrors it as Start + Delta −
// (100 − percent)² × Delta / 10000. From 0 to 200 at 50 percent, linear gives 100, accelerating 50
// and decelerating 150. The linear case multiplies in 64 bits.
int TAnimateThread::ValueAt(int percent) const
{
    if (!Settings.Easing)
        return StartValue + int((std::int64_t(EndValue) - StartValue) * percent / 100);
    if (Settings.EasingKind == 0)
        return StartValue + int(std::trunc(double(percent) * percent * Coef));
    const double p = double(percent) - 100.0;
    return StartValue + int(std::trunc(-Coef * p * p + Delta));
}

void TAnimateThread::ApplyValue() const
{
    if (Settings.Control)
        SetControlBound(Settings.Control, Settings.AnimatedBound, Value);
}

// --- TSpkAnimator -------------------------------------------------------------------------------

TSpkAnimator::TSpkAnimator(QObject* parent) : QObject(parent)
{
    m_timer.setInterval(StepInterval);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TSpkAnimator::Step);
}

TSpkAnimator::~TSpkAnimator()
{
    m_timer.stop();
}

bool TSpkAnimator::RunAnimation(int startValue, int endValue)
{
    if (m_running)
        return false;
    m_running = std::make_unique<TAnimateThread>(Settings, startValue, endValue);
    if (Settings.Duration <= 0) {
        Finish();
        return true;
    }
    // The start value is applied at once, so the control is in place before the first tick 10 ms
    // later.
    m_clock.start();
    m_running->ApplyValue();
    m_timer.start();
    return true;
}

void TSpkAnimator::Step()
{
    if (!m_running) {
        m_timer.stop();
        return;
    }
    const qint64 elapsed = m_clock.elapsed();
    const int duration = m_running->Settings.Duration;
    if (elapsed >= duration) {
        Finish();
        return;
    }
    // Elapsed is below the duration here, so percent is 0..99; the end value is left to Finish.
    const int percent = int(elapsed * 100 / duration);
    const int value = m_running->ValueAt(percent);
    if (value != m_running->Value) {
        m_running->Value = value;
        m_running->ApplyValue();
    }
}

void TSpkAnimator::Finish()
{
    // The timer is stopped first so that no further tick reaches Step, even if the handler runs
    // the event loop.
    m_timer.stop();
    m_running->Value = m_running->EndValue;
    m_running->ApplyValue();
    // The handler still sees the animator busy; the animation object goes afterwards, also when
    // the handler throws. The handler may delete the animator's owner, and with it the animator.
    const QPointer<TSpkAnimator> alive(this);
    try {
        if (OnFinishAnimation)
            OnFinishAnimation(this);
    } catch (...) {
        if (alive)
            m_running.reset();
        throw;
    }
    if (alive)
        m_running.reset();
}

} // namespace cvn
