// The frames of the program's lists and trees keep all four lines at 100 %, 125 %, 150 %, 175 % and
// 200 %. Each framed widget is pictured in its window at each scale, as the window paints it (its
// contents over its frame), on the program's own application object and style; a line darker than
// the light surroundings must lie at each of its four edges. At the whole scales the picture is the
// one the wrapped style alone paints, and at the others only the frames differ from it.

#include "controls/uCvnStyle.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "plugins/uRegManage.h"
#include "shell/uFormCVNSettings.h"
#include "shell/uShellTestKit.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace cvn::test {
namespace {

/// Whether a device pixel darker than the light surroundings lies within two device pixels of the
/// logical line `at` (a column when `vertical`), at the logical position `along` on it.
bool LineDrawn(const QImage& shot, qreal scale, int at, int along, bool vertical)
{
    const int centre = qRound(at * scale);
    const int middle = qRound(along * scale);
    for (int d = centre - 2; d <= centre + 2; ++d) {
        const QPoint p = vertical ? QPoint(d, middle) : QPoint(middle, d);
        if (shot.valid(p) && shot.pixelColor(p).lightness() < 215)
            return true;
    }
    return false;
}

/// `window` painted at `scale`, in device pixels.
QImage Picture(QWidget& window, qreal scale)
{
    QImage shot((QSizeF(window.size()) * scale).toSize(), QImage::Format_ARGB32);
    shot.setDevicePixelRatio(scale);
    shot.fill(Qt::white);
    window.render(&shot);
    shot.setDevicePixelRatio(1.0);
    return shot;
}

/// The edges of `framed` that have no line in the picture of `window` at `scale`.
QStringList MissingLines(QWidget& window, const QWidget& framed, qreal scale)
{
    const QImage shot = Picture(window, scale);
    const QRect r(framed.mapTo(&window, QPoint(0, 0)), framed.size());
    QStringList missing;
    if (!LineDrawn(shot, scale, r.left(), r.center().y(), true))
        missing << QStringLiteral("left");
    if (!LineDrawn(shot, scale, r.right(), r.center().y(), true))
        missing << QStringLiteral("right");
    // Rows and headers begin at the left of the top: the top line is looked for near its right end.
    if (!LineDrawn(shot, scale, r.top(), r.right() - 4, false))
        missing << QStringLiteral("top");
    if (!LineDrawn(shot, scale, r.bottom(), r.center().x(), false))
        missing << QStringLiteral("bottom");
    return missing;
}

/// Checks every framed widget of `window` named in `names` at each scale.
void ExpectFourLines(QWidget& window, const QStringList& names, const char* where)
{
    for (const QString& name : names) {
        auto* framed = window.findChild<QAbstractScrollArea*>(name);
        ASSERT_NE(framed, nullptr) << where << ": no " << qPrintable(name);
        ASSERT_TRUE(framed->isVisible()) << where << ": " << qPrintable(name);
        ASSERT_NE(framed->frameShape(), QFrame::NoFrame) << where << ": " << qPrintable(name);
        for (const qreal scale : {1.0, 1.25, 1.5, 1.75, 2.0})
            EXPECT_EQ(MissingLines(window, *framed, scale), QStringList())
                << where << ", " << qPrintable(name) << " at scale " << scale;
    }
}

class FrameLinesTest : public SettingsDialogTest
{
};

/// A list and a tree with a header, at positions and sizes that fall between device pixels at
/// 150 %.
std::unique_ptr<QWidget> ListAndTree()
{
    auto window = std::make_unique<QWidget>();
    window->resize(420, 260);
    auto* list = new QListWidget(window.get());
    list->setObjectName(QStringLiteral("List"));
    list->setGeometry(13, 7, 191, 121);
    list->addItems({QStringLiteral("HKEY_CURRENT_USER"), QStringLiteral("HKEY_LOCAL_MACHINE")});
    auto* tree = new QTreeWidget(window.get());
    tree->setObjectName(QStringLiteral("Tree"));
    tree->setGeometry(215, 23, 187, 203);
    tree->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Data")});
    auto* key = new QTreeWidgetItem(tree, {QStringLiteral("Software")});
    new QTreeWidgetItem(key, {QStringLiteral("Path"), QStringLiteral("C:\\Windows")});
    tree->expandAll();
    return window;
}

TEST_F(FrameLinesTest, FramedListsAndTreesShowAllFourLinesAtEveryScale)
{
    ASSERT_NE(dynamic_cast<TCvnStyle*>(QApplication::style()), nullptr) << "the program draws with its own style";
    struct TCase
    {
        const char* Where;
        QStringList Framed;
        /// Shows the window, calls `look` on it while it is up, and closes it.
        std::function<void(TCvnServices&, const std::function<void(QWidget&)>&)> Show;
    };
    const TCase cases[] = {
        {"a list and a tree",
         {QStringLiteral("List"), QStringLiteral("Tree")},
         [](TCvnServices&, const std::function<void(QWidget&)>& look) {
             const std::unique_ptr<QWidget> window = ListAndTree();
             window->show();
             Pump();
             look(*window);
         }},
        {"the settings' colour page",
         {QStringLiteral("ListBoxColorItems"), QStringLiteral("PListBoxColors")},
         [](TCvnServices& services, const std::function<void(QWidget&)>& look) {
             TFormCVNSettings dialog(services);
             QTimer::singleShot(0, &dialog, [&] {
                 dialog.resize(680, 471);
                 Pump();
                 look(dialog);
                 dialog.reject();
             });
             dialog.ShowDialog(spColors);
         }},
        {"the plug-in page",
         {QStringLiteral("RM_PictureListBox"), QStringLiteral("RM_Tree")},
         [](TCvnServices& services, const std::function<void(QWidget&)>& look) {
             TCVN_RegMan page(services);
             page.resize(760, 560);
             page.FrameCreate(&page);
             page.show();
             page.ShowFrame(&page);
             Pump();
             look(page);
         }},
    };
    for (const TCase& c : cases)
        c.Show(services, [&](QWidget& window) { ExpectFourLines(window, c.Framed, c.Where); });
}

TEST_F(FrameLinesTest, AtWholeScalesAreTheWrappedStylesAndElsewhereOnlyTheFramesChange)
{
    const auto* program = dynamic_cast<const QProxyStyle*>(QApplication::style());
    ASSERT_NE(program, nullptr);
    const std::unique_ptr<QStyle> plain(QStyleFactory::create(program->baseStyle()->name()));
    ASSERT_NE(plain, nullptr);
    const std::unique_ptr<QWidget> window = ListAndTree();
    window->show();
    Pump();
    const QList<QAbstractScrollArea*> framed =
        window->findChildren<QAbstractScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(framed.size(), 2);
    for (const qreal scale : {1.0, 1.25, 1.5, 2.0}) {
        const QImage drawn = Picture(*window, scale);
        for (QAbstractScrollArea* f : framed)
            f->setStyle(plain.get());
        const QImage alone = Picture(*window, scale);
        for (QAbstractScrollArea* f : framed)
            f->setStyle(nullptr);
        ASSERT_EQ(drawn.size(), alone.size());
        if (scale == 1.0 || scale == 2.0) {
            EXPECT_TRUE(drawn == alone) << "scale " << scale;
            continue;
        }
        // Only pixels within a line's width and one pixel of a frame's outer edge may differ.
        int outside = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                if (drawn.pixel(x, y) == alone.pixel(x, y))
                    continue;
                bool nearFrame = false;
                for (const QAbstractScrollArea* f : framed) {
                    const QRectF r(QPointF(f->pos()) * scale, QSizeF(f->size()) * scale);
                    const qreal in = (f->frameWidth() + 1) * scale;
                    const QPointF centre(x + 0.5, y + 0.5);
                    nearFrame = nearFrame || (r.adjusted(-1, -1, 1, 1).contains(centre) &&
                                              !r.adjusted(in, in, -in, -in).contains(centre));
                }
                outside += nearFrame ? 0 : 1;
            }
        EXPECT_EQ(outside, 0) << "pixels changed away from the frames at scale " << scale;
    }
}

} // namespace
} // namespace cvn::test
