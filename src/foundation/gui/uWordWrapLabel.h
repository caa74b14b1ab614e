#pragma once
// TWordWrapLabel: a word-wrapped label that never widens its window. A word wider than the label
// (a long path in a status line) is shown shortened in its middle, the other words wrap as a
// label's do, and the whole text is the label's tool tip while anything is shortened. A status line
// may rather keep to one line: then only the names its sentence quotes are shortened, and where even
// that does not fit, it wraps. The tool tips of the program are kept within their screen here too.

#include <QLabel>

namespace cvn {

/// A plain-text label that wraps its words; `text()` stays whole. A rich text is shown as a
/// word-wrapped label shows it, and only its minimum width is kept small.
class TWordWrapLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TWordWrapLabel(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    /// As narrow as a few characters, whatever the text: a long word never sets the window's width.
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

    /// The text as drawn at the present width.
    QString ShownText() const;
    /// Whether the text is shown shortened at the present width.
    bool IsShortened() const;
    /// One line where it can: a text too wide is shortened only inside the names it quotes, every
    /// other word kept; where even that does not fit, it wraps as it does without. Off by default.
    void SetOneLine(bool oneLine);
    bool OneLine() const { return m_oneLine; }
    /// A text of counts ("Entries corrected: 21   Not corrected: 3") that has to wrap breaks between
    /// its pairs, never between a count and its label (`KeepCountsWithLabelsW`). Off by default.
    void SetKeepCountsWithLabels(bool keep);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool IsPlain() const;
    /// The width the text has when the label is `width` wide.
    int TextWidth(int width) const;
    QString ShownTextFor(int textWidth) const;
    /// The text with what does not fit shortened, before its counts are laid out.
    QString ShortenedTextFor(int textWidth) const;

    bool m_oneLine = false;
    bool m_keepCounts = false;
};

/// The tool tip's text as shown at `globalPos`: broken into lines that fit the usable width of the
/// screen there (or of the primary screen), so that no tool tip runs past the screen's edges.
QString FitToolTipToScreenW(const QString& text, const QPoint& globalPos);

/// Keeps every tool tip of the program within its screen: a widget's tool tip, and an item's of a
/// list or tree, too wide for the screen is shown broken into lines. Installed once on the
/// application; calling it again does nothing.
void InstallToolTipFitter();

} // namespace cvn
