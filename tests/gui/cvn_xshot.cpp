// cvn-xshot FILE.png [X Y W H]: saves a picture of the screen of the display the program runs on,
// or of the rectangle given. The scripts that drive the real program under Xvfb keep what they saw
// with it, and compare small parts of it (a check box before and after a click).
// cvn-xshot --dark X Y W H: prints how many pixels of the rectangle are nearly black: a button's
// caption is drawn black while the button is enabled and grey while it is not.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const bool dark = argc == 6 && std::strcmp(argv[1], "--dark") == 0;
    if (argc != 2 && argc != 6) {
        std::fprintf(stderr, "usage: cvn-xshot FILE.png [X Y W H] | cvn-xshot --dark X Y W H\n");
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 1;
    QPixmap shot = argc == 6 ? screen->grabWindow(0, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                                                  std::atoi(argv[5]))
                             : screen->grabWindow(0);
    if (dark) {
        const QImage image = shot.toImage().convertToFormat(QImage::Format_RGB32);
        long count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (qRed(p) < 0x50 && qGreen(p) < 0x50 && qBlue(p) < 0x50)
                    ++count;
            }
        std::printf("%ld\n", count);
        return image.isNull() ? 1 : 0;
    }
    return shot.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
