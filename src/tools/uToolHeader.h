#pragma once
// TToolHeader: the header of the tool pages. A gradient band with the bold page title and a place
// for the help button at its right, below it the page icon beside the wizard step bar and the
// word-wrapped text of the current step. The step text grows the header as far as it needs.
// TToolStatusLabel: the one-line status texts of the tool pages, cut with an ellipsis. Their
// word-wrapped status texts are word-wrapping labels (foundation/gui) that never widen the page.
// ToolPageLayout: the white page and outer layout the header and a tool page's parts stand in.
// ToolHivePictures: the pictures of the hive rows of the compaction, full backup and full restore
// pages.

#include "controls/mygraphics.h"

#include <QIcon>
#include <QLabel>
#include <QStringList>
#include <QWidget>

class QVBoxLayout;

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

/// A status line of the tool pages: one line that never widens the page; a text longer than the
/// line is drawn cut with an ellipsis and shown whole as the line's tool tip. `text()` stays whole.
class TToolStatusLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TToolStatusLabel(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    /// The text as drawn in the present width.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};

/// Gives a tool page its white background and returns its outer layout (no margins, no spacing):
/// the header first, then the page's parts from top to bottom.
QVBoxLayout* ToolPageLayout(QWidget* page);

/// The pictures of a hive row, by state: 0 listed (also failed or replaced), 1 being saved or
/// compacted, 2 saved or compacted.
inline constexpr int kHivePictureListed = 0;
inline constexpr int kHivePictureRunning = 1;
inline constexpr int kHivePictureDone = 2;
QList<QIcon> ToolHivePictures();

} // namespace cvn
