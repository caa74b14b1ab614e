#pragma once
// TWordWrapLabel: a word-wrapped label that never widens its window. A word wider than the label
// (a long path in a status line) is shown shortened in its middle, the other words wrap as a
// label's do, and the whole text is the label's tool tip while anything is shortened.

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

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool IsPlain() const;
    /// The width the text has when the label is `width` wide.
    int TextWidth(int width) const;
    QString ShownTextFor(int textWidth) const;
};

} // namespace cvn
