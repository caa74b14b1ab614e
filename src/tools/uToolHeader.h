#pragma once
// TToolHeader: the header of the tool pages. A gradient band with the bold page title and a place
// for the help button at its right, below it the page icon beside the wizard step bar and the
// word-wrapped text of the current step. The step text grows the header as far as it needs.

#include "controls/mygraphics.h"

#include <QIcon>
#include <QStringList>
#include <QWidget>

class QLabel;

namespace cvn {

class TGradientFill;

class TToolHeader : public QWidget
{
    Q_OBJECT
public:
    /// `beginColor` is the band's colour at its left edge (TColor, blue-green-red); it fades to white.
    TToolHeader(QWidget* parent, TColor beginColor, const QIcon& icon);

    /// The step captions and the current step (1-based); no captions: no step bar.
    void SetSteps(const QStringList& captions, int current);
    void SetCurrentStep(int current);
    int CurrentStep() const noexcept { return m_current; }
    int StepCount() const noexcept { return int(m_captions.size()); }
    const QStringList& StepCaptions() const noexcept { return m_captions; }

    /// Puts a widget (the help button) at the right end of the band.
    void AddBandWidget(QWidget* widget);

    QLabel* Title = nullptr;
    QLabel* StepText = nullptr;
    TGradientFill* Band = nullptr;
    QWidget* StepBar = nullptr;
    QWidget* IconBox = nullptr;

private:
    QStringList m_captions;
    int m_current = 1;
    TColor m_beginColor = 0xFFFFFF;
    QIcon m_icon;
};

} // namespace cvn
